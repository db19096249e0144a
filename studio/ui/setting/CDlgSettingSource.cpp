// The settings window's source pane: the device lists, the first source of the source list, the
// engine's device part kept on the chosen device, TV tuning, the audio choices and the live volume.
#include "CDlgSetting.h"

#include "CDlgSettingDevPIP.h"
#include "CDlgSettingDevTVAdv.h"
#include "CDlgSettingDevVC.h"
#include "DShowHelpers.h"
#include "DebugTrace.h"
#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "ShellOpen.h"
#include "SkinBindings.h"
#include "ZCStudio_Dev.h"
#include "ZOlePropertySheet.h"
#include "ZXConSlider.h"
#include "ZevCastSource.h"
#include "resource.h"
#include "ui/Win32Ui.h"

#include <dshow.h>

#include <algorithm>

namespace {

// The video list entry every live source of a cast description stands for.
constexpr const wchar_t* kLiveToken = L"TAVREX LIVE";
// The tuner gives no range: the spin's bounds are reversed on purpose, so that a typed channel is
// first raised to 10000 and then lowered to 1.
constexpr int kNoRangeLower = 10000;
constexpr int kNoRangeUpper = 1;
// The version code from which the system's mixer is "sndvol.exe".
constexpr int kNewMixerOSCode = 13;

// Does nothing for a control that has no window, so callers need not check each one.
void EnableNative(CWnd& wnd, BOOL bEnable)
{
    if (wnd.m_hWnd)
        wnd.EnableWindow(bEnable);
}

// Uses the same guard; SW_SHOWNA shows the control without activating it.
void ShowNative(CWnd& wnd, BOOL bShow)
{
    if (wnd.m_hWnd)
        wnd.ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
}

// Returns null when the source list is empty or its first entry is null; the pane works on this
// first source only.
CZevCastSource* FirstSource()
{
    CSourceInfoArray& list = g_GlobalSetting.SrcList;
    return list.GetSize() > 0 && list[0] ? list[0]->pSource : nullptr;
}

// An index out of range, or a combo without a window, yields an empty string.
CString ComboText(CComboBox& combo, int nIndex)
{
    CString text;
    if (combo.m_hWnd && nIndex >= 0 && nIndex < combo.GetCount())
        combo.GetLBText(nIndex, text);
    return text;
}

// Adds one combo item and one list entry per device of the category. Without a readable friendly
// name a device is skipped (bSkipUnnamed) or listed with an empty item; without a display name it
// gets an empty entry, so that items and entries stay parallel.
void AddDevices(REFCLSID category, CComboBox& combo, CStringArray& entries, bool bSkipUnnamed)
{
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&devEnum))))
        return;
    IEnumMoniker* monikers = nullptr;
    // CreateClassEnumerator returns S_FALSE with no enumerator for an empty category, hence the
    // test for S_OK rather than SUCCEEDED.
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            CString friendly;
            bool named = false;
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                VARIANT value;
                VariantInit(&value);
                // Only a string value counts as a name; the variant is cleared in either case.
                if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
                    friendly = value.bstrVal;
                    named = true;
                }
                VariantClear(&value);
                bag->Release();
            }
            if (named || !bSkipUnnamed) {
                CString display;
                IBindCtx* bind = nullptr;
                // The display name is read through a bind context; when that fails the entry stays
                // empty but the item is still added.
                if (SUCCEEDED(::CreateBindCtx(0, &bind))) {
                    LPOLESTR name = nullptr;
                    if (SUCCEEDED(moniker->GetDisplayName(bind, nullptr, &name)) && name) {
                        display = name;
                        ::CoTaskMemFree(name);
                    }
                    bind->Release();
                }
                // Item and entry are added together, so a combo index is also the array index used
                // by every change handler.
                combo.AddString(friendly);
                entries.Add(display);
            }
            moniker->Release();
        }
    }
    if (monikers)
        monikers->Release();
    devEnum->Release();
}

// Selects the item that begins with the text; false (nothing changed) when there is none.
bool SelectByPrefix(CComboBox& combo, const CString& text)
{
    if (!combo.m_hWnd)
        return false;
    // FindString from -1 searches the whole list for a case-insensitive prefix match; for example,
    // "USB" selects "USB Audio Device".
    const int index = combo.FindString(-1, text);
    if (index < 0)
        return false;
    combo.SetCurSel(index);
    return true;
}

