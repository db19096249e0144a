#include "LangManager.h"

#include <cstdio>
#include <cstring>

CLangManager g_LangManager;

namespace {

const int kMaxControlIdLine = 1023;

CString WithLineFeeds(CString text)
{
    text.Replace(L"\\n", L"\n");
    return text;
}

// Reads a language file. A narrow file names its own code page in GENERAL's CODEPAGE (the key is
// plain ASCII, so any first reading finds it): it is read again in that code page, so a Korean file
// reads as Korean whatever the system's ANSI code page is.
void LoadLanguageFile(CIniFile& ini, LPCWSTR pszPath)
{
    ini.m_nCodePage = 0;
    if (!ini.LoadFile(pszPath))
        return;
    const int codePage = ini.GetInt(L"GENERAL", L"CODEPAGE", 0);
    if (codePage <= 0 || static_cast<UINT>(codePage) == GetACP() || !IsValidCodePage(codePage))
        return;
    BYTE mark[2] = {};
    if (FILE* f = _wfopen(pszPath, L"rb")) {
        const size_t got = fread(mark, 1, 2, f);
        fclose(f);
        if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE)
            return;
    }
    ini.m_nCodePage = static_cast<UINT>(codePage);
    ini.LoadFile(pszPath);
}

} // namespace

CLangManager::CLangManager() : m_mapControlId(10), m_mapTextCache(10)
{
}

CLangManager::~CLangManager()
{
    ClearTextCache();
}

void CLangManager::ClearTextCache()
{
    for (POSITION pos = m_mapTextCache.GetStartPosition(); pos;) {
        CString key;
        void* text = nullptr;
        m_mapTextCache.GetNextAssoc(pos, key, text);
        delete[] static_cast<wchar_t*>(text);
    }
    m_mapTextCache.RemoveAll();
}

int CLangManager::Load(LPCWSTR pszLangFile, LPCWSTR pszFallbackFile, LPCWSTR pszControlIdFile)
{
    ClearTextCache();
    m_mapControlId.RemoveAll();
    LoadLanguageFile(m_iniLang, pszLangFile);
    LoadLanguageFile(m_iniFallback, pszFallbackFile);
    m_nCodePage = m_iniLang.GetInt(L"GENERAL", L"CODEPAGE", 0);
    if (!LoadControlIds(pszControlIdFile))
        return 0;
    // The standard buttons carry their own names whatever the file maps to ids 1 and 2.
    m_mapControlId[L"1"] = L"IDOK";
    m_mapControlId[L"2"] = L"IDCANCEL";
    return 1;
}

BOOL CLangManager::LoadControlIds(LPCWSTR pszControlIdFile)
{
    FILE* file = pszControlIdFile ? _wfopen(pszControlIdFile, L"rt") : nullptr;
    if (!file)
        return FALSE;
    char line[kMaxControlIdLine + 1];
    while (fgets(line, sizeof(line), file)) {
        char first[kMaxControlIdLine + 1] = "";
        char name[kMaxControlIdLine + 1] = "";
        char value[kMaxControlIdLine + 1] = "";
        if (sscanf(line, "%1023s %1023s %1023s", first, name, value) < 2)
            continue;
        if (strncmp(first, "#define", 7) != 0 || name[0] == '_')
            continue;
        m_mapControlId[CString(CodePageToWide(value, CP_ACP))] = CString(CodePageToWide(name, CP_ACP));
    }
    fclose(file);
    return TRUE;
}

LPCWSTR CLangManager::GetText(LPCWSTR pszKey)
{
    const CString key(pszKey);
    void* cached = nullptr;
    if (m_mapTextCache.Lookup(key, cached))
        return static_cast<LPCWSTR>(cached);
    CString text;
    if (!m_iniLang.Lookup(L"TEXT", key, text))
        m_iniFallback.Lookup(L"TEXT", key, text);
    text = WithLineFeeds(text);
    auto* copy = new wchar_t[text.GetLength() + 1];
    wmemcpy(copy, text.GetString(), text.GetLength() + 1);
    m_mapTextCache[key] = copy;
    return copy;
}

void CLangManager::LocalizeWindow(HWND hWnd, int nId)
{
    CString idText;
    idText.Format(L"%d", nId);
    CString name;
    if (!m_mapControlId.Lookup(idText, name))
        return;
    CString text;
    // No fallback here: an English label inside a translated dialog would look broken.
    if (!m_iniLang.Lookup(L"DLGTEXT", name, text))
        return;
    text = WithLineFeeds(text);
    if (!text.IsEmpty())
        SetWindowTextW(hWnd, text);
}

BOOL CALLBACK CLangManager::LocalizeChild(HWND hWnd, LPARAM lParam)
{
    auto* self = reinterpret_cast<CLangManager*>(lParam);
    if (GetAncestor(hWnd, GA_PARENT) == self->m_hCurrentDialog)
        self->LocalizeWindow(hWnd, GetDlgCtrlID(hWnd));
    return TRUE;
}

void CLangManager::LocalizeDialog(HWND hDlg, UINT nDialogId)
{
    m_hCurrentDialog = hDlg;
    EnumChildWindows(hDlg, LocalizeChild, reinterpret_cast<LPARAM>(this));
    LocalizeWindow(hDlg, static_cast<int>(nDialogId));
}
