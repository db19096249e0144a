/*
 * Reads and writes registry values and reads system ini files for the wide helpers declared in
 * Win32Util.h. Every registry call holds its key in a ScopedRegKey, which closes the handle when
 * the call returns. Writes go through SetValue, which opens or creates the key with
 * zc::OpenKeyForWrite. Ini file names pass through IniFilePath before the system profile functions
 * see them.
 */
#include "Win32Util.h"
#include "Win32UtilPrivate.h"

#include <vector>

namespace {

// The system's buffer for the key names of one ini section.
const DWORD INI_KEY_NAMES_CHARS = 31744;

// Owns one registry handle for the length of a call. Copying is deleted so that only one object
// closes it, and the handle starts NULL so that the destructor closes it only after an open has
// filled it.
class ScopedRegKey
{
public:
    ScopedRegKey() : m_hKey(NULL) {}
    ~ScopedRegKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;

    BOOL OpenRead(HKEY hRoot, LPCWSTR pszKey)
    {
        return RegOpenKeyExW(hRoot, zc::OrEmpty(pszKey), 0, KEY_READ, &m_hKey) == ERROR_SUCCESS;
    }
    BOOL OpenWrite(HKEY hRoot, LPCWSTR pszKey)
    {
        m_hKey = zc::OpenKeyForWrite(hRoot, pszKey);
        return m_hKey != NULL;
    }
    operator HKEY() const { return m_hKey; }

private:
    HKEY m_hKey;
};

// Opens the key, making it when it is missing, and stores one value there.
BOOL SetValue(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, DWORD dwType, const BYTE* pData,
              DWORD cbData)
{
    ScopedRegKey key;
    if (!key.OpenWrite(hRoot, pszKey))
        return FALSE;
    return RegSetValueExW(key, zc::OrEmpty(pszValueName), 0, dwType, pData, cbData) == ERROR_SUCCESS;
}

// Example: "C:\x.ini" and "\\srv\x.ini" come back as given, while "x.ini" becomes the program
// folder followed by "x.ini", with no separator added.
CString IniFilePath(LPCWSTR pszFile)
{
    const CString file(pszFile);
    if (file.Find(L':') >= 0 || file.Left(2) == L"\\\\")
        return file;
    return GetProgramFolder() + file;
}

}  // namespace

namespace zc {

BOOL ReadStringValue(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPWSTR pszBuffer,
                     DWORD cchBuffer)
{
    ScopedRegKey key;
    if (!pszBuffer || cchBuffer == 0 || !key.OpenRead(hRoot, pszKey))
        return FALSE;
    // The vector is one character larger than the caller's buffer and all zeros, but cb offers the
    // query only cchBuffer characters. A shorter value therefore leaves zeros behind it, and a
    // larger one makes the query fail.
    std::vector<WCHAR> value(cchBuffer + 1, 0);
    DWORD cb = cchBuffer * sizeof(WCHAR);
    if (RegQueryValueExW(key, OrEmpty(pszValueName), NULL, NULL,
                         reinterpret_cast<LPBYTE>(value.data()), &cb) != ERROR_SUCCESS)
        return FALSE;
    // A value that fills the buffer without a terminator of its own does not fit.
    const DWORD chars = cb / sizeof(WCHAR);
    // Example with cchBuffer 4: "abc" with its terminator is 8 bytes, chars is 4 and value[3] is
    // 0, so it is copied. "abcd" stored without a terminator is also 8 bytes, but value[3] is 'd',
    // so the result is FALSE.
    if (chars == cchBuffer && value[cchBuffer - 1] != 0)
        return FALSE;
    // lstrcpynW writes at most cchBuffer - 1 characters and a terminator.
    lstrcpynW(pszBuffer, value.data(), static_cast<int>(cchBuffer));
    return TRUE;
}

// Opening comes first so an existing key is used as it is, and creating is tried only when the
// open fails. The caller closes the returned handle; NULL when both calls fail.
HKEY OpenKeyForWrite(HKEY hRoot, LPCWSTR pszKey)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExW(hRoot, OrEmpty(pszKey), 0, KEY_WRITE, &hKey) == ERROR_SUCCESS)
        return hKey;
    if (RegCreateKeyExW(hRoot, OrEmpty(pszKey), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                        &hKey, NULL) == ERROR_SUCCESS)
        return hKey;
    return NULL;
}

}  // namespace zc

