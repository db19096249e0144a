/*
 * Lets the user pick the cast's picture size, frame rate, video bit rate, sample rate, channels
 * and audio quality from fixed lists, set the codec with a two-button switch, and write the picks
 * back on OK. kLists gives each list's combo, items and default item. RecordValues points, in the
 * same order, at the record fields each list reads and writes, so LoadToControls and OnOK pair the
 * two arrays by one index. The record comes in through SetSetting before DoModal. OK copies the
 * picks into it and into the global cast settings; Cancel writes nothing.
 */
#include "CDlgSettingDevType.h"

#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "resource.h"

namespace {

// One list item: its text and up to two values (width and height, rate and scale, or one value).
struct TypeItem {
    const wchar_t* text;
    // The value for the record's first field. For audio quality it is the item's position (0 to
    // 6), not the bit rate its text shows.
    int first;
    // The second field's value, or 0 where the list sets one value. Frame rates hold rate over
    // scale, so 25000 and 1000 mean 25 frames a second.
    int second;
};

struct TypeList {
    UINT id;
    const TypeItem* items;
    size_t count;
    // Index of the item whose text is wrapped in the localized default format. Resolutions use 2,
    // so 400 x 300 is marked as the default.
    size_t defaultItem;
};

const TypeItem kResolutions[] = {
    {L"320 x 240", 320, 240},  {L"352 x 288", 352, 288}, {L"400 x 300", 400, 300},
    {L"480 x 360", 480, 360},  {L"512 x 384", 512, 384}, {L"576 x 432", 576, 432},
    {L"640 x 480", 640, 480},  {L"720 x 540", 720, 540}, {L"800 x 600", 800, 600},
    {L"1024 x 768", 1024, 768},
};
const TypeItem kFrameRates[] = {
    {L"15.000 Fps", 15000, 1000}, {L"20.000 Fps", 20000, 1000}, {L"24.000 Fps", 24000, 1000},
    {L"25.000 Fps", 25000, 1000}, {L"30.000 Fps", 30000, 1000},
};
const TypeItem kVideoBps[] = {
    {L"200 Kbps", 200000, 0}, {L"300 Kbps", 300000, 0}, {L"400 Kbps", 400000, 0},
    {L"500 Kbps", 500000, 0}, {L"700 Kbps", 700000, 0}, {L"1000 Kbps", 1000000, 0},
};
const TypeItem kSampleRates[] = {
    {L"22050 Hz", 22050, 0}, {L"24000 Hz", 24000, 0}, {L"32000 Hz", 32000, 0},
    {L"44100 Hz", 44100, 0}, {L"48000 Hz", 48000, 0},
};
const TypeItem kChannels[] = {{L"Mono", 1, 0}, {L"Stereo", 2, 0}};
const TypeItem kAudioQualities[] = {
    {L"64 Kbps", 0, 0},  {L"80 Kbps", 1, 0},  {L"96 Kbps", 2, 0},  {L"112 Kbps", 3, 0},
    {L"128 Kbps", 4, 0}, {L"160 Kbps", 5, 0}, {L"192 Kbps", 6, 0},
};

// The order here must match RecordValues: entry l of both arrays describes the same list.
const TypeList kLists[] = {
    {IDC_CMB_TYPE_RESOLUTION, kResolutions, std::size(kResolutions), 2},
    {IDC_CMB_TYPE_FRAMERATE, kFrameRates, std::size(kFrameRates), 2},
    {IDC_CMB_TYPE_BITRATE, kVideoBps, std::size(kVideoBps), 2},
    {IDC_CMB_TYPE_SAMPLERATE, kSampleRates, std::size(kSampleRates), 1},
    {IDC_CMB_TYPE_CHANNELS, kChannels, std::size(kChannels), 1},
    {IDC_CMB_TYPE_AUDIOQUALITY, kAudioQualities, std::size(kAudioQualities), 0},
};

// The record's values a list shows, in the order of kLists; the second is 0 for one-value lists.
struct ValueRef {
    int* first;
    int* second;
};

// Fills refs with pointers into info, so writing through them changes the record itself. info must
// outlive refs.
void RecordValues(CZCSCastInfo& info, ValueRef (&refs)[std::size(kLists)])
{
    refs[0] = {&info.nVideoSizeW, &info.nVideoSizeH};
    refs[1] = {&info.nVideoFrameRate, &info.nVideoFrameScale};
    refs[2] = {&info.nVideoBps, nullptr};
    refs[3] = {&info.nAudioSRate, nullptr};
    refs[4] = {&info.nAudioChannels, nullptr};
    refs[5] = {&info.nAudioQual, nullptr};
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgSettingDevType, CDialog)
    ON_COMMAND(CMD_TYPE_H264_ON, OnCompressionToggle)
    ON_COMMAND(CMD_TYPE_H264_OFF, OnCompressionToggle)
    ON_COMMAND(CMD_TYPE_OK, OnOkCommand)
    ON_COMMAND(CMD_TYPE_CANCEL, OnCancelCommand)
    ON_COMMAND(CMD_SETTING_CLOSE, OnCancelCommand)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSettingDevType::CDlgSettingDevType(CWnd* pParent) : CDialog(IDD_SET_DEV_TYPE, pParent)
{
}

CDlgSettingDevType::~CDlgSettingDevType() = default;

void CDlgSettingDevType::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CMB_TYPE_RESOLUTION, m_cmbResolution);
    DDX_Control(pDX, IDC_CMB_TYPE_FRAMERATE, m_cmbFrameRate);
    DDX_Control(pDX, IDC_CMB_TYPE_BITRATE, m_cmbVideoBps);
    DDX_Control(pDX, IDC_CMB_TYPE_SAMPLERATE, m_cmbSampleRate);
    DDX_Control(pDX, IDC_CMB_TYPE_CHANNELS, m_cmbChannels);
    DDX_Control(pDX, IDC_CMB_TYPE_AUDIOQUALITY, m_cmbAudioQuality);
}

