// The dialog that downloads a program's setup, checks who signed it, runs it and waits for it.
#pragma once

#include "ComDialog.h"
#include "LauncherCommand.h"
#include "net/HttpGetFile.h"
#include "resource.h"

// 1 when the setup ran; otherwise 0 with the member's text and code 24, 6 or 7.
int DownloadAndRunSetup(const SLauncherCommand& command, LPCSTR pszProgramId, CStringA& strText, int& nCode);

class CSetupDownloadDlg : public CDialogImpl<CSetupDownloadDlg> {
public:
    enum { IDD = IDD_SETUP_DOWNLOAD };
    // End codes.
    enum { END_SETUP_RAN = 1, END_FAILED = IDCANCEL };

    CSetupDownloadDlg();

    BEGIN_MSG_MAP(CSetupDownloadDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_HTTPGETFILE_START, OnStart)
        MESSAGE_HANDLER(WM_HTTPGETFILE_PROGRESS, OnProgress)
        MESSAGE_HANDLER(WM_HTTPGETFILE_COMPLETE, OnComplete)
    END_MSG_MAP()

    void StartDownload();
    void RunSetup();
    template <class... A>
    void SetStatusText(LPCSTR pszFormat, const A&... args)
    {
        CStringA text;
        text.Format(pszFormat, args...);
        ::SetDlgItemTextA(m_hWnd, IDC_SETUP_STATUS, text);
    }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnStart(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnProgress(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnComplete(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);

    CStringA m_strProgramId;
    CStringA m_strName;
    CStringA m_strDownloadUrl;
    CStringA m_strSetupArgs;
    CStringA m_strAgent;
    BOOL m_bCancelled = FALSE;
    CStringA m_strSetupPath;
    BOOL m_bDownloading = FALSE;
    BOOL m_bQuestionOpen = FALSE;
    int m_nTotal = 0;
    DWORD m_dwLastTick = 0;
    int m_nLastPercent = -1;
    // The tick OnProgress reads; tests put a clock of their own here.
    DWORD (*m_pfnTick)() = DefaultTick;

private:
    static DWORD DefaultTick() { return ::GetTickCount(); }
    void FinishDownload(BOOL bSuccess);

    int m_nRequestId = 0;
    // A completion that came while the cancel question was open, taken up once it is answered.
    BOOL m_bCompletionPending = FALSE;
    BOOL m_bPendingSuccess = FALSE;
};