// Selects the device by its friendly name, or the first item, whose names then replace the given.
void SelectAudio(CComboBox& combo, const CStringArray& entries, CString& sDisplay, CString& sFriendly)
{
    // When the friendly name is found, the stored names are kept as they are.
    if (!combo.m_hWnd || (!sFriendly.IsEmpty() && SelectByPrefix(combo, sFriendly)))
        return;
    // Falls back to the first item and writes its names back into the source; with an empty combo
    // both names become empty.
    combo.SetCurSel(0);
    sDisplay = entries.GetSize() > 0 ? entries[0] : CString();
    sFriendly = ComboText(combo, 0);
}

}  // namespace

CString CDlgSetting::VolumeMixerPath(int nOSCode)
{
    wchar_t folder[MAX_PATH] = L"";
    ::GetSystemDirectoryW(folder, MAX_PATH);
    // For example, code 13 or above gives "sndvol.exe" in the system folder, and 12 gives
    // "sndvol32.exe".
    return CString(folder) + (nOSCode >= kNewMixerOSCode ? L"\\sndvol.exe" : L"\\sndvol32.exe");
}

void CDlgSetting::FillDeviceLists()
{
    // Combos and their parallel arrays are emptied together so their indices keep matching.
    for (CComboBox* combo : {&m_cmbVideoDev, &m_cmbAudioDev, &m_cmbLiveAudioOut}) {
        if (combo->m_hWnd)
            combo->ResetContent();
    }
    m_arVideoMonikers.RemoveAll();
    m_arAudioInMonikers.RemoveAll();
    m_arAudioOutMonikers.RemoveAll();
    // Without all three windows the lists stay empty.
    if (!m_cmbVideoDev.m_hWnd || !m_cmbAudioDev.m_hWnd || !m_cmbLiveAudioOut.m_hWnd)
        return;

    if (!m_bCleanSource) {
        // Item 0 is screen capture, and ComputeSourceKind reads index 0 as the screen kind (or the
        // clean kind in clean-source mode).
        m_cmbVideoDev.AddString(g_LangManager.GetText(L"TEXT_CAST_DEV_VIDEO_CAPTURE"));
        m_arVideoMonikers.Add(CZevCastDevice::kScreenCaptureName);
        AddDevices(CLSID_VideoInputDeviceCategory, m_cmbVideoDev, m_arVideoMonikers, true);
    } else {
        // In clean-source mode there is one video item per source list entry, each standing for
        // the live token, and the combo is disabled.
        const CSourceInfoArray& list = g_GlobalSetting.SrcList;
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            const CZevCastSource* source = list[i] ? list[i]->pSource : nullptr;
            const CString title = source ? source->sTitle : CString();
            m_cmbVideoDev.AddString(title.IsEmpty() ? CString(L"Clean Source") : title);
            m_arVideoMonikers.Add(kLiveToken);
        }
        m_cmbVideoDev.EnableWindow(FALSE);
        if (ZXConSlider* slider = m_skin.Slider(IDC_SET_LIVE_VOLUME)) {
            slider->SetRange(0, 100, TRUE);
            slider->SetPos(g_GlobalSetting.nAudioOutVolume, TRUE);
        }
    }
    if (m_cmbVideoDev.GetCount() > 0)
        m_cmbVideoDev.SetCurSel(0);

    AddDevices(CLSID_AudioInputDeviceCategory, m_cmbAudioDev, m_arAudioInMonikers, false);
    // SetCurSel(0) on an empty combo leaves nothing selected.
    m_cmbAudioDev.SetCurSel(0);
    AddDevices(CLSID_AudioRendererCategory, m_cmbLiveAudioOut, m_arAudioOutMonikers, false);
    m_cmbLiveAudioOut.SetCurSel(0);
}

