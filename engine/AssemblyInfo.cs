using System.Reflection;

[assembly: AssemblyTitle("ZuziviRavuro")]
[assembly: AssemblyVersion("0.0.0.0")]
