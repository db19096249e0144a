#include "Win32Util.h"
#include "Win32UtilPrivate.h"

namespace {

bool IsPathSeparator(WCHAR ch)
{
    return ch == L'\\' || ch == L'/';
}

// Index where the file name starts: after the last '\' or '/', or after a drive "X:".
int FileNameStart(const CString& path)
{
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        if (IsPathSeparator(path[i]))
            return i + 1;
    }
    return (path.GetLength() >= 2 && path[1] == L':') ? 2 : 0;
}

// Index of the extension's dot inside the file name, or -1.
int ExtensionDot(const CString& path)
{
    const int nameStart = FileNameStart(path);
    for (int i = path.GetLength() - 1; i >= nameStart; --i) {
        if (path[i] == L'.')
            return i;
    }
    return -1;
}

}  // namespace

CString CombinePath(LPCWSTR pszFirst, LPCWSTR pszSecond, LPCWSTR pszSeparator)
{
    const CString separator(pszSeparator);
    CString first(pszFirst);
    CString second(pszSecond);
    if (!separator.IsEmpty()) {
        if (second == separator)
            second.Empty();
        else if (second.Left(separator.GetLength()) == separator)
            second = second.Mid(separator.GetLength());
    }
    if (!separator.IsEmpty() && first.Right(separator.GetLength()) == separator)
        return first + second;
    return first + separator + second;
}

CString CombinePath(LPCWSTR pszFirst, LPCWSTR pszSecond, WCHAR chSeparator)
{
    const WCHAR separator[2] = {chSeparator, 0};
    return CombinePath(pszFirst, pszSecond, separator);
}

CString GetParentFolder(LPCWSTR pszPath)
{
    CString path(pszPath);
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'\\')
        path = path.Left(path.GetLength() - 1);
    const int last = path.ReverseFind(L'\\');
    if (last < 0)
        return CString();
    return path.Left(last + 1);
}

CString GetFileNameFromPath(LPCWSTR pszPath)
{
    const CString path(pszPath);
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        const WCHAR ch = path[i];
        if (ch == L'/' || ch == L'\\' || ch == L'|')
            return path.Mid(i + 1);
    }
    return path;
}

CString GetFileBaseName(LPCWSTR pszPath)
{
    const CString path(pszPath);
    const int nameStart = FileNameStart(path);
    const int dot = ExtensionDot(path);
    return dot < 0 ? path.Mid(nameStart) : path.Mid(nameStart, dot - nameStart);
}

CString GetFileExtension(LPCWSTR pszPath)
{
    const CString path(pszPath);
    const int dot = ExtensionDot(path);
    return dot < 0 ? CString() : path.Mid(dot);
}

CString ChangeFileExtension(LPCWSTR pszPath, LPCWSTR pszExtension)
{
    // Only a dot in the file name counts: cutting at a dot in a folder name ("C:\my.clips\take")
    // would name another folder's file, and a name left unchanged would make a media file its
    // own subtitle file.
    const CString path(pszPath);
    const int dot = ExtensionDot(path);
    const CString stem = dot < 0 ? path : path.Left(dot);
    return stem + L"." + zc::OrEmpty(pszExtension);
}

BOOL FileExists(LPCWSTR pszPath)
{
    const DWORD attributes = GetFileAttributesW(zc::OrEmpty(pszPath));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL IsDirectory(LPCWSTR pszPath)
{
    const DWORD attributes = GetFileAttributesW(zc::OrEmpty(pszPath));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CreateDirectoryTree(LPCWSTR pszPath)
{
    const CString path(pszPath);
    if (IsDirectory(path))
        return TRUE;
    // Start after the first backslash, so that a drive root such as C:\ is never created.
    const int first = path.Find(L'\\');
    if (first >= 0) {
        for (int i = path.Find(L'\\', first + 1); i >= 0; i = path.Find(L'\\', i + 1))
            CreateDirectoryW(path.Left(i), NULL);
    }
    CreateDirectoryW(path, NULL);
    return IsDirectory(path);
}

namespace {

// Deeper than any folder tree a user keeps: whatever a tree holds, the walk ends.
const int FIND_FILES_MAX_DEPTH = 64;

INT_PTR FindFilesAt(LPCWSTR pszFolder, CStringArray& list, BOOL bRecurse, LPCWSTR pszPattern, int nDepth)
{
    if (!IsDirectory(pszFolder))
        return 0;
    CString base(pszFolder);
    if (base.IsEmpty() || base[base.GetLength() - 1] != L'\\')
        base += L'\\';

    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(base + zc::OrEmpty(pszPattern), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
                list.Add(base + data.cFileName);
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    // Subfolders are searched even when nothing here matched: a tree whose matches all lie
    // deeper would otherwise come back empty.
    // Junctions and symbolic links are not entered: one that points at a folder above it would
    // make the walk endless.
    if (bRecurse && nDepth < FIND_FILES_MAX_DEPTH) {
        hFind = FindFirstFileW(base + L"*", &data);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
                    FindFilesAt(base + data.cFileName, list, bRecurse, pszPattern, nDepth + 1);
            } while (FindNextFileW(hFind, &data));
            FindClose(hFind);
        }
    }
    return list.GetSize();
}

}  // namespace

INT_PTR FindFiles(LPCWSTR pszFolder, CStringArray& list, BOOL bRecurse, LPCWSTR pszPattern)
{
    return FindFilesAt(pszFolder, list, bRecurse, pszPattern, 0);
}

DWORD GetFileLength(LPCWSTR pszPath)
{
    HANDLE hFile = CreateFileW(zc::OrEmpty(pszPath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0xFFFFFFFF;
    const DWORD size = GetFileSize(hFile, NULL);
    CloseHandle(hFile);
    return size;
}

BOOL GetFileTimes(LPCWSTR pszPath, FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite)
{
    HANDLE hFile = CreateFileW(zc::OrEmpty(pszPath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    const BOOL ok = GetFileTime(hFile, pCreation, pLastAccess, pLastWrite);
    CloseHandle(hFile);
    return ok;
}