void CDlgSetting::LoadSourceControls()
{
    // The lists are filled before LoadSourceDevices selects in them; the audio display name it
    // returns decides whether the audio config button is offered.
    FillDeviceLists();
    CString checkName;
    LoadSourceDevices(checkName);
    LoadCastTypeControls();
    m_bAudioBindable = CanBindDevice(checkName);
    if (ZXConSlider* slider = m_skin.Slider(IDC_SET_LIVE_VOLUME)) {
        slider->SetRange(0, 100, TRUE);
        slider->SetPos(g_GlobalSetting.nAudioOutVolume, TRUE);
    }
    UpdateCastType(FALSE);
    ShowSourceInfo();
}

void CDlgSetting::LoadSourceDevices(CString& sCheckName)
{
    CZevCastSource* source = FirstSource();
    // A live source keeps its own audio choices and input-audio flag, and the combos and the
    // on/off pair are set from them.
    if (CZevCastLive* live = AsLiveSource(source)) {
        if (!m_bCleanSource)
            SelectByPrefix(m_cmbVideoDev, g_LangManager.GetText(L"TEXT_CAST_DEV_VIDEO_LIVE"));
        m_bLiveUseInputAudio = live->bUseInputAudio;
        m_skin.SetChecked(IDC_SET_LIVE_AUDIO_ON, IDC_SET_LIVE_AUDIO_OFF, m_bLiveUseInputAudio);
        EnableNative(m_cmbAudioDev, m_bLiveUseInputAudio);
        m_skin.Enable(IDC_SET_AUDIO_CONFIG, m_bLiveUseInputAudio);
        SelectAudio(m_cmbAudioDev, m_arAudioInMonikers, live->sInputAudioDisplayName, live->sInputAudioFriendlyName);
        SelectAudio(m_cmbLiveAudioOut, m_arAudioOutMonikers, live->sOutputAudioDisplayName,
                    live->sOutputAudioFriendlyName);
        // The name is taken after SelectAudio, which may have replaced it with the first device's
        // name.
        sCheckName = live->sInputAudioDisplayName;
    } else if (CZevCastDevice* device = AsDeviceSource(source)) {
        // An empty friendly name would match the first item by prefix: it names no device.
        if (device->sFriendlyName[0].IsEmpty() || !SelectByPrefix(m_cmbVideoDev, device->sFriendlyName[0])) {
            m_cmbVideoDev.SetCurSel(0);
            // The source is rewritten to screen capture so that its stored names match the
            // selected item 0.
            device->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
            device->sFriendlyName[0] = g_LangManager.GetText(L"TEXT_CAST_DEV_VIDEO_CAPTURE");
        }
        OpenSelectedDevice();
        SelectAudio(m_cmbAudioDev, m_arAudioInMonikers, device->sDisplayName[1], device->sFriendlyName[1]);
        sCheckName = device->sDisplayName[1];
    }
}

BOOL CDlgSetting::CanBindDevice(LPCWSTR pszDisplayName)
{
    // A null or empty name gives FALSE without any binding.
    if (!pszDisplayName || !*pszDisplayName)
        return FALSE;
    IBindCtx* bind = nullptr;
    if (FAILED(::CreateBindCtx(0, &bind)))
        return FALSE;
    BOOL bound = FALSE;
    IMoniker* moniker = nullptr;
    // Binding makes a filter instance; only success counts, and the filter is released at once.
    if (ParseDeviceMoniker(pszDisplayName, bind, &moniker)) {
        IBaseFilter* filter = nullptr;
        if (SUCCEEDED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
            filter) {
            bound = TRUE;
            filter->Release();
        }
        moniker->Release();
    }
    bind->Release();
    return bound;
}

int CDlgSetting::ComputeSourceKind()
{
    // Without a combo window the index reads as 0, which is the screen or clean kind.
    const int selected = m_cmbVideoDev.m_hWnd ? m_cmbVideoDev.GetCurSel() : 0;
    if (selected <= 0)
        return m_bCleanSource ? KIND_CLEAN : KIND_SCREEN;
    // TV versus plain device depends on whether the device part reports a tuner.
    return m_pDev && m_pDev->HasTVTuner() ? KIND_TV : KIND_DEVICE;
}