BOOL CDlgSettingDevType::CreateSkin()
{
    if (!m_skin.CreateSkin(this, CSkinPageHost::Page(L"Dev_Type.xml")))
        return FALSE;
    if (!BindSkinControls())
        return FALSE;
    m_skin.ShowSkin();
    return TRUE;
}

BOOL CDlgSettingDevType::BindSkinControls()
{
    return m_skin.BindSkinControls(L"ZevaProcessSkin : %dms");
}

void CDlgSettingDevType::DestroySkin()
{
    m_skin.DestroySkin();
}

BOOL CDlgSettingDevType::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_DEV_TYPE);
    // A page whose skin cannot be built closes as cancelled, so nothing is written.
    if (!CreateSkin()) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    LoadToControls();
    // The combos are shown only once filled, and without being activated.
    for (const TypeList& list : kLists) {
        if (CWnd* combo = GetDlgItem(list.id))
            combo->ShowWindow(SW_SHOWNA);
    }
    m_skin.SetText(IDC_TYPE_TITLE, g_LangManager.GetText(L"TEXT_DLG_SET_DEV_TYPE"));
    return TRUE;
}

void CDlgSettingDevType::LoadToControls()
{
    ValueRef refs[std::size(kLists)];
    RecordValues(m_setting, refs);
    const CString defaultFormat = g_LangManager.GetText(L"TEXT_CAST_TYPECONFIG_DEFAULT");
    for (size_t l = 0; l < std::size(kLists); ++l) {
        const TypeList& list = kLists[l];
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(list.id));
        if (!combo)
            continue;
        combo->ResetContent();
        for (size_t i = 0; i < list.count; ++i) {
            const TypeItem& item = list.items[i];
            const int index = combo->AddString(i == list.defaultItem ? FormatLangText(defaultFormat, item.text)
                                                                     : CString(item.text));
            // An item is selected only when both values match (the second only where the list has
            // one). A stored value on no list, such as 1280 x 720, leaves the combo with no
            // selection after ResetContent.
            if (item.first == *refs[l].first && (!refs[l].second || item.second == *refs[l].second))
                combo->SetCurSel(index);
        }
    }
    // A codec other than these two leaves the switch as the skin drew it. OnOK will then store
    // H264 or XVID in its place.
    if (m_setting.nVideoCodec == kFourCC_H264)
        m_skin.SetChecked(IDC_TYPE_H264_ON, IDC_TYPE_H264_OFF, TRUE);
    else if (m_setting.nVideoCodec == kFourCC_XVID)
        m_skin.SetChecked(IDC_TYPE_H264_ON, IDC_TYPE_H264_OFF, FALSE);
}

void CDlgSettingDevType::OnCompressionToggle()
{
    // Both the ON and OFF commands land here and flip the pair from the ON button's current state.
    m_skin.SetChecked(IDC_TYPE_H264_ON, IDC_TYPE_H264_OFF, !m_skin.IsChecked(IDC_TYPE_H264_ON));
}

void CDlgSettingDevType::OnOK()
{
    ValueRef refs[std::size(kLists)];
    RecordValues(m_setting, refs);
    for (size_t l = 0; l < std::size(kLists); ++l) {
        const TypeList& list = kLists[l];
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(list.id));
        const int selected = combo ? combo->GetCurSel() : CB_ERR;
        // A list with no selection, or with no control, keeps the record's value. The 1280 x 720
        // of the LoadToControls example survives OK unchanged.
        if (selected < 0 || static_cast<size_t>(selected) >= list.count)
            continue;
        *refs[l].first = list.items[selected].first;
        if (refs[l].second)
            *refs[l].second = list.items[selected].second;
    }
    // Whatever the codec was before, OK leaves it as H264 or XVID, chosen by the ON button.
    m_setting.nVideoCodec = m_skin.IsChecked(IDC_TYPE_H264_ON) ? kFourCC_H264 : kFourCC_XVID;

    // Only these nine fields are copied into the global cast settings; any other field there keeps
    // its value.
    CZCSCastInfoSetting& target = g_GlobalSetting.CastInfo;
    target.nVideoSizeW = m_setting.nVideoSizeW;
    target.nVideoSizeH = m_setting.nVideoSizeH;
    target.nVideoFrameRate = m_setting.nVideoFrameRate;
    target.nVideoFrameScale = m_setting.nVideoFrameScale;
    target.nVideoBps = m_setting.nVideoBps;
    target.nVideoCodec = m_setting.nVideoCodec;
    target.nAudioSRate = m_setting.nAudioSRate;
    target.nAudioChannels = m_setting.nAudioChannels;
    target.nAudioQual = m_setting.nAudioQual;
    CDialog::OnOK();
}

// Cancel writes neither the record nor the global settings, so GetSetting returns what SetSetting
// gave.
void CDlgSettingDevType::OnCancel()
{
    CDialog::OnCancel();
}

void CDlgSettingDevType::OnOkCommand()
{
    OnOK();
}

void CDlgSettingDevType::OnCancelCommand()
{
    OnCancel();
}

void CDlgSettingDevType::OnDestroy()
{
    Default();
    DestroySkin();
}
