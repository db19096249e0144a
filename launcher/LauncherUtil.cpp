#include "LauncherUtil.h"

#include "Win32UtilA.h"

#include <bcrypt.h>
#include <sddl.h>
#include <wininet.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Crc32Table {
    UINT32 entries[256];
    Crc32Table()
    {
        for (UINT32 i = 0; i < 256; ++i) {
            UINT32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

const Crc32Table kCrc32;

inline UINT32 Crc32Step(UINT32 c, BYTE b)
{
    return kCrc32.entries[(c ^ b) & 0xFF] ^ (c >> 8);
}

const struct {
    const char* name;
    HKEY key;
} kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},       {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},     {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA}, {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Creates the file only when no file or folder of that name exists.
bool CreateNewEmptyFile(const CStringA& path)
{
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

CStringA TempBaseFolder(LPCSTR pszFolder)
{
    if (pszFolder && *pszFolder && IsDirectory(pszFolder) && strlen(pszFolder) < MAX_PATH) {
        CStringA folder(pszFolder);
        if (folder.Right(1) != "\\")
            folder += "\\";
        return folder;
    }
    CStringA folder = GetTempFolderA();
    if (folder.IsEmpty())
        folder = "c:\\windows\\temp\\";
    if (IsDirectory(folder))
        return folder;
    CreateDirectoryA("c:\\temp", NULL);
    return IsDirectory("c:\\temp") ? CStringA("c:\\temp\\") : CStringA("c:\\");
}

} // namespace

UINT32 Crc32Update(UINT32 crc, const void* data, size_t length)
{
    if (!data)
        return 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    UINT32 c = ~crc;
    for (; length >= 8; length -= 8, p += 8) {
        c = Crc32Step(c, p[0]);
        c = Crc32Step(c, p[1]);
        c = Crc32Step(c, p[2]);
        c = Crc32Step(c, p[3]);
        c = Crc32Step(c, p[4]);
        c = Crc32Step(c, p[5]);
        c = Crc32Step(c, p[6]);
        c = Crc32Step(c, p[7]);
    }
    for (; length; --length)
        c = Crc32Step(c, *p++);
    return ~c;
}

BOOL FileCrc32(LPCSTR pszPath, UINT32* pCrc, DWORD dwOffset)
{
    const HANDLE h = CreateFileA(pszPath ? pszPath : "", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    SetFilePointer(h, static_cast<LONG>(dwOffset), NULL, FILE_BEGIN);
    UINT32 crc = 0;
    BYTE block[4096];
    DWORD read = 0;
    while (ReadFile(h, block, sizeof(block), &read, NULL) && read)
        crc = Crc32Update(crc, block, read);
    CloseHandle(h);
    if (pCrc)
        *pCrc = crc;
    return TRUE;
}

BOOL ParseRegistryRoot(LPCSTR pszRoot, LPCSTR pszKey, LPCSTR pszValueName, CStringA& strValue)
{
    if (!pszRoot)
        return FALSE;
    for (const auto& root : kRoots) {
        if (strcmp(pszRoot, root.name) == 0)
            return ReadRegistryString(root.key, pszKey, pszValueName, strValue);
    }
    return FALSE;
}

BOOL ReadRegistryPathValue(LPCSTR pszPath, CStringA& strValue)
{
    if (!pszPath)
        return FALSE;
    // Walked by character: a trail byte equal to '\' inside a double-byte name is no separator.
    LPCSTR first = NULL;
    LPCSTR last = NULL;
    for (LPCSTR p = pszPath; *p; p = CharNextA(p)) {
        if (*p == '\\') {
            if (!first)
                first = p;
            last = p;
        }
    }
    if (!first)
        return FALSE;
    const CStringA root(pszPath, static_cast<int>(first - pszPath));
    const CStringA key = last > first ? CStringA(first + 1, static_cast<int>(last - first - 1)) : CStringA();
    return ParseRegistryRoot(root, key, last + 1, strValue);
}

CStringA MakeUniqueTempFile(LPCSTR pszFolder)
{
    const CStringA base = TempBaseFolder(pszFolder);
    CStringA name;
    for (int k = 0; k < 100; ++k) {
        name.Format("%st%02d%05x.tmp", base.GetString(), k, static_cast<unsigned>(GetTickCount() % 0xFFFFF));
        if (!FileExists(name) && CreateNewEmptyFile(name))
            return name;
    }
    CStringA fallback = "c:\\temp\\";
    CreateDirectoryA("c:\\temp", NULL);
    if (!IsDirectory(fallback))
        fallback = "c:\\";
    name.Format("%st%06x.tmp", fallback.GetString(), static_cast<unsigned>(rand()));
    return CreateNewEmptyFile(name) ? name : CStringA();
}

CStringA GetIniString(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszDefault, LPCSTR pszFile)
{
    CStringA value;
    LPSTR buffer = value.GetBuffer(9999);
    GetPrivateProfileStringA(pszSection, pszKey, pszDefault ? pszDefault : "", buffer, 9999,
                             ResolveIniPath(pszFile));
    value.ReleaseBuffer();
    return value;
}

BOOL WriteIniString(LPCSTR pszSection, LPCSTR pszKey, LPCSTR pszValue, LPCSTR pszFile)
{
    return WritePrivateProfileStringA(pszSection, pszKey, pszValue, ResolveIniPath(pszFile));
}

BOOL WritePrivateProfileInt(LPCSTR pszSection, LPCSTR pszKey, int nValue, LPCSTR pszFile)
{
    CStringA value;
    value.Format("%d", nValue);
    return WriteIniString(pszSection, pszKey, value, pszFile);
}

BOOL WriteInternetShortcut(LPCSTR pszFile, LPCSTR pszUrl, LPCSTR pszIconFile, int nIconIndex)
{
    WriteIniString("InternetShortcut", "URL", pszUrl, pszFile);
    if (pszIconFile && *pszIconFile) {
        WriteIniString("InternetShortcut", "IconFile", pszIconFile, pszFile);
        WritePrivateProfileInt("InternetShortcut", "IconIndex", nIconIndex, pszFile);
    }
    return FileExists(ResolveIniPath(pszFile));
}

BOOL ParseUrlParts(LPCSTR pszUrl, CStringA& strFileName)
{
    strFileName.Empty();
    if (!pszUrl || !*pszUrl)
        return FALSE;
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1; // keeps the query out of the path
    if (!InternetCrackUrlA(pszUrl, 0, 0, &parts) || parts.nScheme == INTERNET_SCHEME_UNKNOWN)
        return FALSE;
    const CStringA path = parts.lpszUrlPath ? CStringA(parts.lpszUrlPath, static_cast<int>(parts.dwUrlPathLength))
                                            : CStringA();
    strFileName = GetFileNameFromPath(path);
    return TRUE;
}

CStringA EscapeXmlText(LPCSTR pszText, BOOL bNoQuotes)
{
    CStringA text(pszText ? pszText : "");
    text.Replace("&", "&amp;");
    text.Replace(">", "&gt;");
    text.Replace("<", "&lt;");
    text.Replace("\"", "&quot;");
    text.Replace("'", "&apos;");
    if (!bNoQuotes)
        text = "\"" + text + "\"";
    return text;
}

char* WideToMultiByteAlloc(LPCWSTR pszText, UINT nCodePage)
{
    if (!pszText)
        return nullptr;
    // Sized by the conversion itself: a UTF-8 character can take three bytes for one UTF-16 unit.
    const int cb = WideCharToMultiByte(nCodePage, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return nullptr;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(cb)));
    if (!text)
        return nullptr;
    if (WideCharToMultiByte(nCodePage, 0, pszText, -1, text, cb, nullptr, nullptr) <= 0) {
        free(text);
        return nullptr;
    }
    return text;
}

void PumpWindowMessages(HWND hWnd)
{
    MSG msg;
    while (PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

CStringA FormatThousands(int nValue)
{
    CStringA digits;
    digits.Format("%d", nValue);
    const int start = digits.Left(1) == "-" ? 1 : 0;
    for (int i = digits.GetLength() - 3; i > start; i -= 3)
        digits.Insert(i, ',');
    return digits;
}

namespace {

// A DACL that lets only the current user (and the system) in, not inherited from the parent.
CStringA PrivateSecurityText()
{
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return CStringA();
    CStringA text;
    BYTE buffer[256];
    DWORD cb = 0;
    if (GetTokenInformation(hToken, TokenUser, buffer, sizeof(buffer), &cb)) {
        LPSTR pszSid = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &pszSid)) {
            text.Format("D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;SY)", pszSid);
            LocalFree(pszSid);
        }
    }
    CloseHandle(hToken);
    return text;
}

} // namespace

BOOL CPrivateFolder::Create(LPCSTR pszParent)
{
    Remove();
    CStringA parent(pszParent ? pszParent : "");
    if (parent.IsEmpty() || !IsDirectory(parent))
        return FALSE;
    if (parent.Right(1) != "\\")
        parent += "\\";
    const CStringA sddl = PrivateSecurityText();
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (sddl.IsEmpty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &pDescriptor, nullptr))
        return FALSE;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), pDescriptor, FALSE};
    for (int attempt = 0; attempt < 8 && m_strPath.IsEmpty(); ++attempt) {
        BYTE random[8];
        if (BCryptGenRandom(nullptr, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            break;
        CStringA name = parent + "zcl";
        for (BYTE b : random)
            name.AppendFormat("%02x", b);
        // Fails for a name that exists: the folder is always one we made just now.
        if (CreateDirectoryA(name, &attributes))
            m_strPath = name + "\\";
    }
    LocalFree(pDescriptor);
    return !m_strPath.IsEmpty();
}

void CPrivateFolder::Remove()
{
    if (m_strPath.IsEmpty())
        return;
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA(m_strPath + "*", &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                const CStringA file = m_strPath + data.cFileName;
                SetFileAttributesA(file, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(file);
            }
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    RemoveDirectoryA(m_strPath.Left(m_strPath.GetLength() - 1));
    m_strPath.Empty();
}