void CDlgSetting::OpenSelectedDevice()
{
    // Nothing is opened while there is no device part or while it runs the cast's graph.
    if (!m_pDev || m_pDev->GetDevKind() == CZCStudio_Dev::DEV_CAST_GRAPH)
        return;
    // The kind is taken from the selection now: the device chosen a moment ago is not shown yet.
    m_nSourceKind = ComputeSourceKind();
    const CZevCastDevice* device = AsDeviceSource(FirstSource());
    // Only the device and TV kinds open a capture device; the screen and clean kinds stop here.
    if (!device || (m_nSourceKind != KIND_DEVICE && m_nSourceKind != KIND_TV))
        return;
    if (!m_pDev->OpenDevice(device->sDisplayName[0]))
        return;
    // TV settings are kept per device: they are loaded for this friendly name under the base key.
    CSourceDevInfoEx& tv = g_GlobalSetting.DevInfoEx;
    tv.SetDevName(device->sFriendlyName[0]);
    tv.LoadTVSetting(g_GlobalSetting.sBaseKey);
    if (tv.nTVCh == 0)
        return;  // nothing was ever stored for this device
    m_pDev->SetCrossbarInput(tv.nTVInput);
    m_pDev->SetTunerChannel(tv.nTVCh);
    m_pDev->SetTunerInputType(tv.nTVInputSignal);
    // The country also sets its analog video standard.
    m_pDev->SetTunerCountry(tv.nTVCountryCode);
    m_pDev->SetTunerConnectInput(tv.nTVTuner);
    m_pDev->SetTunerMode(tv.nTVMode);
}

void CDlgSetting::StoreSourceSettings()
{
    StoreCastType();
    // The volume is stored from the slider; the engine already received it live through
    // OnSliderPosChange.
    if (ZXConSlider* slider = m_skin.Slider(IDC_SET_LIVE_VOLUME))
        g_GlobalSetting.nAudioOutVolume = slider->GetPos();
    StoreTVSettings();
}

void CDlgSetting::StoreTVSettings()
{
    // Only the device and TV kinds have tuner settings to store.
    if (m_nSourceKind != KIND_DEVICE && m_nSourceKind != KIND_TV)
        return;
    if (!m_pDev || m_pDev->GetDevKind() == CZCStudio_Dev::DEV_NONE)
        return;
    const CZevCastDevice* device = AsDeviceSource(FirstSource());
    if (!device)
        return;
    CSourceDevInfoEx& tv = g_GlobalSetting.DevInfoEx;
    tv.SetDevName(device->sFriendlyName[0]);
    // A getter that fails leaves its stored field unchanged; value takes the long results and
    // small the int ones.
    long value = 0;
    int small = 0;
    if (m_pDev->GetCrossbarInput(&value))
        tv.nTVInput = value;
    if (m_pDev->GetTunerChannel(&value))
        tv.nTVCh = value;
    if (m_pDev->GetTunerInputType(&small))
        tv.nTVInputSignal = small;
    if (m_pDev->GetTunerCountry(&value))
        tv.nTVCountryCode = value;
    if (m_pDev->GetTVFormat(&value))
        tv.nTVFormat = value;
    if (m_pDev->GetTunerConnectInput(&value))
        tv.nTVTuner = value;
    if (m_pDev->GetTunerMode(&small))
        tv.nTVMode = small;
    // The settings are written out here at once, not on OK.
    tv.SaveTVSetting(g_GlobalSetting.sBaseKey);
}

void CDlgSetting::RebindDevice(BOOL bIdle)
{
    if (!m_pDev)
        return;
    if (bIdle) {
        // When idle and the device part does not run its own graph, the current settings are
        // stored and the capture device is closed, then reopened for a device or TV source.
        if (m_pDev->GetDevKind() != CZCStudio_Dev::DEV_OWN_GRAPH) {
            StoreSourceSettings();
            m_pDev->CloseDevice();
            const CZevCastDevice* device = AsDeviceSource(FirstSource());
            if (device && (m_nSourceKind == KIND_DEVICE || m_nSourceKind == KIND_TV))
                m_pDev->OpenDevice(device->sDisplayName[0]);
        }
    } else {
        // While running, the device part attaches to the cast's device instead.
        m_pDev->OpenCastDevice();
    }
    // With no device attached there is nothing to reapply.
    if (m_pDev->GetDevKind() == CZCStudio_Dev::DEV_NONE)
        return;
    const CSourceDevInfoEx& tv = g_GlobalSetting.DevInfoEx;
    m_pDev->SetCrossbarInput(tv.nTVInput);
    m_pDev->SetTunerChannel(tv.nTVCh);
    // Only idle reapplies the full set; while casting only the crossbar input and the channel are
    // set.
    if (bIdle) {
        m_pDev->SetTunerInputType(tv.nTVInputSignal);
        m_pDev->SetTunerCountry(tv.nTVCountryCode);
        m_pDev->SetTunerConnectInput(tv.nTVTuner);
        m_pDev->SetTunerMode(tv.nTVMode);
    } else {
        // A box here would run its modal loop inside the engine's job-finish message, where a
        // click on Stop re-enters the engine before its start has returned.
        DebugTrace(L"%d", tv.nTVCh);
    }
}

