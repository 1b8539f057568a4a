// A C# host of the installed library through P/Invoke, run by mono: derives
// the worked codes and one whose head holds a NUL, and moves files, taking
// the reason from errno. The declarations are those of a 32-bit Windows host
// of Quorvane.dll; consumer.exe.config maps that name to libquorvane.so.4
// elsewhere.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class QuorvaneNative
{
    // The result points into the library's own per-thread buffer: take it as
    // IntPtr and copy the 15 bytes out, never as string.
    [DllImport("Quorvane.dll", CallingConvention = CallingConvention.StdCall)]
    static extern IntPtr Quorvane(byte[] data, uint length, byte[] prefix, uint reserved);

    // Paths in the system's ANSI code page (UTF-8 on Linux); always 0.
    [DllImport("Quorvane.dll", CallingConvention = CallingConvention.StdCall, SetLastError = true)]
    static extern int ChangFileName([MarshalAs(UnmanagedType.LPStr)] string existingPath,
                                    [MarshalAs(UnmanagedType.LPStr)] string newPath);

    // The 15 bytes of the code of data under the six-byte head prefix.
    public static byte[] Code(byte[] data, byte[] prefix)
    {
        if (prefix.Length != 6) throw new ArgumentException("the prefix must be six bytes");
        var code = new byte[15];
        Marshal.Copy(Quorvane(data, (uint)data.Length, prefix, 0), code, 0, 15);
        return code;
    }

    // 0 when moved, else the reason: GetLastError() on Windows, errno on Linux.
    public static int Move(string existingPath, string newPath)
    {
        ChangFileName(existingPath, newPath);
        return Marshal.GetLastWin32Error();
    }
}

static class Consumer
{
    const int ENOENT = 2;  // Linux
    static int failures;

    static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok: " : "FAIL: ") + what);
        if (!ok) ++failures;
    }

    static byte[] Ascii(string text) { return Encoding.ASCII.GetBytes(text); }

    static byte[] Repeat(char c, int count) { return Ascii(new string(c, count)); }

    static bool Same(byte[] a, byte[] b)
    {
        if (a.Length != b.Length) return false;
        for (int i = 0; i < a.Length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    static void CheckCode(byte[] data, byte[] prefix, byte[] want, string what)
    {
        byte[] got = QuorvaneNative.Code(data, prefix);
        bool ok = Same(got, want);
        Check(ok, ok ? what : what + ": got " + BitConverter.ToString(got));
    }

    static string LoadedLibrary()
    {
        foreach (string line in File.ReadAllLines("/proc/self/maps"))
            if (line.Contains("libquorvane.so")) return line.Substring(line.IndexOf('/'));
        return "(none)";
    }

    static int Main()
    {
        CheckCode(Ascii("123456789012345"), Ascii("654321"), Ascii("654321792703274"), "123456789012345");
        CheckCode(Ascii("110101000000000"), Ascii("110101"), Ascii("110101601951510"), "110101000000000");
        CheckCode(Repeat('A', 55), Ascii("123456"), Ascii("123456824557227"), "A x 55");
        CheckCode(Repeat('B', 56), Ascii("123456"), Ascii("123456154050045"), "B x 56");
        CheckCode(Repeat('E', 65), Ascii("999999"), Ascii("999999185438804"), "E x 65");
        CheckCode(new byte[0], Ascii("000000"), Ascii("000000321102542"), "empty input");
        byte[] head = { (byte)'a', (byte)'b', 0, (byte)'d', (byte)'e', 0xFF };
        byte[] want = new byte[15];
        head.CopyTo(want, 0);
        Ascii("792703274").CopyTo(want, 6);
        CheckCode(Ascii("123456789012345"), head, want, "a head holding NUL and 0xFF");
        Console.WriteLine("library: " + LoadedLibrary());

        string dir = Path.Combine(Path.GetTempPath(), "quorvane-csharp-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(dir);
        try
        {
            string source = Path.Combine(dir, "Quelle-\u00fc.txt"), dest = Path.Combine(dir, "Ziel-\u00e9.txt");
            File.WriteAllText(source, "moved by a C# host\n");
            Check(QuorvaneNative.Move(source, dest) == 0, "move: errno 0");
            Check(File.Exists(dest) && File.ReadAllText(dest) == "moved by a C# host\n",
                  "move: the destination holds the source's content");
            Check(!File.Exists(source), "move: the source is gone");
            Check(QuorvaneNative.Move(source, dest) == ENOENT, "missing source: errno ENOENT");
            Check(File.ReadAllText(dest) == "moved by a C# host\n", "missing source: the destination stays");
            Check(QuorvaneNative.Move(dest, source) == 0 && File.Exists(source) && !File.Exists(dest),
                  "move back after a failure: errno 0");
        }
        finally
        {
            Directory.Delete(dir, true);
        }
        return failures == 0 ? 0 : 1;
    }
}
