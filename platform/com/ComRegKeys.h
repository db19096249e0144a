// The registry steps of class registration, shared by the COM library and the filter layer's module
// support. Header-only on purpose: a filter module registers its classes without linking the COM
// library, so the filter layer includes this file and nothing else of ours from here.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>

namespace zc::reg {

inline HRESULT FromWin32(LONG err)
{
    return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(err));
}

// "{xxxxxxxx-xxxx-...}", as class keys are named.
inline std::wstring GuidText(REFGUID guid)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, 64);
    return text;
}

// The full path of a loaded module (the program when hModule is null); empty on failure.
inline HRESULT ModulePath(HMODULE hModule, std::wstring& path)
{
    // Grows until the whole path fits: paths may exceed MAX_PATH.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        path.assign(size, L'\0');
        const DWORD got = ::GetModuleFileNameW(hModule, path.data(), size);
        if (got == 0) {
            path.clear();
            return HRESULT_FROM_WIN32(::GetLastError());
        }
        if (got < size) {
            path.resize(got);
            return S_OK;
        }
    }
    path.clear();
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

// Writes (or overwrites) one string value; the key is created when missing. name null: the default
// value; value null: an empty string.
inline HRESULT SetString(HKEY hRoot, const wchar_t* subKey, const wchar_t* name, const wchar_t* value)
{
    HKEY key = nullptr;
    LONG err = ::RegCreateKeyExW(hRoot, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                 nullptr);
    if (err != ERROR_SUCCESS)
        return FromWin32(err);
    const wchar_t* text = value ? value : L"";
    const DWORD cb = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    err = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), cb);
    ::RegCloseKey(key);
    return FromWin32(err);
}

// Removes a key with everything below it; a key that is not there is no failure.
inline HRESULT DeleteTree(HKEY hRoot, const wchar_t* subKey)
{
    LONG err = ::RegDeleteTreeW(hRoot, subKey);
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        return FromWin32(err);
    // Only the subkeys and values are promised gone; the emptied key itself goes here.
    err = ::RegDeleteKeyW(hRoot, subKey);
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
        return FromWin32(err);
    return S_OK;
}

} // namespace zc::reg
