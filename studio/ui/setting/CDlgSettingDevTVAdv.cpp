/*
 * Runs the advanced TV tuner page. On init it sizes itself to the skin page, creates the skin,
 * gets the studio device, and fills four lists from the tuner's current state and the device's
 * input-type, country and mode tables. Each list change is sent to the device at once, so the OK
 * and cancel commands only close the page, and the cancel command restores no earlier tuner value.
 * A country the device rejects is reported, and the list goes back to the last accepted country
 * kept in m_nCountryIndex.
 */
#include "CDlgSettingDevTVAdv.h"

#include "LangManager.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "ZCStudio_Dev.h"
#include "resource.h"
#include "ui/MessageDlg.h"

// The tuner input and mode lists share their numbers with the settings dialog's TV channel edit
// and spin.
#define IDC_CMB_TVADV_TUNERINPUT IDC_EDT_TV_CHANNEL
#define IDC_CMB_TVADV_MODE IDC_SPN_TV_CHANNEL

BEGIN_MESSAGE_MAP(CDlgSettingDevTVAdv, CDialog)
    ON_CBN_SELCHANGE(IDC_CMB_TVADV_INPUTTYPE, OnInputTypeChange)
    ON_CBN_SELCHANGE(IDC_CMB_TVADV_COUNTRY, OnCountryChange)
    ON_CBN_SELCHANGE(IDC_CMB_TVADV_TUNERINPUT, OnTunerInputChange)
    ON_CBN_SELCHANGE(IDC_CMB_TVADV_MODE, OnModeChange)
    ON_COMMAND(CMD_TVADV_OK, OnOkCommand)
    ON_COMMAND(CMD_TVADV_CANCEL, OnCancelCommand)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSettingDevTVAdv::CDlgSettingDevTVAdv(CWnd* pParent) : CDialog(IDD_SET_DEV_TV_ADV, pParent)
{
}

CDlgSettingDevTVAdv::~CDlgSettingDevTVAdv() = default;

void CDlgSettingDevTVAdv::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CMB_TVADV_INPUTTYPE, m_cmbInputType);
    DDX_Control(pDX, IDC_CMB_TVADV_COUNTRY, m_cmbCountry);
    DDX_Control(pDX, IDC_CMB_TVADV_TUNERINPUT, m_cmbTunerInput);
    DDX_Control(pDX, IDC_CMB_TVADV_MODE, m_cmbMode);
}

BOOL CDlgSettingDevTVAdv::OnInitDialog()
{
    // The window is sized to the page before CDialog::OnInitDialog runs, keeping its position and
    // z-order.
    const SkinPage& page = CSkinPageHost::Page(L"Dev_TV_ADV.xml");
    SetWindowPos(nullptr, 0, 0, page.width, page.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_DEV_TV_ADV);
    if (!m_skin.CreateSkin(this, page) || !m_skin.BindSkinControls(L"ZevaProcessSkin : %dms")) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    m_skin.ShowSkin();
    // m_pDev may be null. LoadToControls then leaves the four lists empty but visible, and every
    // change handler does nothing.
    m_pDev = GetStudioDev();
    LoadToControls();
    return TRUE;
}

