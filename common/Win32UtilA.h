// The narrow (ANSI code page) forms of the folder, path, registry and ini helpers, for the launcher,
// whose texts are ANSI. Each behaves as its wide form in Win32Util.h unless said otherwise.
#pragma once

#include "framework.h"

// Folder of the process's executable, with a trailing backslash.
CStringA GetProgramFolderA();
CStringA GetTempFolderA();
// A buffer of MAX_PATH bytes.
void GetProgramFilesFolder(LPSTR pszFolder);

CStringA CombinePath(LPCSTR pszFirst, LPCSTR pszSecond, LPCSTR pszSeparator);
CStringA GetFileNameFromPath(LPCSTR pszPath);
BOOL FileExists(LPCSTR pszPath);
BOOL IsDirectory(LPCSTR pszPath);
BOOL CreateDirectoryTree(LPCSTR pszPath);

// ANSI text as stored (RegQueryValueExA); a value of size 0 is not read.
BOOL ReadRegistryString(HKEY hRoot, LPCSTR pszKey, LPCSTR pszValueName, CStringA& strValue);
// The bytes as they are, as REG_SZ with the terminator; the key is created when missing.
BOOL WriteRegistryString(HKEY hRoot, LPCSTR pszKey, LPCSTR pszValueName, LPCSTR pszValue);

// A name with ':' or a leading "\\" as it is, any other relative to GetProgramFolderA.
CStringA ResolveIniPath(LPCSTR pszFile);
int GetIniInt(LPCSTR pszSection, LPCSTR pszKey, int nDefault, LPCSTR pszFile);
