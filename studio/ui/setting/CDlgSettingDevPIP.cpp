/*
 * Runs the capture options page. On init it creates the position button and the skin, fills the
 * controls from the global CastInfo, and disables the layout controls while picture-in-picture is
 * off. The two halves of each skin toggle flip one setting, and the picture-in-picture toggle also
 * enables or disables the main-view, position, margin and size controls. OK stores the choices
 * back into CastInfo, working out the inset's position and size as percentages, and then pushes
 * them to capture windows 0 and 1. If the skin cannot be created or bound, the dialog ends with
 * IDCANCEL before any control is loaded.
 */
#include "CDlgSettingDevPIP.h"

#include "GlobalSetting.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "resource.h"

namespace {

// The size list runs from kFirstSize to kLastSize in steps of kSizeStep, which gives the nine
// entries 10, 15, …, 50.
const RECT kPosButtonRect = {165, 165, 230, 210};
constexpr int kPosCells = 4;
constexpr int kFirstSize = 10;
constexpr int kLastSize = 50;
constexpr int kSizeStep = 5;

// The corner cells of the position button.
enum { CELL_TOP_LEFT = 0, CELL_TOP_RIGHT = 2, CELL_BOTTOM_LEFT = 3, CELL_BOTTOM_RIGHT = 5 };

}  // namespace

// The ON and OFF commands of each pair go to the same handler, so a click on either half flips the
// setting. Close and cancel share one handler.
BEGIN_MESSAGE_MAP(CDlgSettingDevPIP, CDialog)
    ON_COMMAND(CMD_PIP_MOUSE_OFF, OnShowMouseToggle)
    ON_COMMAND(CMD_PIP_MOUSE_ON, OnShowMouseToggle)
    ON_COMMAND(CMD_PIP_RATIO_OFF, OnKeepRatioToggle)
    ON_COMMAND(CMD_PIP_RATIO_ON, OnKeepRatioToggle)
    ON_COMMAND(CMD_PIP_USE_OFF, OnPIPToggle)
    ON_COMMAND(CMD_PIP_USE_ON, OnPIPToggle)
    ON_COMMAND(CMD_PIP_OK, OnOkCommand)
    ON_COMMAND(CMD_PIP_CLOSE, OnCancelCommand)
    ON_COMMAND(CMD_PIP_CANCEL, OnCancelCommand)
    ON_WM_KEYUP()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSettingDevPIP::CDlgSettingDevPIP(CWnd* pParent) : CDialog(IDD_SET_DEV_PIP, pParent)
{
}

CDlgSettingDevPIP::~CDlgSettingDevPIP() = default;

void CDlgSettingDevPIP::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CMB_PIP_MAINVIEW, m_cmbMainView);
    DDX_Control(pDX, IDC_CMB_PIP_MARGIN, m_cmbMargin);
    DDX_Control(pDX, IDC_CMB_PIP_SIZE, m_cmbSize);
}

// Controls are filled only after the skin has been shown. The layout is disabled after loading, so
// a page opened with picture-in-picture off shows filled but inactive lists. The native controls
// are shown with SW_SHOWNA, so they appear without taking activation.
BOOL CDlgSettingDevPIP::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_DEV_PIP);
    m_btnPos.Create(this, kPosCells, kPosButtonRect, IDC_POS_PIP);
    if (!m_skin.CreateSkin(this, CSkinPageHost::Page(L"Dev_PIP.xml")) ||
        !m_skin.BindSkinControls(L"ZevaProcessSkin : %dms")) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    m_skin.ShowSkin();
    LoadToControls();
    if (!g_GlobalSetting.CastInfo.bUsePIP)
        EnableLayout(FALSE);
    for (CWnd* native : {static_cast<CWnd*>(&m_cmbMainView), static_cast<CWnd*>(&m_btnPos),
                         static_cast<CWnd*>(&m_cmbMargin), static_cast<CWnd*>(&m_cmbSize)}) {
        if (native->m_hWnd)
            native->ShowWindow(SW_SHOWNA);
    }
    m_skin.SetText(IDC_PIP_TITLE, g_LangManager.GetText(L"TEXT_DLG_SET_DEV_PIP"));
    return TRUE;
}

