// Puts a function of the test's own in the slot of a program's import table through which the
// program's code calls a system function: every call then reaches the test's function first, which
// may count it and pass it on to the system's. Header-only.
#pragma once

#include <windows.h>

#include <string.h>

namespace zctest {

// Replaces `function` imported from `dll` by `module` (the program itself when null); returns the
// system's function, or null when the module does not import it. F is the function's pointer type.
template <class F>
F ReplaceImport(HMODULE module, const char* dll, const char* function, F replacement)
{
    auto* base = reinterpret_cast<BYTE*>(module ? module : ::GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;
    for (auto* dllEntry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dllEntry->Name;
         ++dllEntry) {
        if (_stricmp(reinterpret_cast<const char*>(base + dllEntry->Name), dll) != 0)
            continue;
        const DWORD namesAt = dllEntry->OriginalFirstThunk ? dllEntry->OriginalFirstThunk : dllEntry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dllEntry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            if (!::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection))
                return nullptr;
            const F system = reinterpret_cast<F>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return system;
        }
    }
    return nullptr;
}

}  // namespace zctest
