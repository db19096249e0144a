#include "Win32Util.h"
#include "Win32UtilPrivate.h"

namespace {

// Long enough for the deepest program folder the installer can make.
const DWORD PROGRAM_PATH_CHARS = 1040;

const wchar_t SHELL_FOLDERS_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

CString ModuleFolder(HMODULE hModule)
{
    WCHAR path[PROGRAM_PATH_CHARS] = {0};
    const DWORD length = GetModuleFileNameW(hModule, path, PROGRAM_PATH_CHARS);
    path[length < PROGRAM_PATH_CHARS ? length : PROGRAM_PATH_CHARS - 1] = 0;
    CString folder(path);
    return folder.Left(folder.ReverseFind(L'\\') + 1);
}

CString EnsureTrailingBackslash(CString folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    return folder;
}

// The first Shell Folders value of the list that can be read, else the program folder.
CString FirstShellFolder(const wchar_t* const* names, const HKEY* roots, int count)
{
    WCHAR buffer[MAX_PATH];
    for (int i = 0; i < count; ++i) {
        if (ReadShellFolder(names[i], buffer, roots[i]))
            return CString(buffer);
    }
    return GetProgramFolder();
}

}  // namespace

CString GetProgramFolder(HMODULE hModule)
{
    // Filled once: the studio asks on its main thread before any worker exists, and a module's
    // folder does not change while it is loaded.
    static const CString folder = ModuleFolder(hModule);
    return folder;
}

CString GetProgramPath()
{
    WCHAR path[PROGRAM_PATH_CHARS] = {0};
    const DWORD length = GetModuleFileNameW(NULL, path, PROGRAM_PATH_CHARS);
    path[length < PROGRAM_PATH_CHARS ? length : PROGRAM_PATH_CHARS - 1] = 0;
    return CString(path);
}

CString GetTempFolder()
{
    WCHAR path[MAX_PATH + 1] = {0};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH)
        return CString();
    return CString(path);
}

void GetProgramFilesFolder(LPWSTR pszFolder)
{
    if (!pszFolder)
        return;
    if (!zc::ReadStringValue(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
                             L"ProgramFilesDir", pszFolder, MAX_PATH))
        lstrcpynW(pszFolder, L"C:\\Program Files", MAX_PATH);
}

BOOL ReadShellFolder(LPCWSTR pszValueName, LPWSTR pszFolder, HKEY hRoot)
{
    if (!pszFolder)
        return FALSE;
    return zc::ReadStringValue(hRoot, SHELL_FOLDERS_KEY, pszValueName, pszFolder, MAX_PATH);
}

CString GetAppDataFolder(LPCWSTR pszSubFolder1, LPCWSTR pszSubFolder2, HKEY hRoot)
{
    const wchar_t* const names[] = {L"Common AppData", L"AppData", L"Personal", L"Personal"};
    const HKEY roots[] = {hRoot, hRoot, hRoot, HKEY_LOCAL_MACHINE};
    CString folder = FirstShellFolder(names, roots, 4);
    if (pszSubFolder1)
        folder = CombinePath(folder, pszSubFolder1, L'\\');
    if (pszSubFolder2)
        folder = CombinePath(folder, pszSubFolder2, L'\\');
    if (!IsDirectory(folder) && !CreateDirectoryTree(folder))
        return GetProgramFolder();
    return EnsureTrailingBackslash(folder);
}

CString GetDocumentsFolder(LPCWSTR pszSubFolder, HKEY hRoot, BOOL bNoCreate)
{
    const wchar_t* const names[] = {L"Common Documents", L"Personal", L"Personal"};
    const HKEY roots[] = {hRoot, hRoot, HKEY_LOCAL_MACHINE};
    CString folder = FirstShellFolder(names, roots, 3);
    if (pszSubFolder)
        folder = CombinePath(folder, pszSubFolder, L'\\');
    if (!bNoCreate && !IsDirectory(folder) && !CreateDirectoryTree(folder))
        return GetProgramFolder();
    return EnsureTrailingBackslash(folder);
}
