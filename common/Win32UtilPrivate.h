// Shared pieces of the Win32 helpers; not for callers outside common/.
#pragma once

#include "framework.h"

namespace zc {

// Reads a string value into a buffer of cchBuffer characters, terminated. A value that does not
// fit (terminator included) counts as unreadable and leaves the buffer untouched.
BOOL ReadStringValue(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPWSTR pszBuffer,
                     DWORD cchBuffer);

// Opens the key for writing, or creates it.
HKEY OpenKeyForWrite(HKEY hRoot, LPCWSTR pszKey);

inline LPCWSTR OrEmpty(LPCWSTR psz) { return psz ? psz : L""; }

}  // namespace zc
