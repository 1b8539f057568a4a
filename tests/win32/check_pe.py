#!/usr/bin/python3
"""Checks the PE frame of Quorvane.dll for x86 or x86-64: machine, DLL
flag, DllMain as the entry point, thread-local storage, no static
constructors, export table, imported DLLs and functions of KERNEL32, and
version resource."""
import struct
import sys

import pefile

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
# All that the DLL takes from KERNEL32: the move's file services
# (GetFileInformationByHandleEx and SetFileInformationByHandle are there
# from Windows Vista on), the caller's last error, and what the compiler's
# support code uses (critical sections, TlsGetValue).
KERNEL32_IMPORTS = {
    b"CloseHandle", b"CopyFileA", b"CreateFileA", b"GetFileInformationByHandle",
    b"GetFileInformationByHandleEx", b"SetFileInformationByHandle",
    b"GetLastError", b"SetLastError",
    b"DeleteCriticalSection", b"EnterCriticalSection", b"InitializeCriticalSection",
    b"LeaveCriticalSection", b"TlsGetValue",
}
EXPECTED_EXPORTS = [(1, b"ChangFileName"), (2, b"Quorvane")]
# Per architecture: machine, pointer size, compiled name of DllMain.
MACHINES = {
    "i386": (0x14C, 4, b"_DllMain@12"),
    "x86-64": (0x8664, 8, b"DllMain"),
}


def coff_symbol(pe, wanted):
    """RVA of a symbol in the file's COFF symbol table, or None."""
    header = pe.FILE_HEADER
    table = header.PointerToSymbolTable
    strings = table + 18 * header.NumberOfSymbols
    data = bytes(pe.__data__)
    i = 0
    while i < header.NumberOfSymbols:
        record = data[table + 18 * i:table + 18 * (i + 1)]
        value, section, aux = struct.unpack_from("<IhxxxB", record, 8)
        if record[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", record, 4)[0]
            name = data[start:data.index(b"\0", start)]
        else:
            name = record[:8].rstrip(b"\0")
        if name == wanted and section > 0:
            return pe.sections[section - 1].VirtualAddress + value
        i += 1 + aux
    return None


def check(path, version, machine):
    problems = []
    machine_id, pointer, entry = MACHINES[machine]

    def expect(ok, what):
        if not ok:
            problems.append(what)

    pe = pefile.PE(path)
    expect(pe.FILE_HEADER.Machine == machine_id,
           f"machine {pe.FILE_HEADER.Machine:#x}, not {machine} ({machine_id:#x})")
    expect(pe.FILE_HEADER.Characteristics & 0x2000, "the DLL characteristic is not set")
    # The loader calls DllMain itself, with no C runtime start-up before it.
    expect(pe.OPTIONAL_HEADER.AddressOfEntryPoint == coff_symbol(pe, entry),
           f"the entry point is not {entry.decode()}")
    # The per-thread result buffers live in the module's implicit TLS.
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    expect(tls is not None and tls.struct.EndAddressOfRawData > tls.struct.StartAddressOfRawData,
           "no thread-local storage template")

    # No C runtime start-up runs the static constructors: there must be none.
    ctors, dtors = coff_symbol(pe, b"__CTOR_LIST__"), coff_symbol(pe, b"__DTOR_LIST__")
    expect(ctors is not None and dtors is not None, "no constructor list in the symbol table")
    if ctors is not None and dtors is not None:
        code = "I" if pointer == 4 else "Q"
        words = struct.unpack(f"<{(dtors - ctors) // pointer}{code}", pe.get_data(ctors, dtors - ctors))
        expect(words == (2 ** (8 * pointer) - 1, 0), f"static constructors {words}")

    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    expect(exports is not None, "no export directory")
    if exports is not None:
        table = exports.struct
        name = pe.get_string_at_rva(table.Name)
        expect(name == b"Quorvane.dll", f"export directory names the module {name!r}")
        expect(table.Base == 1, f"ordinal base {table.Base}")
        expect(table.NumberOfFunctions == 2 and table.NumberOfNames == 2,
               f"{table.NumberOfFunctions} functions, {table.NumberOfNames} names")
        found = [(s.ordinal, s.name) for s in exports.symbols]
        expect(found == EXPECTED_EXPORTS, f"exports {found[:8]}")
        expect(all(s.forwarder is None for s in exports.symbols), "an export is forwarded")

    kernel32 = {i.name for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                if e.dll.decode().lower() == "kernel32.dll" for i in e.imports}
    expect(kernel32 == KERNEL32_IMPORTS,
           f"KERNEL32 imports beyond the expected {sorted(kernel32 - KERNEL32_IMPORTS)}, "
           f"missing {sorted(KERNEL32_IMPORTS - kernel32)}")
    imported = [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    imported += [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    foreign = [d for d in imported if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
    expect(not foreign, f"imports from non-system DLLs {foreign}")

    words = [int(p) for p in version.split(".")]
    ms, ls = words[0] << 16 | words[1], words[2] << 16 | words[3]
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    expect(bool(fixed), "no version resource")
    if fixed:
        info = fixed[0]
        expect((info.FileVersionMS, info.FileVersionLS) == (ms, ls), "file version is not " + version)
        expect((info.ProductVersionMS, info.ProductVersionLS) == (ms, ls),
               "product version is not " + version)
        expect(info.FileType == 2, f"file type {info.FileType}, not a DLL")
        tables, translations = [], []
        for entry in pe.FileInfo[0]:
            if entry.Key == b"StringFileInfo":
                tables += [(t.LangID.upper(), t.entries) for t in entry.StringTable]
            elif entry.Key == b"VarFileInfo":
                translations += [v.entry.get(b"Translation") for v in entry.Var]
        expect([t for t, _ in tables] == [b"080403A8"], f"string tables {[t for t, _ in tables]}")
        for _, strings in tables:
            for key in (b"FileVersion", b"ProductVersion"):
                expect(strings.get(key) == version.encode(), f"{key.decode()} {strings.get(key)!r}")
            expect(strings.get(b"OriginalFilename") == b"Quorvane.dll",
                   f"OriginalFilename {strings.get(b'OriginalFilename')!r}")
        expect(translations == ["0x0804 0x03a8"], f"translations {translations}")

    for p in problems:
        print(f"{path}: {p}")
    print(f"PE frame of {path}: {'ok' if not problems else f'{len(problems)} problem(s)'}")
    return not problems


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in MACHINES:
        sys.exit(f"usage: check_pe.py DLL VERSION {'|'.join(MACHINES)}")
    sys.exit(0 if check(*sys.argv[1:]) else 1)
