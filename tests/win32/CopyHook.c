#include "CopyHook.h"

#include <stdio.h>
#include <string.h>

typedef BOOL(WINAPI* CopyFn)(LPCSTR from, LPCSTR to, BOOL failIfExists);

static CopyFn realCopy;
static char verb[16], other[MAX_PATH];
static HANDLE writer = INVALID_HANDLE_VALUE;

static BOOL WINAPI CopyThenAct(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    const BOOL copied = realCopy(from, to, failIfExists);
    const DWORD error = GetLastError();
    if (copied && writer != INVALID_HANDLE_VALUE) {
        DWORD written;
        if (strcmp(verb, "append") == 0)
            WriteFile(writer, QUORVANE_HOOK_APPENDED, sizeof QUORVANE_HOOK_APPENDED - 1, &written,
                      NULL);
        CloseHandle(writer);
        writer = INVALID_HANDLE_VALUE;
        if (strcmp(verb, "recopy") == 0)
            realCopy(to, from, FALSE);
        else if (strcmp(verb, "replace") == 0)
            MoveFileExA(other, from, MOVEFILE_REPLACE_EXISTING);
    }
    SetLastError(error);
    return copied;
}

/* The import address table entry through which module calls CopyFileA. */
static ULONG_PTR* CopySlot(HMODULE module) {
    BYTE* const base = (BYTE*)module;
    const IMAGE_NT_HEADERS* const nt =
        (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* const imports =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_IMPORT_DESCRIPTOR* d;
    if (imports->Size == 0) return NULL;
    for (d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress); d->Name; ++d) {
        const IMAGE_THUNK_DATA* names;
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        if (lstrcmpiA((const char*)(base + d->Name), "kernel32.dll") != 0) continue;
        names = (const IMAGE_THUNK_DATA*)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk
                                                                          : d->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++slots) {
            const IMAGE_IMPORT_BY_NAME* byName;
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            byName = (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, "CopyFileA") == 0)
                return (ULONG_PTR*)&slots->u1.Function;
        }
    }
    return NULL;
}

int HookCopyFile(HMODULE module, const char* action) {
    ULONG_PTR* const slot = CopySlot(module);
    const ULONG_PTR hook = (ULONG_PTR)CopyThenAct;
    char source[MAX_PATH] = "";
    DWORD protection;
    int fields;
    if (!slot || strlen(action) >= MAX_PATH) return 0;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    writer = INVALID_HANDLE_VALUE;
    verb[0] = other[0] = '\0';
    fields = sscanf(action, "%15s %259s %259s", verb, source, other);
    if (*action && !((fields == 2 && (strcmp(verb, "append") == 0 || strcmp(verb, "recopy") == 0)) ||
                     (fields == 3 && strcmp(verb, "replace") == 0)))
        return 0;
    if (*action) {
        writer = CreateFileA(source, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             NULL, OPEN_EXISTING, 0, NULL);
        if (writer == INVALID_HANDLE_VALUE) return 0;
    }
    if (*slot == hook) return 1;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return 0;
    realCopy = (CopyFn)*slot;
    *slot = hook;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return 1;
}
