#include "Win32UtilA.h"
#include "Win32Util.h"

#include <vector>

namespace {

LPCSTR OrEmpty(LPCSTR psz) { return psz ? psz : ""; }

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

} // namespace

CStringA GetProgramFolderA()
{
    return CStringA(GetProgramFolder());
}

CStringA GetTempFolderA()
{
    char szFolder[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(MAX_PATH, szFolder);
    return n && n <= MAX_PATH ? CStringA(szFolder) : CStringA();
}

void GetProgramFilesFolder(LPSTR pszFolder)
{
    CStringA folder;
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                            folder) ||
        folder.GetLength() >= MAX_PATH)
        folder = "C:\\Program Files";
    lstrcpynA(pszFolder, folder, MAX_PATH);
}

CStringA CombinePath(LPCSTR pszFirst, LPCSTR pszSecond, LPCSTR pszSeparator)
{
    CStringA first(OrEmpty(pszFirst));
    CStringA second(OrEmpty(pszSecond));
    const CStringA separator(OrEmpty(pszSeparator));
    if (!separator.IsEmpty() && second.Left(separator.GetLength()) == separator)
        second = second.Mid(separator.GetLength());
    if (!separator.IsEmpty() && first.Right(separator.GetLength()) != separator)
        first += separator;
    return first + second;
}

CStringA GetFileNameFromPath(LPCSTR pszPath)
{
    const CStringA path(OrEmpty(pszPath));
    // Walked by character, so a trail byte that equals '\' in a double-byte name is no separator.
    int start = 0;
    for (LPCSTR p = path; *p; p = CharNextA(p)) {
        if (IsSeparator(*p) || *p == '|')
            start = static_cast<int>(p - path.GetString()) + 1;
    }
    return path.Mid(start);
}

BOOL FileExists(LPCSTR pszPath)
{
    const DWORD attributes = GetFileAttributesA(OrEmpty(pszPath));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsDirectory(LPCSTR pszPath)
{
    const DWORD attributes = GetFileAttributesA(OrEmpty(pszPath));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CreateDirectoryTree(LPCSTR pszPath)
{
    return CreateDirectoryTree(CString(OrEmpty(pszPath)));
}

BOOL ReadRegistryString(HKEY hRoot, LPCSTR pszKey, LPCSTR pszValueName, CStringA& strValue)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(hRoot, OrEmpty(pszKey), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    BOOL ok = FALSE;
    DWORD cb = 0;
    if (RegQueryValueExA(hKey, OrEmpty(pszValueName), NULL, NULL, NULL, &cb) == ERROR_SUCCESS && cb > 0) {
        std::vector<char> value(cb + 2, 0);
        if (RegQueryValueExA(hKey, OrEmpty(pszValueName), NULL, NULL, reinterpret_cast<LPBYTE>(value.data()),
                             &cb) == ERROR_SUCCESS) {
            strValue = value.data();
            ok = TRUE;
        }
    }
    RegCloseKey(hKey);
    return ok;
}

BOOL WriteRegistryString(HKEY hRoot, LPCSTR pszKey, LPCSTR pszValueName, LPCSTR pszValue)
{
    HKEY hKey = NULL;
    if (RegCreateKeyExA(hRoot, OrEmpty(pszKey), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &hKey, NULL) !=
        ERROR_SUCCESS)
        return FALSE;
    LPCSTR value = OrEmpty(pszValue);
    const BOOL ok = RegSetValueExA(hKey, OrEmpty(pszValueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   static_cast<DWORD>(lstrlenA(value) + 1)) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return ok;
}

CStringA ResolveIniPath(LPCSTR pszFile)
{
    const CStringA file(OrEmpty(pszFile));
    if (file.Find(':') >= 0 || file.Left(2) == "\\\\")
        return file;
    return GetProgramFolderA() + file;
}

int GetIniInt(LPCSTR pszSection, LPCSTR pszKey, int nDefault, LPCSTR pszFile)
{
    return static_cast<int>(GetPrivateProfileIntA(pszSection, pszKey, nDefault, ResolveIniPath(pszFile)));
}
