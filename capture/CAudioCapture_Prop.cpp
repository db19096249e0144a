/*
 * Shows the filter's IZcfAudio format and capture state in eight edits, refreshed by a timer while
 * connected, and lets a button initialise an uninitialised filter with a fixed PCM format. The
 * interface is taken in OnConnect and released on disconnect or destruction. The control handles
 * are found in OnActivate, and every refresh reads IsInitialized first, then GetFormat and
 * IsCapturing.
 */
#include "CAudioCapture_Prop.h"

#include <commctrl.h>

#include <cwchar>

namespace {

// The seven format edits in the order of kEditIds; the state line is the eighth.
constexpr int kEditIds[8] = {
    CAudioCapture_Prop::IDC_FORMAT_TAG,      CAudioCapture_Prop::IDC_CHANNELS,
    CAudioCapture_Prop::IDC_SAMPLES_PER_SEC, CAudioCapture_Prop::IDC_AVG_BYTES_PER_SEC,
    CAudioCapture_Prop::IDC_BLOCK_ALIGN,     CAudioCapture_Prop::IDC_BITS_PER_SAMPLE,
    CAudioCapture_Prop::IDC_EXTRA_SIZE,      CAudioCapture_Prop::IDC_STATE,
};

void SetNumber(HWND edit, const wchar_t* format, int value)
{
    wchar_t text[32];
    // swprintf writes at most 32 characters, terminator included, which is ample for one int and
    // the short prefixes passed in.
    std::swprintf(text, 32, format, value);
    SetWindowTextW(edit, text);
}

} // namespace

CAudioCapture_Prop::CAudioCapture_Prop(LPUNKNOWN outer, HINSTANCE resources)
    : CBasePropertyPage(TEXT("Tavrex Audio Capture Property"), outer, resources, IDD_ZCF_AUDIO_PAGE, IDS_ZCF_AUDIO_TITLE)
{
    InitCommonControls();
}

CAudioCapture_Prop::~CAudioCapture_Prop()
{
    if (m_audio)
        m_audio->Release();
}

HRESULT CAudioCapture_Prop::OnConnect(IUnknown* object)
{
    if (m_audio)
        m_audio->Release();
    m_audio = nullptr;
    // A failed QueryInterface leaves m_audio null, so the page then shows zeros and starts no
    // timer.
    return object->QueryInterface(IID_IZcfAudio, reinterpret_cast<void**>(&m_audio));
}

HRESULT CAudioCapture_Prop::OnDisconnect()
{
    if (!m_audio)
        return E_UNEXPECTED;
    m_audio->Release();
    m_audio = nullptr;
    return NOERROR;
}

HRESULT CAudioCapture_Prop::OnActivate()
{
    for (int i = 0; i < 8; ++i)
        m_edits[i] = GetDlgItem(m_hwnd, kEditIds[i]);
    m_button = GetDlgItem(m_hwnd, IDC_INITIALIZE);
    ShowValues();
    // The timer runs only when there is a filter to read; StopTimer checks the same condition
    // before killing it.
    if (m_audio)
        SetTimer(m_hwnd, REFRESH_TIMER, REFRESH_MS, nullptr);
    return NOERROR;
}

HRESULT CAudioCapture_Prop::OnDeactivate()
{
    StopTimer();
    return NOERROR;
}

void CAudioCapture_Prop::StopTimer()
{
    if (m_audio && m_hwnd)
        KillTimer(m_hwnd, REFRESH_TIMER);
}

INT_PTR CAudioCapture_Prop::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (m_audio)
            ShowValues();
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_INITIALIZE && HIWORD(wParam) == BN_CLICKED) {
            InitializeFilter();
            return TRUE;
        }
        break;
    case WM_DESTROY:
        StopTimer();
        break;
    default:
        break;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
}

void CAudioCapture_Prop::ShowValues()
{
    // Before OnActivate has found the controls there is nothing to fill.
    if (!m_edits[0])
        return;
    BOOL initialized = FALSE;
    if (m_audio)
        m_audio->IsInitialized(&initialized);
    if (!initialized) {
        for (int i = 0; i < 7; ++i)
            SetWindowTextW(m_edits[i], L" 0");
        SetWindowTextW(m_edits[7], L"NOW STOPED");
        return;
    }
    WAVEFORMATEX format = {};
    m_audio->GetFormat(&format);
    SetNumber(m_edits[0], L" 0X%04X", format.wFormatTag);
    // In kEditIds order after the tag: channels, rate, bytes a second, block align, bits, extra
    // size.
    const int fields[6] = {format.nChannels,
                           static_cast<int>(format.nSamplesPerSec),
                           static_cast<int>(format.nAvgBytesPerSec),
                           format.nBlockAlign,
                           format.wBitsPerSample,
                           format.cbSize};
    for (int i = 0; i < 6; ++i)
        SetNumber(m_edits[i + 1], L" %d", fields[i]);
    BOOL capturing = FALSE;
    m_audio->IsCapturing(&capturing);
    SetWindowTextW(m_edits[7], capturing ? L"<< NOW CAPTURING >>" : L"<< NOW STOPPED >>");
}

void CAudioCapture_Prop::InitializeFilter()
{
    if (!m_audio)
        return;
    BOOL initialized = FALSE;
    m_audio->IsInitialized(&initialized);
    // An initialised filter refuses a second Initialize, so the page warns and returns instead of
    // calling it.
    if (initialized) {
        MessageBoxW(m_hwnd, L"이미 초기화 되어있어서 무시해버렸어용", L"Tavrex Audio Capture Filter", MB_OK);
        return;
    }
    // 16-bit stereo at 44,100 Hz.
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // Bytes a second are 44,100 × 4 = 176,400 and block align is 2 channels × 2 bytes = 4. The
    // result is ignored; the next timer refresh shows whether the filter took the format.
    m_audio->Initialize(&format, 0, 0);
}
