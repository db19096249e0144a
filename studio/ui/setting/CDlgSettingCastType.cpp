// The cast type part of the settings window's source pane: the preset list, its two summaries, the
// working record the member edits and the custom record that remembers values matching no preset.
#include "CDlgSetting.h"

#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "ZXConBase.h"
#include "resource.h"

namespace {

// One row per preset, with fields in the order CopyPreset writes them. The key is the language
// text shown in the preset list.
struct CastTypePreset {
    const wchar_t* key;
    int width, height, rate, scale, codec, videoBps, channels, sampleRate, audioQuality;
};

const CastTypePreset kPresets[] = {
    {L"TEXT_CAST_TYPEPRESET_HIGH", 1024, 768, 30000, 1000, kFourCC_H264, 500000, 2, 44100, 4},
    {L"TEXT_CAST_TYPEPRESET_NORMAL", 400, 300, 24000, 1000, kFourCC_XVID, 400000, 2, 24000, 0},
    {L"TEXT_CAST_TYPEPRESET_LOW", 320, 240, 24000, 1000, kFourCC_XVID, 300000, 2, 24000, 0},
};
// kNormalRow is selected when no preset is stored (nPreset < 0). kCustomItem is one past the last
// preset (3) and is the row of the custom entry.
constexpr int kNormalRow = 1;
constexpr int kCustomItem = static_cast<int>(std::size(kPresets));

// Labels indexed by nAudioQual.
const wchar_t* const kQualityLabels[] = {L"64 Kbps",  L"80 Kbps",  L"96 Kbps", L"112 Kbps",
                                         L"128 Kbps", L"160 Kbps", L"192 Kbps"};

// The nine values a cast type is made of.
void CopyCastType(CZCSCastInfo& to, const CZCSCastInfo& from)
{
    to.nVideoSizeW = from.nVideoSizeW;
    to.nVideoSizeH = from.nVideoSizeH;
    to.nVideoFrameRate = from.nVideoFrameRate;
    to.nVideoFrameScale = from.nVideoFrameScale;
    to.nVideoCodec = from.nVideoCodec;
    to.nVideoBps = from.nVideoBps;
    to.nAudioChannels = from.nAudioChannels;
    to.nAudioSRate = from.nAudioSRate;
    to.nAudioQual = from.nAudioQual;
}

void CopyPreset(CZCSCastInfo& to, const CastTypePreset& p)
{
    to.nVideoSizeW = p.width;
    to.nVideoSizeH = p.height;
    to.nVideoFrameRate = p.rate;
    to.nVideoFrameScale = p.scale;
    to.nVideoCodec = p.codec;
    to.nVideoBps = p.videoBps;
    to.nAudioChannels = p.channels;
    to.nAudioSRate = p.sampleRate;
    to.nAudioQual = p.audioQuality;
}

// All nine values must be equal. Deinterlacing is not compared, so it never decides the preset.
bool Matches(const CZCSCastInfo& info, const CastTypePreset& p)
{
    return info.nVideoSizeW == p.width && info.nVideoSizeH == p.height && info.nVideoFrameRate == p.rate &&
           info.nVideoFrameScale == p.scale && info.nVideoCodec == p.codec && info.nVideoBps == p.videoBps &&
           info.nAudioChannels == p.channels && info.nAudioSRate == p.sampleRate &&
           info.nAudioQual == p.audioQuality;
}

}  // namespace

// The work and custom records both start as copies of the global CastInfo, so the custom entry at
// first holds the stored values.
void CDlgSetting::LoadCastTypeControls()
{
    if (m_cmbPreset.m_hWnd) {
        m_cmbPreset.ResetContent();
        for (const CastTypePreset& preset : kPresets)
            m_cmbPreset.AddString(g_LangManager.GetText(preset.key));
        if (g_GlobalSetting.CastInfo.nPreset < 0)
            m_cmbPreset.SetCurSel(kNormalRow);
    }
    m_castTypeWork = g_GlobalSetting.CastInfo;
    m_castTypeCustom = g_GlobalSetting.CastInfo;
    m_pDlgDevType->SetSetting(m_castTypeWork);
}

