// A small JSON reader for the fixture file: objects become
// Dictionary<string, object>, lists List<object>, numbers double, and
// texts, booleans and null their natural values.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;

namespace LibreHardwareMonitor.Hardware
{
    internal sealed class Json
    {
        private readonly string _s;
        private int _i;

        private Json(string s)
        {
            _s = s;
        }

        public static object Parse(string text)
        {
            var p = new Json(text);
            p.Space();
            if (p._i < p._s.Length && p._s[p._i] == '\uFEFF')
                p._i++;
            object v = p.Value();
            p.Space();
            if (p._i != p._s.Length)
                throw p.Fail("unexpected text after the value");
            return v;
        }

        private Exception Fail(string what)
        {
            return new InvalidDataException("sensor fixture: " + what + " at offset " + _i);
        }

        private void Space()
        {
            while (_i < _s.Length && (_s[_i] == ' ' || _s[_i] == '\t' || _s[_i] == '\r' || _s[_i] == '\n'))
                _i++;
        }

        private char Peek()
        {
            if (_i >= _s.Length)
                throw Fail("unexpected end");
            return _s[_i];
        }

        private void Expect(string word)
        {
            if (string.CompareOrdinal(_s, _i, word, 0, word.Length) != 0)
                throw Fail("expected " + word);
            _i += word.Length;
        }

        private object Value()
        {
            Space();
            char c = Peek();
            switch (c)
            {
                case '{':
                    return Object();
                case '[':
                    return Array();
                case '"':
                    return Text();
                case 't':
                    Expect("true");
                    return true;
                case 'f':
                    Expect("false");
                    return false;
                case 'n':
                    Expect("null");
                    return null;
                default:
                    return Number();
            }
        }

        private Dictionary<string, object> Object()
        {
            var o = new Dictionary<string, object>();
            _i++;
            Space();
            if (Peek() == '}')
            {
                _i++;
                return o;
            }
            for (;;)
            {
                Space();
                if (Peek() != '"')
                    throw Fail("expected a key");
                string key = Text();
                Space();
                Expect(":");
                o[key] = Value();
                Space();
                char c = Peek();
                _i++;
                if (c == '}')
                    return o;
                if (c != ',')
                    throw Fail("expected , or }");
            }
        }

        private List<object> Array()
        {
            var l = new List<object>();
            _i++;
            Space();
            if (Peek() == ']')
            {
                _i++;
                return l;
            }
            for (;;)
            {
                l.Add(Value());
                Space();
                char c = Peek();
                _i++;
                if (c == ']')
                    return l;
                if (c != ',')
                    throw Fail("expected , or ]");
            }
        }

        private string Text()
        {
            var b = new StringBuilder();
            _i++;
            for (;;)
            {
                char c = Peek();
                _i++;
                if (c == '"')
                    return b.ToString();
                if (c != '\\')
                {
                    b.Append(c);
                    continue;
                }
                char e = Peek();
                _i++;
                switch (e)
                {
                    case '"': b.Append('"'); break;
                    case '\\': b.Append('\\'); break;
                    case '/': b.Append('/'); break;
                    case 'b': b.Append('\b'); break;
                    case 'f': b.Append('\f'); break;
                    case 'n': b.Append('\n'); break;
                    case 'r': b.Append('\r'); break;
                    case 't': b.Append('\t'); break;
                    case 'u':
                        if (_i + 4 > _s.Length)
                            throw Fail("short \\u escape");
                        b.Append((char)int.Parse(_s.Substring(_i, 4), NumberStyles.HexNumber,
                                                 CultureInfo.InvariantCulture));
                        _i += 4;
                        break;
                    default:
                        throw Fail("bad escape");
                }
            }
        }

        private double Number()
        {
            int start = _i;
            while (_i < _s.Length && "+-0123456789.eE".IndexOf(_s[_i]) >= 0)
                _i++;
            double d;
            if (_i == start || !double.TryParse(_s.Substring(start, _i - start), NumberStyles.Float,
                                                CultureInfo.InvariantCulture, out d))
                throw Fail("bad value");
            return d;
        }
    }
}