void CDlgSetting::ShowSourcePane(BOOL bOn)
{
    m_skin.Show(IDC_SET_PANEL_SOURCE, bOn);
    m_skin.Show(IDC_SET_TAB_SOURCE_ON, bOn);
    m_skin.Show(IDC_SET_TAB_SOURCE_OFF, !bOn);
    for (CWnd* combo : {static_cast<CWnd*>(&m_cmbVideoDev), static_cast<CWnd*>(&m_cmbAudioDev),
                        static_cast<CWnd*>(&m_cmbPreset)})
        ShowNative(*combo, bOn);
    // The kind is recomputed from the current selection every time the pane is shown or hidden.
    m_nSourceKind = ComputeSourceKind();

    const int kind = m_nSourceKind;
    const BOOL clean = bOn && kind == KIND_CLEAN;
    const BOOL tv = bOn && kind == KIND_TV;
    m_skin.Show(IDC_SET_KIND_SCREEN, bOn && kind == KIND_SCREEN);
    // The TV kind shows both the device group and the TV group.
    m_skin.Show(IDC_SET_KIND_DEVICE, bOn && (kind == KIND_DEVICE || kind == KIND_TV));
    m_skin.Show(IDC_SET_KIND_TV, tv);
    m_skin.Show(IDC_SET_KIND_CLEAN, clean);
    m_skin.Show(IDC_SET_LABEL_LIVE, clean);
    m_skin.Show(IDC_SET_LABEL_VIDEO, bOn && !clean);
    m_skin.Show(IDC_SET_LABEL_AUDIO, bOn && !clean);
    m_skin.Show(IDC_SET_LABEL_VOLUME, clean);
    m_skin.Show(IDC_SET_LIVE_VOLUME, clean);
    // Outside clean-source mode a live first source leaves the screen item selected; its pair
    // is the only live control offered there. A hidden pair forgets its state: it is shown again
    // from the flag.
    if (bOn && kind == KIND_SCREEN && AsLiveSource(FirstSource()))
        m_skin.SetChecked(IDC_SET_LIVE_AUDIO_ON, IDC_SET_LIVE_AUDIO_OFF, m_bLiveUseInputAudio);
    else
        m_skin.ShowPair(IDC_SET_LIVE_AUDIO_ON, IDC_SET_LIVE_AUDIO_OFF, FALSE);
    // The live channel and audio output combos are always hidden in this pane.
    ShowNative(m_cmbLiveChannel, FALSE);
    ShowNative(m_cmbLiveAudioOut, FALSE);
    ShowNative(m_cmbTVInput, tv);
    ShowNative(m_edtTVChannel, tv);
    ShowNative(m_spnTVChannel, tv);
}