// The main-view list is selected by nPIPMain and the margin list by the index stored in
// nPIPMargin, not by its value. Each size entry keeps its percentage in item data. Only the entry
// equal to nPIPSubWidthRate is selected, so a stored size off the 10–50 step-5 grid leaves the
// size list without a selection.
void CDlgSettingDevPIP::LoadToControls()
{
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    m_skin.SetChecked(IDC_PIP_MOUSE_ON, IDC_PIP_MOUSE_OFF, info.bCaptureShowMouse);
    m_skin.SetChecked(IDC_PIP_RATIO_ON, IDC_PIP_RATIO_OFF, info.bCaptureKeepRatio);
    m_skin.SetChecked(IDC_PIP_USE_ON, IDC_PIP_USE_OFF, info.bUsePIP);

    m_cmbMainView.ResetContent();
    m_cmbMainView.AddString(g_LangManager.GetText(L"TEXT_CAST_PIP_MAINVIEW0"));
    m_cmbMainView.AddString(g_LangManager.GetText(L"TEXT_CAST_PIP_MAINVIEW1"));
    m_cmbMainView.SetCurSel(info.nPIPMain);
    m_btnPos.SetPos(info.nPIPSubPos);

    m_cmbMargin.ResetContent();
    for (int margin : kMargins) {
        CString text;
        text.Format(L"%d", margin);
        m_cmbMargin.AddString(text);
    }
    m_cmbMargin.SetCurSel(info.nPIPMargin);

    m_cmbSize.ResetContent();
    for (int size = kFirstSize; size <= kLastSize; size += kSizeStep) {
        CString text;
        text.Format(L"%d", size);
        const int index = m_cmbSize.AddString(text);
        m_cmbSize.SetItemData(index, size);
        if (size == info.nPIPSubWidthRate)
            m_cmbSize.SetCurSel(index);
    }
}

void CDlgSettingDevPIP::EnableLayout(BOOL bEnable)
{
    for (CWnd* native : {static_cast<CWnd*>(&m_cmbMainView), static_cast<CWnd*>(&m_btnPos),
                         static_cast<CWnd*>(&m_cmbMargin), static_cast<CWnd*>(&m_cmbSize)}) {
        if (native->m_hWnd)
            native->EnableWindow(bEnable);
    }
}

// This does nothing until both the position button and the skin's off control exist.
void CDlgSettingDevPIP::OnShowMouseToggle()
{
    if (!m_btnPos.m_hWnd || !m_skin.Control(IDC_PIP_MOUSE_OFF))
        return;
    m_skin.SetChecked(IDC_PIP_MOUSE_ON, IDC_PIP_MOUSE_OFF, !m_skin.IsChecked(IDC_PIP_MOUSE_ON));
}

void CDlgSettingDevPIP::OnKeepRatioToggle()
{
    m_skin.SetChecked(IDC_PIP_RATIO_ON, IDC_PIP_RATIO_OFF, !m_skin.IsChecked(IDC_PIP_RATIO_ON));
}

// The old state is read before flipping, and the layout is enabled to the new state: on becomes
// off and the layout is disabled, and the reverse.
void CDlgSettingDevPIP::OnPIPToggle()
{
    const BOOL wasOn = m_skin.IsChecked(IDC_PIP_USE_ON);
    EnableLayout(!wasOn);
    m_skin.SetChecked(IDC_PIP_USE_ON, IDC_PIP_USE_OFF, !wasOn);
    if (wasOn)
        SetFocus();  // a disabled list must not keep the keyboard
}

