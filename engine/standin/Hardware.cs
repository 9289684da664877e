// Stand-in for the hardware monitoring library, for machines where the real
// library is not available. It keeps the library's assembly name, version and
// the part of its surface the sensor engine uses, and reads its "hardware"
// from the JSON file named by FV_SENSOR_FIXTURE:
//   {"hardware": [ITEM, ...]} with ITEM =
//   {"HardwareType": "Cpu", "Name": "...", "Identifier": "/intelcpu/0",
//    "Sensors": [{"SensorType": "Clock", "Name": "...", "Identifier": "...",
//                 "Value": 4788.5, "Min": 800, "Max": 4900}],
//    "SubHardware": [ITEM, ...]}
// Value, Min and Max may be null or missing. A top-level "openError" text makes
// Open throw with that message. Without the variable there is no hardware.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;

[assembly: AssemblyTitle("LibreHardwareMonitorLib")]
[assembly: AssemblyVersion("0.9.6.0")]

namespace LibreHardwareMonitor.Hardware
{
    public enum HardwareType
    {
        Motherboard,
        SuperIO,
        Cpu,
        Memory,
        GpuNvidia,
        GpuAmd,
        GpuIntel,
        Storage,
        Network,
        Cooler,
        EmbeddedController,
        Psu,
        Battery
    }

    public enum SensorType
    {
        Voltage,
        Current,
        Power,
        Clock,
        Temperature,
        Load,
        Frequency,
        Fan,
        Flow,
        Control,
        Level,
        Factor,
        Data,
        SmallData,
        Throughput,
        TimeSpan,
        Energy,
        Noise,
        Conductivity,
        Humidity
    }

    public class Identifier
    {
        private readonly string _path;

        public Identifier(string path)
        {
            _path = path ?? "";
        }

        public override string ToString()
        {
            return _path;
        }
    }

    public interface IVisitor
    {
        void VisitComputer(IComputer computer);
        void VisitHardware(IHardware hardware);
        void VisitSensor(ISensor sensor);
        void VisitParameter(IParameter parameter);
    }

    public interface IElement
    {
        void Accept(IVisitor visitor);
        void Traverse(IVisitor visitor);
    }

    public interface IComputer : IElement
    {
    }

    public interface IParameter : IElement
    {
    }

    public interface ISensor : IElement
    {
        SensorType SensorType { get; }
        string Name { get; }
        Identifier Identifier { get; }
        float? Value { get; }
        float? Min { get; }
        float? Max { get; }
    }

    public interface IHardware : IElement
    {
        void Update();
        IHardware[] SubHardware { get; }
        ISensor[] Sensors { get; }
        Identifier Identifier { get; }
        HardwareType HardwareType { get; }
        string Name { get; }
    }

    internal sealed class FixtureSensor : ISensor
    {
        public SensorType SensorType { get; set; }
        public string Name { get; set; }
        public Identifier Identifier { get; set; }
        public float? Value { get; set; }
        public float? Min { get; set; }
        public float? Max { get; set; }

        public void Accept(IVisitor visitor)
        {
            visitor.VisitSensor(this);
        }

        public void Traverse(IVisitor visitor) { }
    }

    internal sealed class FixtureHardware : IHardware
    {
        public IHardware[] SubHardware { get; set; }
        public ISensor[] Sensors { get; set; }
        public Identifier Identifier { get; set; }
        public HardwareType HardwareType { get; set; }
        public string Name { get; set; }

        // The fixture's readings are fixed: there is nothing to read again.
        public void Update() { }

        public void Accept(IVisitor visitor)
        {
            visitor.VisitHardware(this);
        }

        public void Traverse(IVisitor visitor)
        {
            foreach (ISensor s in Sensors)
                s.Accept(visitor);
            foreach (IHardware h in SubHardware)
                h.Accept(visitor);
        }
    }

    public class Computer : IComputer
    {
        private readonly List<IHardware> _hardware = new List<IHardware>();

        public bool IsMotherboardEnabled { get; set; }
        public bool IsCpuEnabled { get; set; }
        public bool IsGpuEnabled { get; set; }
        public bool IsMemoryEnabled { get; set; }
        public bool IsStorageEnabled { get; set; }
        public bool IsControllerEnabled { get; set; }
        public bool IsNetworkEnabled { get; set; }
        public bool IsPsuEnabled { get; set; }
        public bool IsBatteryEnabled { get; set; }

