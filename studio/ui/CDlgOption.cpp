/*
 * Edits the folder that recorded broadcasts are saved to. OnInitDialog shows the current path from
 * g_GlobalSetting. Browse asks a folder picker, which is the shell's BrowseForFolder unless
 * SetFolderPicker installed another, and stores the answer in the setting straight away. Open
 * hands the folder to the main window's handler. OnCtlColor paints every control except the path
 * edit on one solid brush.
 */
#include "CDlgOption.h"

#include "GlobalSetting.h"
#include "LangManager.h"
#include "ZCStudioMain.h"
#include "resource.h"
#include "ui/Win32Ui.h"

namespace {
constexpr COLORREF kBackColor = 0xCCCCCC;
// Null selects BrowseForFolder. SetFolderPicker returns the previous value so a caller can put it
// back afterwards.
CDlgOption::PFN_PICKFOLDER g_pfnPickFolder = nullptr;
}  // namespace

BEGIN_MESSAGE_MAP(CDlgOption, CDialog)
    ON_BN_CLICKED(IDC_BTN_SAVEPATH, OnBrowseFolder)
    ON_BN_CLICKED(IDC_BTN_SAVEPATH_OPEN, OnOpenFolder)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgOption::PFN_PICKFOLDER CDlgOption::SetFolderPicker(PFN_PICKFOLDER pfn)
{
    const PFN_PICKFOLDER previous = g_pfnPickFolder;
    g_pfnPickFolder = pfn;
    return previous;
}

CDlgOption::CDlgOption(CWnd* pParent) : CDialog(IDD_OPTION, pParent)
{
    m_brBack.CreateSolidBrush(kBackColor);
}

CDlgOption::~CDlgOption() = default;

void CDlgOption::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDT_SAVEPATH, m_edtPath);
    DDX_Control(pDX, IDC_BTN_SAVEPATH, m_btnBrowse);
    DDX_Control(pDX, IDC_BTN_SAVEPATH_OPEN, m_btnOpen);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CDlgOption::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_OPTION);
    m_edtPath.SetWindowText(g_GlobalSetting.sOgmFile_Path);
    return TRUE;
}

void CDlgOption::OnBrowseFolder()
{
    const CString title = g_LangManager.GetText(L"TEXT_DLG_OPTION_CASTSAVE_PATH");
    const CString folder = g_pfnPickFolder ? g_pfnPickFolder(m_hWnd, g_GlobalSetting.sOgmFile_Path, title)
                                           : BrowseForFolder(m_hWnd, g_GlobalSetting.sOgmFile_Path, title);
    // An empty answer means the picker was cancelled, so the setting and the edit keep their old
    // path.
    if (folder.IsEmpty())
        return;
    // Taken at once: the dialog's CANCEL does not undo a chosen folder.
    g_GlobalSetting.sOgmFile_Path = folder;
    m_edtPath.SetWindowText(folder);
}

void CDlgOption::OnOpenFolder()
{
    CZCStudioMain::OnRecordFolder();
}

HBRUSH CDlgOption::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const HBRUSH brush = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    // The path edit keeps the default colours and brush; every other control is drawn with a
    // transparent text background over m_brBack.
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_EDT_SAVEPATH)
        return brush;
    pDC->SetBkMode(TRANSPARENT);
    // m_brBack lives as long as the dialog, so the handle returned here stays valid while the
    // controls use it.
    return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
}