// The inset's position follows the chosen corner. Take top right, margin index 2 and size 30:
// margin is kMargins[2] = 4 and opposite = 100 − 30 − 4 = 66, so X = 66 and Y = 4. Cells other
// than the four corners leave both position rates as they were. Without a margin selection the
// stored index is kept, but the layout uses kMargins[kDefaultMarginIndex]. Without a size
// selection it uses kDefaultSize.
void CDlgSettingDevPIP::StoreToSettings()
{
    CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    info.bCaptureShowMouse = m_skin.IsChecked(IDC_PIP_MOUSE_ON);
    info.bCaptureKeepRatio = m_skin.IsChecked(IDC_PIP_RATIO_ON);
    info.bUsePIP = m_skin.IsChecked(IDC_PIP_USE_ON);

    // A list or button without a selection keeps the stored value: -1 would reach the capture
    // windows as a window index.
    const int mainView = m_cmbMainView.GetCurSel();
    if (mainView == 0 || mainView == 1)
        info.nPIPMain = mainView;
    else if (info.nPIPMain != 0 && info.nPIPMain != 1)
        info.nPIPMain = 0;
    if (m_btnPos.GetPos() >= 0)
        info.nPIPSubPos = m_btnPos.GetPos();
    const int marginIndex = m_cmbMargin.GetCurSel();
    if (marginIndex >= 0)
        info.nPIPMargin = marginIndex;

    const int margin = marginIndex >= 0 && marginIndex < static_cast<int>(std::size(kMargins))
                           ? kMargins[marginIndex]
                           : kMargins[kDefaultMarginIndex];
    const int sizeIndex = m_cmbSize.GetCurSel();
    const int size = sizeIndex >= 0 ? static_cast<int>(m_cmbSize.GetItemData(sizeIndex)) : kDefaultSize;
    const int opposite = 100 - size - margin;  // the inset against the far edges
    switch (info.nPIPSubPos) {
    case CELL_TOP_LEFT:
        info.nPIPSubXPosRate = margin;
        info.nPIPSubYPosRate = margin;
        break;
    case CELL_TOP_RIGHT:
        info.nPIPSubXPosRate = opposite;
        info.nPIPSubYPosRate = margin;
        break;
    case CELL_BOTTOM_LEFT:
        info.nPIPSubXPosRate = margin;
        info.nPIPSubYPosRate = opposite;
        break;
    case CELL_BOTTOM_RIGHT:
        info.nPIPSubXPosRate = opposite;
        info.nPIPSubYPosRate = opposite;
        break;
    default:
        break;
    }
    // The inset keeps the picture's proportions.
    info.nPIPSubWidthRate = size;
    info.nPIPSubHeightRate = size;
}

// Settings are stored first, so every later call reads the new values. The main window is always
// shown. The other window (1, unless the main is 1) is shown only when picture-in-picture is on.
// Cursor and ratio settings are then applied to both windows.
void CDlgSettingDevPIP::OnOK()
{
    StoreToSettings();
    const CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    ShowCaptureWindow(info.nPIPMain, TRUE);
    ShowCaptureWindow(info.nPIPMain != 1 ? 1 : 0, info.bUsePIP);
    UpdateCaptureWindowsPIP(info.bUsePIP);
    ApplyCaptureWindowsPIPRect();
    for (int window : {0, 1})
        SetCaptureShowMouse(window, info.bCaptureShowMouse);
    for (int window : {0, 1})
        SetCaptureKeepRatio(window, info.bCaptureKeepRatio);
    CDialog::OnOK();
}

void CDlgSettingDevPIP::OnCancel()
{
    CDialog::OnCancel();
}

void CDlgSettingDevPIP::OnOkCommand()
{
    OnOK();
}

void CDlgSettingDevPIP::OnCancelCommand()
{
    OnCancel();
}

// Enter and Escape close the page on key release, and the base handler still runs afterwards.
void CDlgSettingDevPIP::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_RETURN)
        OnOK();
    else if (nChar == VK_ESCAPE)
        OnCancel();
    CDialog::OnKeyUp(nChar, nRepCnt, nFlags);
}

// Default() runs the normal destroy handling before the skin is torn down.
void CDlgSettingDevPIP::OnDestroy()
{
    Default();
    m_skin.DestroySkin();
}
