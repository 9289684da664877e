#include "core/json_writer.h"

#include <charconv>
#include <cmath>

#include "core/utf.h"

namespace fv {

void appendJsonString(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    size_t len;
    char32_t cp = decodeUtf8(s, i, len);
    if (cp == 0xFFFD && len == 1) {
      out += "\\ufffd";
    } else if (cp == 0x2028) {
      out += "\\u2028";
    } else if (cp == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

void appendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;  // producers never hand these in
  if (v == 0) v = 0;             // no "-0"
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void JsonWriter::sep() {
  if (needComma_) out_ += ',';
  needComma_ = false;
}

void JsonWriter::beginObject() {
  sep();
  out_ += '{';
}

void JsonWriter::endObject() {
  out_ += '}';
  needComma_ = true;
}

void JsonWriter::beginArray() {
  sep();
  out_ += '[';
}

void JsonWriter::endArray() {
  out_ += ']';
  needComma_ = true;
}

void JsonWriter::key(std::string_view k) {
  sep();
  appendJsonString(out_, k);
  out_ += ':';
}

void JsonWriter::value(std::string_view s) {
  sep();
  appendJsonString(out_, s);
  needComma_ = true;
}

void JsonWriter::value(bool b) {
  sep();
  out_ += b ? "true" : "false";
  needComma_ = true;
}

void JsonWriter::value(int64_t v) {
  sep();
  out_ += std::to_string(v);
  needComma_ = true;
}

void JsonWriter::value(uint64_t v) {
  sep();
  out_ += std::to_string(v);
  needComma_ = true;
}

void JsonWriter::number(double v) {
  sep();
  appendJsonNumber(out_, v);
  needComma_ = true;
}

void JsonWriter::optText(std::string_view k, const std::string& v) {
  if (!v.empty()) field(k, std::string_view(v));
}

void JsonWriter::optBool(std::string_view k, const std::optional<bool>& v) {
  if (v) field(k, *v);
}

void JsonWriter::optInt(std::string_view k, const std::optional<int64_t>& v) {
  if (v) key(k), value(*v);
}

void JsonWriter::optNumber(std::string_view k, const std::optional<double>& v) {
  if (v) key(k), number(*v);
}

std::string JsonWriter::finish() && {
  out_ += '\n';
  return std::move(out_);
}

}  // namespace fv
