// The studio's texts: message captions, status texts and dialog labels come from the member's language
// file, with "english.ini" behind it for the TEXT section. Dialog controls find their labels through
// a control-id file that maps numeric ids to the symbolic names the DLGTEXT section uses.
#pragma once

#include <windows.h>

#include "IniFile.h"
#include "framework.h"

class CLangManager {
public:
    // Touches no other global object, so it can be built in any order during static initialisation.
    CLangManager();
    ~CLangManager();
    CLangManager(const CLangManager&) = delete;
    CLangManager& operator=(const CLangManager&) = delete;

    // Reads both language files and the control-id file. 1 when the control-id file could be
    // opened; texts are available from the language files either way. Drops every cached text, so
    // pointers from GetText become invalid.
    int Load(LPCWSTR pszLangFile, LPCWSTR pszFallbackFile, LPCWSTR pszControlIdFile);
    // The TEXT of the key from the language file, else the fallback file, else empty; "\n" pairs
    // become line feeds. The pointer stays the manager's until the next Load or ClearTextCache.
    LPCWSTR GetText(LPCWSTR pszKey);
    // Retexts the dialog's caption (from its template id) and its direct child controls from DLGTEXT
    // of the language file; a control without a name or text keeps its own.
    void LocalizeDialog(HWND hDlg, UINT nDialogId);
    void ClearTextCache();

    // "CODEPAGE" of the language file's GENERAL section; 0 when absent.
    int GetCodePage() const { return m_nCodePage; }

private:
    static BOOL CALLBACK LocalizeChild(HWND hWnd, LPARAM lParam);
    void LocalizeWindow(HWND hWnd, int nId);
    BOOL LoadControlIds(LPCWSTR pszControlIdFile);

    CMapStringToString m_mapControlId; // decimal id -> symbolic name
    CMapStringToPtr m_mapTextCache;    // key -> new[]'d text
    CIniFile m_iniLang;
    CIniFile m_iniFallback;
    int m_nCodePage = 0;
    HWND m_hCurrentDialog = NULL;
};

// The studio's one language manager.
extern CLangManager g_LangManager;
