#include "StudioApp.h"

#include "CsvSplitter.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "StudioForwarders.h"
#include "StudioInstance.h"
#include "Win32Util.h"
#include "ZCStudioMain.h"
#include "ComModule.h"
#include "ui/MessageDlg.h"

#include <commctrl.h>

namespace {

constexpr int kMaxUserIDChars = 64;
constexpr UINT kProgramIconId = 128;



} // namespace

bool IsValidUserID(LPCWSTR pszUserID)
{
    if (!pszUserID || !*pszUserID || *pszUserID == L'.')
        return false;
    const size_t length = wcslen(pszUserID);
    if (length > kMaxUserIDChars)
        return false;
    for (LPCWSTR p = pszUserID; *p; ++p) {
        // Letters and digits of any script, but nothing that means something to a path or a
        // registry key.
        if (!IsCharAlphaNumericW(*p) && !wcschr(L"_-.@", *p))
            return false;
    }
    return true;
}

BEGIN_MESSAGE_MAP(CZCStudioApp, CWinApp)
END_MESSAGE_MAP()

CZCStudioApp::CZCStudioApp() : CWinApp(L"ZCStudio")
{
}

BOOL CZCStudioApp::InitInstance()
{
    m_bComInitialized = SUCCEEDED(CoInitialize(NULL));
    m_bOleInitialized = SUCCEEDED(OleInitialize(NULL));
    if (!m_bComInitialized || !m_bOleInitialized)
        return FALSE;
    InitCommonControls();
    if (!CWinApp::InitInstance())
        return FALSE;
    g_ComModule.Init(nullptr, 0, m_hInstance);
    AfxEnableControlContainer();
    SetMessageDlgIcon(m_hInstance, kProgramIconId);

    if (CheckSingleInstance(GetCommandLineW()) != 0)
        return FALSE;
    if (!ParseCommandLine())
        return FALSE;
    if (!g_GlobalSetting.Startup(g_GlobalSetting.sUserID))
        return FALSE;
    LoadLanguage();

    m_pStudioMain = new CZCStudioMain;
    m_pMainWnd = m_pStudioMain;
    return m_pStudioMain->Create();
}

int CZCStudioApp::ExitInstance()
{
    if (g_GlobalSetting.IsStarted())
        g_GlobalSetting.SaveAll();
    ShutdownApp();
    g_ComModule.Term();
    if (m_bOleInitialized)
        OleUninitialize();
    if (m_bComInitialized)
        CoUninitialize();
    m_bOleInitialized = m_bComInitialized = FALSE;
    return CWinApp::ExitInstance();
}

void CZCStudioApp::ShutdownApp()
{
    LeaveSingleInstance();
    delete m_pStudioMain;
    m_pStudioMain = nullptr;
    m_pMainWnd = nullptr;
    SetStudioMainWnd(nullptr);
}

BOOL CZCStudioApp::ParseCommandLine()
{
    CStringArray words;
    SplitString(m_lpCmdLine ? m_lpCmdLine : L"", words, true, true);
    if (words.GetSize() < 4)
        return FALSE;
    CString user, key, url;
    for (INT_PTR i = 0; i + 1 < words.GetSize(); ++i) {
        CString* pValue = words[i] == L"/UserID"      ? &user
                          : words[i] == L"/SessionKey" ? &key
                          : words[i] == L"/ZCInfo"     ? &url
                                                       : nullptr;
        if (pValue)
            *pValue = words[++i];
    }
    // The id names a registry key, file names and recordings: an id that could leave its place
    // counts as none.
    if (!IsValidUserID(user))
        user.Empty();
    g_GlobalSetting.sUserID = user;
    g_GlobalSetting.sSessionKey = key;
    g_GlobalSetting.sZCInfoUrl = url;
    return !user.IsEmpty() && !key.IsEmpty();
}

BOOL CZCStudioApp::LoadLanguage()
{
    const CString folder = GetProgramFolder();
    for (LPCWSTR name : {L"resource.h", L"..\\resource.h", L"controlid.data"}) {
        const CString controlIds = folder + name;
        if (FileExists(controlIds)) {
            const CString langFolder = folder + L"lang\\";
            g_LangManager.Load(langFolder + g_GlobalSetting.sLangIniFileName, langFolder + L"english.ini",
                               controlIds);
            return TRUE;
        }
    }
    return FALSE;
}