        public IList<IHardware> Hardware
        {
            get { return _hardware.AsReadOnly(); }
        }

        public void Open()
        {
            _hardware.Clear();
            string path = Environment.GetEnvironmentVariable("FV_SENSOR_FIXTURE");
            if (string.IsNullOrEmpty(path))
                return;
            var root = Json.Parse(File.ReadAllText(path)) as Dictionary<string, object>;
            if (root == null)
                throw new InvalidDataException("sensor fixture: not a JSON object");
            object err;
            if (root.TryGetValue("openError", out err) && err != null)
                throw new InvalidOperationException(Convert.ToString(err));
            foreach (object item in List(root, "hardware"))
            {
                IHardware h = ReadHardware(item);
                if (Enabled(h.HardwareType))
                    _hardware.Add(h);
            }
        }

        public void Close()
        {
            _hardware.Clear();
        }

        public void Accept(IVisitor visitor)
        {
            visitor.VisitComputer(this);
        }

        public void Traverse(IVisitor visitor)
        {
            foreach (IHardware h in _hardware.ToArray())
                h.Accept(visitor);
        }

        private bool Enabled(HardwareType t)
        {
            switch (t)
            {
                case HardwareType.Motherboard:
                case HardwareType.SuperIO:
                    return IsMotherboardEnabled;
                case HardwareType.Cpu:
                    return IsCpuEnabled;
                case HardwareType.GpuNvidia:
                case HardwareType.GpuAmd:
                case HardwareType.GpuIntel:
                    return IsGpuEnabled;
                case HardwareType.Memory:
                    return IsMemoryEnabled;
                case HardwareType.Storage:
                    return IsStorageEnabled;
                case HardwareType.Cooler:
                case HardwareType.EmbeddedController:
                    return IsControllerEnabled;
                case HardwareType.Network:
                    return IsNetworkEnabled;
                case HardwareType.Psu:
                    return IsPsuEnabled;
                case HardwareType.Battery:
                    return IsBatteryEnabled;
                default:
                    return false;
            }
        }

        private static List<object> List(Dictionary<string, object> o, string key)
        {
            object v;
            if (!o.TryGetValue(key, out v) || v == null)
                return new List<object>();
            var l = v as List<object>;
            if (l == null)
                throw new InvalidDataException("sensor fixture: \"" + key + "\" is not a list");
            return l;
        }

        private static Dictionary<string, object> Obj(object v)
        {
            var o = v as Dictionary<string, object>;
            if (o == null)
                throw new InvalidDataException("sensor fixture: an item is not an object");
            return o;
        }

        private static string Text(Dictionary<string, object> o, string key)
        {
            object v;
            return o.TryGetValue(key, out v) && v != null ? Convert.ToString(v) : "";
        }

        private static float? Number(Dictionary<string, object> o, string key)
        {
            object v;
            if (!o.TryGetValue(key, out v) || v == null)
                return null;
            if (!(v is double))
                throw new InvalidDataException("sensor fixture: \"" + key + "\" is not a number");
            return (float)(double)v;
        }

        private static T Member<T>(Dictionary<string, object> o, string key)
        {
            string name = Text(o, key);
            try
            {
                return (T)Enum.Parse(typeof(T), name, false);
            }
            catch (ArgumentException)
            {
                throw new InvalidDataException("sensor fixture: unknown " + key + " \"" + name + "\"");
            }
        }

        private static IHardware ReadHardware(object item)
        {
            var o = Obj(item);
            var sensors = new List<ISensor>();
            foreach (object s in List(o, "Sensors"))
            {
                var so = Obj(s);
                sensors.Add(new FixtureSensor
                {
                    SensorType = Member<SensorType>(so, "SensorType"),
                    Name = Text(so, "Name"),
                    Identifier = new Identifier(Text(so, "Identifier")),
                    Value = Number(so, "Value"),
                    Min = Number(so, "Min"),
                    Max = Number(so, "Max"),
                });
            }
            var subs = new List<IHardware>();
            foreach (object sub in List(o, "SubHardware"))
                subs.Add(ReadHardware(sub));
            return new FixtureHardware
            {
                HardwareType = Member<HardwareType>(o, "HardwareType"),
                Name = Text(o, "Name"),
                Identifier = new Identifier(Text(o, "Identifier")),
                Sensors = sensors.ToArray(),
                SubHardware = subs.ToArray(),
            };
        }
    }
}
