// The worked example from C# through P/Invoke. Prints 654321792703274.
//
// Build and run with mono (Debian: mono-mcs, mono-runtime):
//     mcs -out:Hello.exe Hello.cs && mono Hello.exe
// For the 32-bit Quorvane.dll on Windows build a 32-bit program:
//     csc -platform:x86 -out:Hello.exe Hello.cs    (or mcs -platform:x86)
// a 64-bit process needs the 64-bit DLL (-platform:x64, or anycpu on 64-bit
// Windows).
//
// How the library is found: on Windows, Quorvane.dll beside Hello.exe,
// else in the system folders and PATH. On Linux, mono maps the name
// Quorvane.dll to libquorvane.so.4 through Hello.exe.config beside the
// program, and the system's loader finds that file (LD_LIBRARY_PATH=PREFIX/lib
// for a library under another prefix).
using System;
using System.Runtime.InteropServices;
using System.Text;

static class QuorvaneNative
{
    // The result points into the library's own per-thread buffer: take it as
    // IntPtr and copy the 15 bytes out, never as string (the runtime would
    // free the library's buffer).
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

static class Hello
{
    static int Main()
    {
        byte[] code;
        try
        {
            code = QuorvaneNative.Code(Encoding.ASCII.GetBytes("123456789012345"),
                                       Encoding.ASCII.GetBytes("654321"));
        }
        catch (DllNotFoundException e)
        {
            Console.Error.WriteLine("cannot load the Quorvane library: " + e.Message);
            return 1;
        }
        catch (BadImageFormatException e)
        {
            Console.Error.WriteLine("Quorvane.dll is of the other architecture: " + e.Message);
            return 1;
        }
        catch (EntryPointNotFoundException e)
        {
            Console.Error.WriteLine("the Quorvane library lacks a function: " + e.Message);
            return 1;
        }
        // The head is bytes; here it is ASCII, so the code prints as text.
        Console.WriteLine(Encoding.ASCII.GetString(code));
        return 0;
    }
}
