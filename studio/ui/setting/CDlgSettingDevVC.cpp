/*
 * Shows ten picture properties of the open device, each as a slider row with a manual/automatic
 * switch, and sends every change to the device at once. A property's row is four skin controls
 * whose ids step by kRowStride from the brightness row. Its range, default, step and capability
 * flags come from the device's property array at the same index. Whether a row is manual is read
 * from the skin's manual button, not kept in a field. m_nAutoCount counts switches to automatic;
 * while it is above zero a repeating timer rereads every row, and each manual reading lowers it,
 * which stops the timer at zero.
 */
#include "CDlgSettingDevVC.h"

#include "LangManager.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "StudioMessages.h"
#include "ZCStudio_Dev.h"
#include "ZXConBase.h"
#include "ZXConSlider.h"
#include "ZXSkinMessages.h"
#include "resource.h"

namespace {

// The switch command of each property, in property order.
const UINT kAutoCommands[CDlgSettingDevVC::kProperties] = {
    CMD_VC_AUTO_BRIGHTNESS, CMD_VC_AUTO_CONTRAST,    CMD_VC_AUTO_HUE,          CMD_VC_AUTO_SATURATION,
    CMD_VC_AUTO_SHARPNESS,  CMD_VC_AUTO_GAMMA,       CMD_VC_AUTO_COLORENABLE,  CMD_VC_AUTO_WHITEBALANCE,
    CMD_VC_AUTO_BACKLIGHT,  CMD_VC_AUTO_GAIN};

// A row's four skin controls: slider, manual button (shown while manual), automatic button, and
// the static that marks a property the device lacks.
constexpr UINT kRowStride = 4;
// Row i's ids are the brightness row's plus 4 * i; row 2's slider, for example, is
// IDC_VC_BRIGHTNESS + 8. The resource ids must keep this layout.
UINT SliderId(int i) { return IDC_VC_BRIGHTNESS + kRowStride * i; }
UINT ManualId(int i) { return IDC_VC_BRIGHTNESS_MANUAL + kRowStride * i; }
UINT AutoId(int i) { return IDC_VC_BRIGHTNESS_AUTO + kRowStride * i; }
UINT NoneId(int i) { return IDC_VC_BRIGHTNESS_NONE + kRowStride * i; }

// The bit in a property's capability flags that allows the automatic mode. Without it, both switch
// buttons are disabled.
constexpr int kAutoCapability = 1;  // VideoProcAmp_Flags_Auto

}  // namespace

BEGIN_MESSAGE_MAP(CDlgSettingDevVC, CDialog)
    ON_COMMAND_RANGE(CMD_VC_AUTO_BRIGHTNESS, CMD_VC_AUTO_GAIN, OnAutoToggle)
    ON_REGISTERED_MESSAGE(WM_ZXCONSLIDER_POSCHANGE, OnSliderPosChange)
    ON_COMMAND(CMD_VC_DEFAULT, OnDefault)
    ON_COMMAND(CMD_VC_OK, OnOkCommand)
    ON_COMMAND(CMD_VC_CANCEL, OnCancelCommand)
    ON_WM_TIMER()
    ON_WM_KEYDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSettingDevVC::CDlgSettingDevVC(CWnd* pParent) : CDialog(IDD_SET_DEV_VC, pParent)
{
}

CDlgSettingDevVC::~CDlgSettingDevVC() = default;

BOOL CDlgSettingDevVC::OnInitDialog()
{
    const SkinPage& page = CSkinPageHost::Page(L"Dev_VC.xml");
    SetWindowPos(nullptr, 0, 0, page.width, page.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_DEV_VC);
    if (!m_skin.CreateSkin(this, page) || !m_skin.BindSkinControls(L"ZevaProcessSkin : %dms")) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    m_skin.ShowSkin();
    // With no open device, Range returns null for every index and the rows stay as the skin drew
    // them.
    m_pDev = GetStudioDev();
    InitProperties();
    return TRUE;
}

void CDlgSettingDevVC::InitProperties()
{
    // m_bReady stays FALSE while the rows are first filled, so the default and timer handlers do
    // nothing until every row has been read.
    m_bReady = FALSE;
    for (int i = 0; i < kProperties; ++i)
        RefreshProperty(i);
    m_bReady = TRUE;
}

const _SVideoSI* CDlgSettingDevVC::Range(int nIndex) const
{
    // Returns null for a closed device or an index outside the device's array, and every caller
    // skips the property then.
    if (!m_pDev || nIndex < 0 || nIndex >= m_pDev->GetVideoSIArray().GetSize())
        return nullptr;
    return &m_pDev->GetVideoSIArray()[nIndex];
}

BOOL CDlgSettingDevVC::IsManual(int nIndex) const
{
    ZXConBase* manual = m_skin.Control(ManualId(nIndex));
    // The row's mode is read back from whether its manual button is visible.
    return manual && manual->m_bShow;
}