void CDlgSetting::ShowSourceInfo()
{
    ShowSourcePane(TRUE);
    if (m_nSourceKind == KIND_CLEAN && g_GlobalSetting.SrcList.GetSize() > 0 && g_GlobalSetting.SrcList[0]) {
        const CSourceInfo& entry = *g_GlobalSetting.SrcList[0];
        CString video;
        // For example, 1280, 720, 2500000 and 29970 give "1280X720, 2500Kbps, 29fps": bit rate and
        // frame rate are divided by 1000 and truncated, while the audio bit rate is shown as
        // stored.
        video.Format(L"%dX%d, %dKbps, %dfps", entry.nVideoWidth, entry.nVideoHeight, entry.nVideoBitRate / 1000,
                     entry.nFrameRate / 1000);
        m_skin.SetText(IDC_SET_LIVE_VIDEO_INFO, video);
        const CString channels = AudioChannelText(entry.nAudioChannels);
        CString audio;
        audio.Format(L"%dHz, %s, %d Kbps", entry.nAudioSampleRate, channels.GetString(), entry.nAudioBitRate);
        m_skin.SetText(IDC_SET_LIVE_AUDIO_INFO, audio);
    }
    if (m_nSourceKind == KIND_TV && m_pDev && m_cmbTVInput.m_hWnd) {
        // The input list is rebuilt each time; the selection falls back to the first item when the
        // routed pin cannot be read or is not among the inputs.
        m_cmbTVInput.ResetContent();
        const CTVInputArray& inputs = m_pDev->GetTVInputArray();
        for (INT_PTR i = 0; i < inputs.GetSize(); ++i)
            m_cmbTVInput.AddString(inputs[i].sName);
        // The list holds the routable inputs only: the routed crossbar pin is found by its number.
        long routed = 0;
        int selected = 0;
        if (m_pDev->GetCrossbarInput(&routed)) {
            for (INT_PTR i = 0; i < inputs.GetSize(); ++i) {
                if (inputs[i].nPinIndex == routed)
                    selected = static_cast<int>(i);
            }
        }
        m_cmbTVInput.SetCurSel(selected);
        UpdateTVChannelSpin();
    }
}

void CDlgSetting::UpdateTVChannelSpin()
{
    if (!m_spnTVChannel.m_hWnd)
        return;
    long lower = kNoRangeLower, upper = kNoRangeUpper;
    // A failed query may have written one bound, so both are reset to the reversed pair.
    if (!m_pDev || !m_pDev->GetTunerChannelRange(&lower, &upper)) {
        lower = kNoRangeLower;
        upper = kNoRangeUpper;
    }
    m_spnTVChannel.SetRange32(lower, upper);
    long channel = 1;
    // Channel 1 is shown when the tuner cannot report a channel.
    if (!m_pDev || !m_pDev->GetTunerChannel(&channel))
        channel = 1;
    m_spnTVChannel.SetPos32(channel);
}

void CDlgSetting::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
{
    if (m_spnTVChannel.m_hWnd && pScrollBar && pScrollBar->m_hWnd == m_spnTVChannel.m_hWnd) {
        // Only the final thumb position tunes; other scroll codes from the spin are swallowed
        // without reaching the base class.
        if (nSBCode == SB_THUMBPOSITION && m_pDev)
            m_pDev->SetTunerChannel(m_spnTVChannel.GetPos32());
        return;
    }
    CDialog::OnVScroll(nSBCode, nPos, pScrollBar);
}

LRESULT CDlgSetting::OnEnterEditEnter(WPARAM wParam, LPARAM)
{
    // Enter in any other edit is ignored here.
    if (!m_edtTVChannel.m_hWnd || reinterpret_cast<HWND>(wParam) != m_edtTVChannel.m_hWnd)
        return 0;
    CString text;
    m_edtTVChannel.GetWindowText(text);
    // Text that is not a number reads as 0, which the clamp then raises to the lower bound.
    const int typed = _wtoi(text);
    int lower = 0, upper = 0;
    m_spnTVChannel.GetRange32(lower, upper);
    // Raised first, lowered after: a reversed range (no tuner range) ends every channel at its upper.
    const int channel = std::min(std::max(typed, lower), upper);
    // For example, with range 2..69, 100 gives 69 and 0 gives 2; with the reversed 10000..1, 5
    // becomes 10000 and then 1.
    if (m_pDev)
        m_pDev->SetTunerChannel(channel);
    // The edit is rewritten only when the channel was clamped.
    if (channel != typed) {
        CString shown;
        shown.Format(L"%d", channel);
        m_edtTVChannel.SetWindowText(shown);
    }
    return 0;
}

void CDlgSetting::OnTVInputChange()
{
    const int selected = m_cmbTVInput.GetCurSel();
    if (selected < 0 || !m_pDev)
        return;
    const CTVInputArray& inputs = m_pDev->GetTVInputArray();
    // The combo index is an index into the inputs array, and the crossbar takes that input's pin
    // number.
    if (selected < inputs.GetSize())
        m_pDev->SetCrossbarInput(inputs[selected].nPinIndex);
    // The spin's range and channel are read again for the newly routed input.
    UpdateTVChannelSpin();
}