BOOL ReadRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, CString& strValue)
{
    ScopedRegKey key;
    if (!key.OpenRead(hRoot, pszKey))
        return FALSE;
    LPCWSTR name = zc::OrEmpty(pszValueName);
    DWORD cb = 0;
    // This first query asks only for the size.
    if (RegQueryValueExW(key, name, NULL, NULL, NULL, &cb) != ERROR_SUCCESS || cb == 0)
        return FALSE;
    // Room for a terminator the stored value may lack (the type is not checked).
    std::vector<WCHAR> value(cb / sizeof(WCHAR) + 2, 0);
    if (RegQueryValueExW(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(value.data()), &cb)
        != ERROR_SUCCESS)
        return FALSE;
    // The division drops an odd last byte.
    const int stored = static_cast<int>(cb / sizeof(WCHAR));
    int length = 0;
    while (length < stored && value[length] != 0)
        ++length;
    strValue = CString(value.data(), length);
    return TRUE;
}

BOOL ReadRegistryStringDefault(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, CString& strValue,
                               LPCWSTR pszDefault)
{
    if (ReadRegistryString(hRoot, pszKey, pszValueName, strValue))
        return TRUE;
    strValue = pszDefault;
    return FALSE;
}

BOOL WriteRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPCWSTR pszValue)
{
    // Written wide: through the ANSI code page a Korean cast name would come back as '?'.
    LPCWSTR value = zc::OrEmpty(pszValue);
    // Example: "ab" gives (2 + 1) * 2 = 6 bytes.
    const DWORD cb = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
    return SetValue(hRoot, pszKey, pszValueName, REG_SZ, reinterpret_cast<const BYTE*>(value), cb);
}

BOOL ReadRegistryDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, DWORD& dwValue,
                       DWORD dwDefault)
{
    dwValue = dwDefault;
    ScopedRegKey key;
    if (!key.OpenRead(hRoot, pszKey))
        return FALSE;
    // Starting at 0 means a stored value shorter than 4 bytes reads with its upper bytes zero. A
    // longer one makes the query fail.
    DWORD value = 0;
    DWORD cb = sizeof(value);
    if (RegQueryValueExW(key, zc::OrEmpty(pszValueName), NULL, NULL,
                         reinterpret_cast<LPBYTE>(&value), &cb) != ERROR_SUCCESS)
        return FALSE;
    dwValue = value;
    return TRUE;
}

BOOL WriteRegistryDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, DWORD dwValue)
{
    return SetValue(hRoot, pszKey, pszValueName, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                    sizeof(dwValue));
}

BOOL ReadRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPBYTE* ppData,
                        DWORD* pcbData)
{
    ScopedRegKey key;
    if (!ppData || !pcbData || !key.OpenRead(hRoot, pszKey))
        return FALSE;
    LPCWSTR name = zc::OrEmpty(pszValueName);
    DWORD cb = 0;
    if (RegQueryValueExW(key, name, NULL, NULL, NULL, &cb) != ERROR_SUCCESS || cb == 0)
        return FALSE;
    // *pcbData receives the count from this second query. When that query fails, the buffer is
    // freed before returning.
    LPBYTE data = new BYTE[cb];
    DWORD read = cb;
    if (RegQueryValueExW(key, name, NULL, NULL, data, &read) != ERROR_SUCCESS) {
        delete[] data;
        return FALSE;
    }
    *ppData = data;
    *pcbData = read;
    return TRUE;
}

BOOL WriteRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, const BYTE* pData,
                         DWORD cbData)
{
    // A null pointer is accepted only with size 0, which writes an empty binary value.
    if (!pData && cbData != 0)
        return FALSE;
    return SetValue(hRoot, pszKey, pszValueName, REG_BINARY, pData, cbData);
}

int GetIniInt(LPCWSTR pszSection, LPCWSTR pszKey, int nDefault, LPCWSTR pszFile)
{
    return static_cast<int>(GetPrivateProfileIntW(pszSection, pszKey, nDefault, IniFilePath(pszFile)));
}

INT_PTR GetIniKeyNames(CStringArray& list, LPCWSTR pszSection, LPCWSTR pszFile)
{
    list.RemoveAll();
    // The two zeros beyond the size handed to the system keep the list double-zero-terminated even
    // when the system cuts it short.
    std::vector<WCHAR> names(INI_KEY_NAMES_CHARS + 2, 0);
    const DWORD length = GetPrivateProfileStringW(pszSection, NULL, L"", names.data(),
                                                  INI_KEY_NAMES_CHARS, IniFilePath(pszFile));
    // A double-zero-terminated list of names.
    for (DWORD i = 0; i < length && names[i] != 0;) {
        const CString name(&names[i]);
        list.Add(name);
        // Example: "a\0bc\0\0" with length 5: "a" moves i to 2, "bc" moves it to 5, and the walk
        // ends.
        i += static_cast<DWORD>(name.GetLength()) + 1;
    }
    return list.GetSize();
}
