// Free helpers every part of the studio calls: the program's folders and the per-user data
// folder, paths and files, registry values, system ini files and a few text conversions.
// All texts are UTF-16; inputs are zero-terminated texts (a CString converts by itself), and a
// null input counts as an empty text.
#pragma once

#include "framework.h"

// ---------------------------------------------------------------------------------------------
// Folders

// Folder of the program file (or of hModule's file), ending in a backslash. Worked out on the
// first call and kept for the life of the process; later calls return the first result
// whatever module they name (the viewer module passes its own instance on its first call).
CString GetProgramFolder(HMODULE hModule = NULL);
// Full path of the program file.
CString GetProgramPath();
// The system temporary folder, ending in a backslash as the system gives it.
CString GetTempFolder();
// Fills a buffer of MAX_PATH characters with ProgramFilesDir of HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows\CurrentVersion", or "C:\Program Files" when it cannot be read.
void GetProgramFilesFolder(LPWSTR pszFolder);
// Reads one value of "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" under
// hRoot into a buffer of MAX_PATH characters; a value that does not fit counts as not found.
BOOL ReadShellFolder(LPCWSTR pszValueName, LPWSTR pszFolder, HKEY hRoot);
// The per-user data folder ("Common AppData", "AppData", "Personal" under hRoot, "Personal" of
// the machine, else the program folder) with up to two sub-folders, created when missing; the
// program folder when it cannot be created. Always ends in a backslash.
CString GetAppDataFolder(LPCWSTR pszSubFolder1, LPCWSTR pszSubFolder2, HKEY hRoot);
// The same with the root first, as the studio's callers write it.
inline CString GetAppDataFolder(HKEY hRoot, LPCWSTR pszSubFolder1, LPCWSTR pszSubFolder2)
{
    return GetAppDataFolder(pszSubFolder1, pszSubFolder2, hRoot);
}
// The documents folder ("Common Documents", "Personal" under hRoot, "Personal" of the machine,
// else the program folder) with an optional sub-folder; created unless bNoCreate is set.
CString GetDocumentsFolder(LPCWSTR pszSubFolder, HKEY hRoot, BOOL bNoCreate);

// ---------------------------------------------------------------------------------------------
// Paths and files

// first + separator + second, with one leading separator of the second piece dropped and no
// separator doubled: ("C:\a\", "\b") and ("C:\a", "b") both give "C:\a\b".
CString CombinePath(LPCWSTR pszFirst, LPCWSTR pszSecond, LPCWSTR pszSeparator);
CString CombinePath(LPCWSTR pszFirst, LPCWSTR pszSecond, WCHAR chSeparator = L'\\');
// Folder part with its trailing backslash (one trailing backslash of the input dropped first);
// empty when the path holds no backslash.
CString GetParentFolder(LPCWSTR pszPath);
// Text after the last '/', '\' or '|'; the whole text when there is none.
CString GetFileNameFromPath(LPCWSTR pszPath);
// File name without folder and extension.
CString GetFileBaseName(LPCWSTR pszPath);
// Extension with its dot ("C:\a\clip.ogg" gives ".ogg"), or empty.
CString GetFileExtension(LPCWSTR pszPath);
// The path with its file name's extension replaced (pszExtension without dot); a file name
// without one gets "." and the extension appended. Dots in folder names do not count.
CString ChangeFileExtension(LPCWSTR pszPath, LPCWSTR pszExtension);
// Creates every missing folder along a backslash path and the path itself; TRUE when the path
// is a folder afterwards.
BOOL CreateDirectoryTree(LPCWSTR pszPath);
// Appends folder + name of every entry matching pszPattern (files and folders) to list, and with
// bRecurse those of every subfolder. Result: the list's element count afterwards (entries that
// were in it before included); 0 when the folder does not exist.
INT_PTR FindFiles(LPCWSTR pszFolder, CStringArray& list, BOOL bRecurse, LPCWSTR pszPattern);
// TRUE when the path exists and is not a folder.
BOOL FileExists(LPCWSTR pszPath);
// TRUE when the path exists and is a folder.
BOOL IsDirectory(LPCWSTR pszPath);
// Size in bytes (low 32 bits), 0xFFFFFFFF when the file cannot be opened.
DWORD GetFileLength(LPCWSTR pszPath);
// Creation, last-access and last-write times; any output may be null. FALSE when the file
// cannot be opened.
BOOL GetFileTimes(LPCWSTR pszPath, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite);

// ---------------------------------------------------------------------------------------------
// Registry. Every function opens and closes its key within the call; an empty value name means
// the key's default value. Failures leave the outputs as they were (except where noted).

// TRUE when read (a value of size 0 is not read); the text ends at its first zero character.
// The stored type is not checked.
BOOL ReadRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, CString& strValue);
// As ReadRegistryString; on failure strValue receives the default.
BOOL ReadRegistryStringDefault(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, CString& strValue,
                               LPCWSTR pszDefault);
// Writes REG_SZ (UTF-16, terminator counted); the key is created when missing.
BOOL WriteRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPCWSTR pszValue);
// dwValue is set to the default first and keeps it when the key or value is missing or the value
// is larger than 4 bytes. The stored type is not checked.
BOOL ReadRegistryDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, DWORD& dwValue,
                       DWORD dwDefault);
BOOL WriteRegistryDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, DWORD dwValue);
// On success *ppData is a new[] buffer of exactly *pcbData bytes that the caller delete[]s.
// A value of size 0 gives FALSE and allocates nothing.
BOOL ReadRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, LPBYTE* ppData,
                        DWORD* pcbData);
BOOL WriteRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValueName, const BYTE* pData,
                         DWORD cbData);

// ---------------------------------------------------------------------------------------------
// System ini files. A file name that holds a ':' or begins with two backslashes is used as it
// is; any other name is taken relative to the program folder.

int GetIniInt(LPCWSTR pszSection, LPCWSTR pszKey, int nDefault, LPCWSTR pszFile);
// Empties the list and appends every key name of the section in file order; result: their count.
INT_PTR GetIniKeyNames(CStringArray& list, LPCWSTR pszSection, LPCWSTR pszFile);

// ---------------------------------------------------------------------------------------------
// Text conversions

// "0a 1B" gives the bytes 0x0A 0x1B: spaces are dropped, the array gets half the text's length,
// and the first character that is no hex digit ends the walk (bytes after it stay zero).
void HexStringToBytes(LPCWSTR pszText, CByteArray& bytes);
// Every decimal digit of the text in order ("build 1.25" gives 125); the default when the text
// holds no digit.
ULONGLONG ParseDecimalInt64(LPCWSTR pszText, ULONGLONG nDefault);
// The current local time through wcsftime (at most 128 characters); empty when formatting fails.
CString FormatCurrentTime(LPCWSTR pszFormat);