void CDlgSettingDevTVAdv::LoadToControls()
{
    for (CComboBox* combo : {&m_cmbInputType, &m_cmbCountry, &m_cmbTunerInput, &m_cmbMode}) {
        combo->ResetContent();
        combo->ShowWindow(SW_SHOWNA);
    }
    if (!m_pDev)
        return;

    // If a getter fails, the page falls back to input type 0, country 1, connection 0 and mode 0.
    int inputType = 0;
    if (!m_pDev->GetTunerInputType(&inputType))
        inputType = 0;
    const CTVInputTypeArray& types = m_pDev->GetTVExInputTypeArray();
    // Rows are added in table order, so a list row is also the index into the device table the
    // change handlers read.
    for (INT_PTR i = 0; i < types.GetSize(); ++i) {
        const int index = m_cmbInputType.AddString(types[i].sName);
        if (types[i].nValue == inputType)
            m_cmbInputType.SetCurSel(index);
    }

    long country = 1;
    if (!m_pDev->GetTunerCountry(&country))
        country = 1;
    const CTVCountryArray& countries = m_pDev->GetTVExCountryArray();
    for (INT_PTR i = 0; i < countries.GetSize(); ++i) {
        CString text;
        text.Format(L"%s [%s]", countries[i].sName.GetString(), countries[i].sStandard.GetString());
        const int index = m_cmbCountry.AddString(text);
        // Countries may share a code (Canada and the USA): the first one stands for it.
        if (countries[i].nCode == country && m_nCountryIndex < 0) {
            m_cmbCountry.SetCurSel(index);
            m_nCountryIndex = index;
        }
    }

    long connect = 0;
    if (!m_pDev->GetTunerConnectInput(&connect))
        connect = 0;
    const long inputs = m_pDev->GetTunerInputCount();
    // Entries read 1 to inputs, while the selection uses the zero-based connection index.
    // OnTunerInputChange sends the row index back, so row 0 means input 1.
    for (long i = 1; i <= inputs; ++i) {
        CString text;
        text.Format(L"%d", static_cast<int>(i));
        m_cmbTunerInput.AddString(text);
    }
    m_cmbTunerInput.SetCurSel(static_cast<int>(connect));

    int mode = 0;
    if (!m_pDev->GetTunerMode(&mode))
        mode = 0;
    const CTVModeArray& modes = m_pDev->GetTVExModeArray();
    for (INT_PTR i = 0; i < modes.GetSize(); ++i) {
        const int index = m_cmbMode.AddString(modes[i].sName);
        if (modes[i].nMode == mode)
            m_cmbMode.SetCurSel(index);
    }
}

// The row is checked against the table size before its value is sent to the device.
void CDlgSettingDevTVAdv::OnInputTypeChange()
{
    const int selected = m_cmbInputType.GetCurSel();
    if (selected < 0 || !m_pDev || selected >= m_pDev->GetTVExInputTypeArray().GetSize())
        return;
    m_pDev->SetTunerInputType(m_pDev->GetTVExInputTypeArray()[selected].nValue);
}

void CDlgSettingDevTVAdv::OnCountryChange()
{
    if (m_cmbCountry.GetCurSel() >= 0)
        SetCountry();
}

// m_nCountryIndex is updated only when the device accepts the code. On failure the message is
// shown and the list returns to the previous country.
void CDlgSettingDevTVAdv::SetCountry()
{
    const int selected = m_cmbCountry.GetCurSel();
    if (selected < 0 || !m_pDev || selected >= m_pDev->GetTVExCountryArray().GetSize())
        return;
    if (m_pDev->SetTunerCountry(m_pDev->GetTVExCountryArray()[selected].nCode)) {
        m_nCountryIndex = selected;
        return;
    }
    ShowMessageDlg(m_hWnd, g_LangManager.GetText(L"TEXT_ERROR_TVADV_SET_COUNTRY"),
                   g_LangManager.GetText(L"TEXT_APP_NAME"));
    m_cmbCountry.SetCurSel(m_nCountryIndex);
}

// The row index goes straight to the device as the zero-based connection input.
void CDlgSettingDevTVAdv::OnTunerInputChange()
{
    const int selected = m_cmbTunerInput.GetCurSel();
    if (selected >= 0 && m_pDev)
        m_pDev->SetTunerConnectInput(selected);
}

// The row is checked against the mode table before the mode is sent to the device.
void CDlgSettingDevTVAdv::OnModeChange()
{
    const int selected = m_cmbMode.GetCurSel();
    if (selected < 0 || !m_pDev || selected >= m_pDev->GetTVExModeArray().GetSize())
        return;
    m_pDev->SetTunerMode(m_pDev->GetTVExModeArray()[selected].nMode);
}

void CDlgSettingDevTVAdv::OnOkCommand()
{
    CDialog::OnOK();
}

void CDlgSettingDevTVAdv::OnCancelCommand()
{
    CDialog::OnCancel();
}

void CDlgSettingDevTVAdv::OnDestroy()
{
    Default();
    m_skin.DestroySkin();
}
