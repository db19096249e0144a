#pragma once

#include <windows.h>

// Names the calling thread for debuggers and per-thread profiles (where the system can: Windows 10
// and Wine keep a thread's description).
inline void NameThisThread(const wchar_t* name)
{
    using DescribeFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto describe = reinterpret_cast<DescribeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe)
        describe(GetCurrentThread(), name);
}