void CDlgSettingDevVC::RefreshProperty(int nIndex)
{
    const _SVideoSI* range = Range(nIndex);
    if (!range)
        return;
    ZXConSlider* slider = m_skin.Slider(SliderId(nIndex));
    // An unsupported property gets a disabled slider, no switch buttons, and the (X) marker in its
    // static.
    if (!range->nSupported) {
        m_skin.Enable(SliderId(nIndex), FALSE);
        m_skin.ShowPair(ManualId(nIndex), AutoId(nIndex), FALSE);
        m_skin.EnablePair(ManualId(nIndex), AutoId(nIndex), FALSE);
        m_skin.Show(NoneId(nIndex), TRUE);
        m_skin.SetText(NoneId(nIndex), L"(X)");
        return;
    }
    long value = 0;
    BOOL manual = TRUE;
    m_pDev->GetProcAmp(nIndex, &value, &manual);
    m_skin.Enable(SliderId(nIndex), TRUE);
    if (slider) {
        slider->SetRange(range->nMin, range->nMax, TRUE);
        slider->SetPos(value, TRUE);
    }
    m_skin.Enable(SliderId(nIndex), manual);
    m_skin.SetChecked(ManualId(nIndex), AutoId(nIndex), manual);
    m_skin.EnablePair(ManualId(nIndex), AutoId(nIndex), (range->nCapsFlags & kAutoCapability) != 0);
    m_skin.Show(NoneId(nIndex), FALSE);
    m_skin.SetText(NoneId(nIndex), L"");
    // Each manual reading lowers the automatic count, never below 0. This is what ends the timer
    // after a switch to automatic, once a manual row is read.
    if (manual)
        CountAutoProperty(FALSE);
}

void CDlgSettingDevVC::OnAutoToggle(UINT nID)
{
    // Maps the command back to its row through the table. A command in the handled range but not
    // in the table leaves index -1 and is ignored.
    int index = -1;
    for (int i = 0; i < kProperties; ++i) {
        if (kAutoCommands[i] == nID)
            index = i;
    }
    if (index < 0 || !m_pDev)
        return;
    ZXConSlider* slider = m_skin.Slider(SliderId(index));
    const long value = slider ? slider->GetPos() : 0;
    const BOOL manualNow = IsManual(index);
    // A manual property becomes automatic; an automatic one becomes manual at the slider's value.
    m_pDev->SetProcAmp(index, value, !manualNow);
    m_skin.SetChecked(ManualId(index), AutoId(index), !manualNow);
    m_skin.Enable(SliderId(index), !manualNow);
    // A switch to automatic raises the count and starts the refresh timer; a switch to manual
    // lowers it.
    CountAutoProperty(manualNow);
}

void CDlgSettingDevVC::CountAutoProperty(BOOL bIncrease)
{
    if (bIncrease) {
        ::InterlockedIncrement(&m_nAutoCount);
    } else {
        // The compare-exchange loop lowers the count only from the value it last saw. It retries
        // if the count changed in between, so it never drops below zero.
        LONG count = m_nAutoCount;
        while (count > 0) {
            const LONG seen = ::InterlockedCompareExchange(&m_nAutoCount, count - 1, count);
            if (seen == count)
                break;
            count = seen;
        }
    }
    if (!m_hWnd)
        return;
    if (m_nAutoCount != 0)
        SetTimer(kRefreshTimer, kRefreshDelayMs, nullptr);
    else
        KillTimer(kRefreshTimer);
}

LRESULT CDlgSettingDevVC::OnSliderPosChange(WPARAM wParam, LPARAM lParam)
{
    // lParam carries the slider's control id. An id that belongs to no row leaves index -1, which
    // Range rejects.
    int index = -1;
    for (int i = 0; i < kProperties; ++i) {
        if (SliderId(i) == static_cast<UINT>(lParam))
            index = i;
    }
    const _SVideoSI* range = Range(index);
    if (!range)
        return 0;
    // wParam is the new position. It is rounded toward zero to a multiple of the step: 37 with
    // step 5 gives 35, and -7 gives -5.
    long value = static_cast<long>(wParam);
    // Steps are counted from 0, not from the minimum.
    if (range->nStep != 0)
        value -= value % range->nStep;
    if (ZXConSlider* slider = m_skin.Slider(SliderId(index)))
        slider->SetPos(value, TRUE);
    m_pDev->SetProcAmp(index, value, IsManual(index));
    return 0;
}

void CDlgSettingDevVC::ResetToDefaults()
{
    // Does nothing before InitProperties ends. Otherwise it sends each row's slider and the device
    // to the property's default, keeping the row's mode.
    if (!m_bReady)
        return;
    for (int i = 0; i < kProperties; ++i) {
        ZXConSlider* slider = m_skin.Slider(SliderId(i));
        const _SVideoSI* range = Range(i);
        if (!slider || !range)
            continue;
        slider->SetPos(range->nDefault, TRUE);
        m_pDev->SetProcAmp(i, range->nDefault, IsManual(i));
    }
}

void CDlgSettingDevVC::RefreshAll()
{
    if (!m_bReady)
        return;
    for (int i = 0; i < kProperties; ++i)
        RefreshProperty(i);
}

void CDlgSettingDevVC::OnDefault()
{
    ResetToDefaults();
}

void CDlgSettingDevVC::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kRefreshTimer)
        RefreshAll();
    else
        CDialog::OnTimer(nIDEvent);
}

// Escape becomes the page's cancel command. It is posted, so it runs after this key message is
// handled.
void CDlgSettingDevVC::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (nChar == VK_ESCAPE)
        PostMessage(WM_COMMAND, CMD_VC_CANCEL, 0);
    CDialog::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CDlgSettingDevVC::OnOkCommand()
{
    CDialog::OnOK();
}

void CDlgSettingDevVC::OnCancelCommand()
{
    CDialog::OnCancel();
}

void CDlgSettingDevVC::OnDestroy()
{
    // The refresh timer is stopped before the window goes, so no tick reaches a destroyed page.
    KillTimer(kRefreshTimer);
    Default();
    m_skin.DestroySkin();
}
