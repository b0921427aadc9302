// Mono's Encoding.GetEncoding of one code page, asked one code or byte sequence at a time, in
// peer.c's lines (see there), so that peers.py can set each answer beside Windows's. The encoding
// is taken with its own defaults, as a port would: Mono writes its replacement and never fails.
//
//   mono Peer.exe CODEPAGE
using System;
using System.IO;
using System.Text;

static class Peer {
    static string Hex(byte[] bytes) => BitConverter.ToString(bytes).Replace("-", "");

    static int Main(string[] args) {
        Encoding encoding;
        try {
            encoding = Encoding.GetEncoding(int.Parse(args[0]));
        } catch (Exception) {
            Console.WriteLine("!");
            return 0;
        }
        var output = new StreamWriter(Console.OpenStandardOutput()) { AutoFlush = false, NewLine = "\n" };
        output.WriteLine($"Encoding.GetEncoding({args[0]}) ({encoding.WebName})\tMono {Version()}");
        string line;
        while ((line = Console.In.ReadLine()) != null) {
            try {
                if (line[0] == 'e') {
                    output.WriteLine("=" + Hex(encoding.GetBytes(new[] { (char)Convert.ToInt32(line.Substring(2), 16) })));
                } else if (line[0] == 'd') {
                    var hex = line.Substring(2);
                    var bytes = new byte[hex.Length / 2];
                    for (int i = 0; i < bytes.Length; ++i) bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
                    var units = new StringBuilder("=");
                    foreach (char c in encoding.GetString(bytes)) units.Append(((int)c).ToString("X4"));
                    output.WriteLine(units);
                }
            } catch (Exception) {
                output.WriteLine("!");
            }
        }
        output.Flush();
        return 0;
    }

    // Mono's own version, as `mono --version` names it.
    static string Version() {
        var display = Type.GetType("Mono.Runtime")?.GetMethod("GetDisplayName",
            System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static);
        return display?.Invoke(null, null)?.ToString().Split(' ')[0] ?? Environment.Version.ToString();
    }
}