void CDlgSetting::OnVideoDeviceChange()
{
    const int selected = m_cmbVideoDev.GetCurSel();
    // The index is checked against the monikers array, which runs parallel to the combo.
    if (selected < 0 || selected >= m_arVideoMonikers.GetSize())
        return;
    CSourceInfoArray& list = g_GlobalSetting.SrcList;
    if (list.GetSize() == 0 || !list[0])
        return;
    StoreSourceSettings();  // the TV settings of the device being left
    // The old source is freed before the new one takes its slot, and the device part is closed so
    // that OpenSelectedDevice starts afresh.
    delete list[0]->pSource;
    list[0]->pSource = nullptr;
    if (m_pDev)
        m_pDev->CloseDevice();

    auto* device = new CZevCastDevice;
    device->sDisplayName[0] = m_arVideoMonikers[selected];
    device->sFriendlyName[0] = ComboText(m_cmbVideoDev, selected);
    // With no audio item selected, the first one is taken; with no audio devices the audio names
    // stay empty.
    const int audio = std::max(m_cmbAudioDev.GetCurSel(), 0);
    if (audio < m_arAudioInMonikers.GetSize()) {
        device->sDisplayName[1] = m_arAudioInMonikers[audio];
        device->sFriendlyName[1] = ComboText(m_cmbAudioDev, audio);
    }
    list[0]->pSource = device;

    OpenSelectedDevice();
    ShowSourceInfo();
    // State 0 is the idle state of EnableSourceControls.
    EnableSourceControls(0);
}

void CDlgSetting::OnAudioDeviceChange()
{
    const int selected = m_cmbAudioDev.GetCurSel();
    if (selected < 0 || selected >= m_arAudioInMonikers.GetSize())
        return;
    CZevCastSource* source = FirstSource();
    if (!source)
        return;
    const CString display = m_arAudioInMonikers[selected];
    const CString friendly = ComboText(m_cmbAudioDev, selected);
    // The choice goes into whichever of the two source types the first source is; other types keep
    // nothing.
    if (CZevCastLive* live = AsLiveSource(source)) {
        live->sInputAudioDisplayName = display;
        live->sInputAudioFriendlyName = friendly;
    } else if (CZevCastDevice* device = AsDeviceSource(source)) {
        device->sDisplayName[1] = display;
        device->sFriendlyName[1] = friendly;
    }
    // Bindability is tested again on each change, and it gates the audio config button.
    m_bAudioBindable = CanBindDevice(display);
    m_skin.Enable(IDC_SET_AUDIO_CONFIG, m_bAudioBindable);
}

void CDlgSetting::OnLiveAudioOutChange()
{
    const int selected = m_cmbLiveAudioOut.GetCurSel();
    if (selected < 0 || selected >= m_arAudioOutMonikers.GetSize())
        return;
    if (CZevCastLive* live = AsLiveSource(FirstSource())) {
        live->sOutputAudioDisplayName = m_arAudioOutMonikers[selected];
        live->sOutputAudioFriendlyName = ComboText(m_cmbLiveAudioOut, selected);
    }
}

void CDlgSetting::OnLiveUseAudio()
{
    CZevCastLive* live = AsLiveSource(FirstSource());
    if (!live)
        return;
    // Each click flips the flag; the source, the pair and the audio controls follow it.
    m_bLiveUseInputAudio = !m_bLiveUseInputAudio;
    m_skin.SetChecked(IDC_SET_LIVE_AUDIO_ON, IDC_SET_LIVE_AUDIO_OFF, m_bLiveUseInputAudio);
    live->bUseInputAudio = m_bLiveUseInputAudio;
    EnableNative(m_cmbAudioDev, m_bLiveUseInputAudio);
    m_skin.Enable(IDC_SET_AUDIO_CONFIG, m_bLiveUseInputAudio);
}

LRESULT CDlgSetting::OnSliderPosChange(WPARAM wParam, LPARAM lParam)
{
    // lParam carries the slider's id and wParam its position; the live volume is applied at once.
    if (static_cast<UINT>(lParam) == IDC_SET_LIVE_VOLUME && m_pDev)
        m_pDev->SetLiveAudioVolume(static_cast<int>(wParam));
    return 0;
}