// nPreset is the list row: kCustomItem (3) for custom, and −1 when there is no window or no
// selection.
void CDlgSetting::StoreCastType()
{
    CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    CopyCastType(info, m_castTypeWork);
    info.bActiveDeinterlace = m_castTypeWork.bActiveDeinterlace;
    info.nPreset = m_cmbPreset.m_hWnd ? m_cmbPreset.GetCurSel() : -1;
}

// Rows outside the presets, including the custom row, are ignored.
void CDlgSetting::ApplyPreset(int nRow)
{
    if (nRow < 0 || nRow >= kCustomItem)
        return;
    CopyPreset(m_castTypeWork, kPresets[nRow]);
    m_pDlgDevType->SetSetting(m_castTypeWork);
}

// The custom record is copied back into the work record, and the device type dialog is given the
// custom values.
void CDlgSetting::ApplyCustomCastType()
{
    CopyCastType(m_castTypeWork, m_castTypeCustom);
    m_pDlgDevType->SetSetting(m_castTypeCustom);
}

// The first preset equal to the work record selects its row. Otherwise the custom entry is
// appended once (the count check stops a second copy) and selected. Only bRemember lets the work
// values replace the custom record: OnPresetChange passes FALSE and OnCastTypeConfig passes TRUE.
void CDlgSetting::UpdateCastType(BOOL bRemember)
{
    for (int row = 0; row < kCustomItem; ++row) {
        if (Matches(m_castTypeWork, kPresets[row])) {
            if (m_cmbPreset.m_hWnd)
                m_cmbPreset.SetCurSel(row);
            DrawCastTypeSummaries(m_castTypeWork);
            return;
        }
    }
    if (bRemember)
        m_castTypeCustom = m_castTypeWork;
    if (m_cmbPreset.m_hWnd) {
        if (m_cmbPreset.GetCount() == kCustomItem)
            m_cmbPreset.AddString(g_LangManager.GetText(L"TEXT_CAST_TYPEPRESET_CUSTOM"));
        m_cmbPreset.SetCurSel(kCustomItem);
    }
    DrawCastTypeSummaries(m_castTypeCustom);
}

// The first preset gives "1024X768, 500Kbps, 30fps", since 500000 / 1000 is 500 and 30000 / 1000
// is 30. A zero frame scale shows 0 fps instead of dividing by zero.
void CDlgSetting::DrawCastTypeSummaries(const CZCSCastInfoSetting& info)
{
    CString video;
    video.Format(L"%dX%d, %dKbps, %dfps", info.nVideoSizeW, info.nVideoSizeH, info.nVideoBps / 1000,
                 info.nVideoFrameScale ? info.nVideoFrameRate / info.nVideoFrameScale : 0);
    m_skin.SetText(IDC_SET_TYPE_VIDEO_INFO, video);

    const CString channels = AudioChannelText(info.nAudioChannels);
    // The registry keeps any quality index: one outside the labels shows none.
    const bool known = info.nAudioQual >= 0 && info.nAudioQual < static_cast<int>(std::size(kQualityLabels));
    CString audio;
    audio.Format(L"%dHz, %s, %s", info.nAudioSRate, channels.GetString(), known ? kQualityLabels[info.nAudioQual] : L"");
    m_skin.SetText(IDC_SET_TYPE_AUDIO_INFO, audio);
}

// A preset row loads that preset, and the custom row restores the custom record. Matching then
// runs without remembering, so selecting a row never changes the custom record.
void CDlgSetting::OnPresetChange()
{
    const int index = m_cmbPreset.GetCurSel();
    if (index >= 0 && index < kCustomItem)
        ApplyPreset(index);
    else if (index == kCustomItem)
        ApplyCustomCastType();
    UpdateCastType(FALSE);
}

// Only IDOK takes the dialog's values. They then become the custom record if they match no preset.
void CDlgSetting::OnCastTypeConfig()
{
    if (m_pDlgDevType->DoModal() != IDOK)
        return;
    m_castTypeWork = m_pDlgDevType->GetSetting();
    UpdateCastType(TRUE);
}