void CDlgSetting::ShowAudioDeviceProperties()
{
    const int selected = m_cmbAudioDev.GetCurSel();
    if (selected < 0 || selected >= m_arAudioInMonikers.GetSize())
        return;
    const CString caption = ComboText(m_cmbAudioDev, selected);
    IBindCtx* bind = nullptr;
    IMoniker* moniker = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* filter = nullptr;
    // Each step runs only if the one before it succeeded; whatever was obtained is released below,
    // whether or not later steps worked.
    if (SUCCEEDED(::CreateBindCtx(0, &bind)) && ParseDeviceMoniker(m_arAudioInMonikers[selected], bind, &moniker) &&
        SUCCEEDED(::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph))) &&
        SUCCEEDED(moniker->BindToObject(bind, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) && filter) {
        ZOlePropertySheet sheet(caption, this);
        ISpecifyPropertyPages* specify = nullptr;
        // The filter is added to a fresh graph while its pages show and is removed afterwards; the
        // sheet opens only when AddObject returns a positive count.
        if (SUCCEEDED(graph->AddFilter(filter, caption)) &&
            SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) &&
            specify) {
            // The sheet takes over the reference.
            if (sheet.AddObject(specify) > 0)
                sheet.DoModal();
        }
        graph->RemoveFilter(filter);
    }
    if (filter)
        filter->Release();
    if (graph)
        graph->Release();
    if (moniker)
        moniker->Release();
    if (bind)
        bind->Release();
}

void CDlgSetting::OnVideoConfig()
{
    CDlgSettingDevVC page(this);
    page.DoModal();
}

void CDlgSetting::OnCaptureOptions()
{
    // The dialog has a window only while its modal loop runs, so a second DoModal is not started.
    if (m_pDlgDevPIP->m_hWnd)
        return;  // already running
    m_pDlgDevPIP->DoModal();
}

void CDlgSetting::OnTVTuner()
{
    CDlgSettingDevTVAdv page(this);
    page.DoModal();
}

void CDlgSetting::OnVolumeMixer()
{
    // By full path: a program of that name anywhere on the search path must not be the one run.
    ShellOpen(m_hWnd, L"open", VolumeMixerPath(GetOSVersionCode()), SW_SHOWNORMAL);
}

void CDlgSetting::EnableSourceControls(int nState)
{
    const BOOL idle = nState == 0;
    // States 2 and 13 count as running; any other nonzero state disables every control handled
    // here.
    const BOOL running = nState == 2 || nState == 13;
    const int kind = m_nSourceKind;
    m_skin.Enable(IDC_SET_CAPTURE_OPTION, (idle || running) && kind == KIND_SCREEN);
    m_skin.Enable(IDC_SET_TV_TUNER, idle && kind == KIND_TV);
    EnableNative(m_cmbVideoDev, idle && !m_bCleanSource);
    EnableNative(m_cmbAudioDev, idle);
    // The preset is locked in clean-source mode when the received extra settings lock the output
    // format.
    const BOOL castType =
        idle && !(m_bCleanSource && g_GlobalSetting.RecvExtra.nLock[CZCRecvExtra::LOCK_OUTPUT_FORMAT]);
    EnableNative(m_cmbPreset, castType);
    m_skin.Enable(IDC_SET_TYPE_CONFIG, castType);
    m_skin.Enable(IDC_SET_VIDEO_CONFIG, idle || running);
    // When idle, audio config is offered only for a device that binds; while running it is always
    // on.
    m_skin.Enable(IDC_SET_AUDIO_CONFIG, idle ? m_bAudioBindable : running);
    EnableNative(m_cmbLiveChannel, idle);
    EnableNative(m_cmbLiveAudioOut, idle);
    // The live-audio pair can be switched only when idle.
    m_skin.EnablePair(IDC_SET_LIVE_AUDIO_ON, IDC_SET_LIVE_AUDIO_OFF, idle);
    EnableNative(m_cmbTVInput, idle || running);
    EnableNative(m_edtTVChannel, idle || running);
    EnableNative(m_spnTVChannel, idle || running);
}
