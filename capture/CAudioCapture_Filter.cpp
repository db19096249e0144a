/*
 * Implements the audio source filter. Initialize copies the caller's format, builds a recorder
 * holder and one PCM output pin, and only then marks the filter initialized. When the base class
 * starts and stops capture, the holder opens and closes the device. Each finished buffer arrives
 * in OnAudio on the feeder thread, where it is stamped against the base time and handed to the
 * pin.
 */
#include "CAudioCapture_Filter.h"

#include <cstring>
#include <new>

CAudioCapture_Filter::CAudioCapture_Filter(LPUNKNOWN outer, HRESULT* phr, ZTickSource64* ticks,
                                           const ZWaveInApi* waveIn, ZAudioRecorderFactory factory)
    : CCapture_Filter(L"Tavrex Audio Capture Filter", outer, CLSID_ZcfAudioCapture, phr, ticks),
      m_waveIn(waveIn ? waveIn : ZWinMMWaveIn()),
      m_factory(std::move(factory))
{
    // Without a factory the filter makes WinMM recorders over its own wave-in table; the nothrow
    // allocation turns a failed new into a null recorder, and the holder's Open then reports
    // FALSE.
    if (!m_factory) {
        const ZWaveInApi* api = m_waveIn;
        m_factory = [api] { return std::unique_ptr<CAudioCaptureBase>(new (std::nothrow) CAudioCapture(api)); };
    }
}

CAudioCapture_Filter::~CAudioCapture_Filter()
{
    // The feeder thread calls into this filter: the recorder closes before anything else goes.
    m_holder.reset();
}

STDMETHODIMP CAudioCapture_Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IZcfAudio)
        return GetInterface(static_cast<IZcfAudio*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

LONG CAudioCapture_Filter::Initialize(const WAVEFORMATEX* format, DWORD, DWORD)
{
    if (m_initialized || !format)
        return ZCF_FAILED;
    CAutoLock lock(&m_cStateLock);
    // The old holder goes before the new one is built, so after any failure below the filter has
    // no holder and CanCapture answers false.
    m_holder.reset();
    // Only the 18 bytes of the plain record: extra bytes the caller may have are not ours to read.
    std::memcpy(&m_format, format, sizeof(WAVEFORMATEX));
    std::unique_ptr<CAudioCaptureHolder> holder(new (std::nothrow) CAudioCaptureHolder(
        m_format.nSamplesPerSec, m_format.wBitsPerSample, m_format.nChannels, this, m_factory));
    // With no wave-in device at all, Initialize fails even though the holder was built.
    if (!holder || m_waveIn->GetNumDevs() == 0)
        return ZCF_FAILED;

    WAVEFORMATEX pcm = m_format;
    // The pin advertises plain PCM whatever tag the caller gave.
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetTemporalCompression(FALSE);
    mt.SetSampleSize(1);
    if (!mt.SetFormat(reinterpret_cast<BYTE*>(&pcm), sizeof pcm))
        return ZCF_FAILED;

    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CAudioCapture_OutputPin(&hr, this, {mt}, 0, GetRequestHandle());
    if (!pin)
        return ZCF_FAILED;
    if (FAILED(hr)) {
        delete pin;
        return ZCF_FAILED;
    }
    // The holder and the flag are set only after the pin is made, so a failed pin leaves the
    // filter uninitialized and Initialize may be called again.
    m_holder = std::move(holder);
    m_initialized = 1;
    return ZCF_OK;
}

LONG CAudioCapture_Filter::IsInitialized(BOOL* initialized)
{
    if (initialized)
        *initialized = m_initialized;
    return ZCF_OK;
}

LONG CAudioCapture_Filter::IsCapturing(BOOL* capturing)
{
    const bool ready = m_initialized && m_holder;
    if (capturing)
        *capturing = ready ? m_holder->IsCapturing() : FALSE;
    // A null out pointer or an uninitialized filter answers ZCF_FAILED, yet a non-null pointer
    // still receives FALSE.
    return ready && capturing ? ZCF_OK : ZCF_FAILED;
}

LONG CAudioCapture_Filter::GetFormat(WAVEFORMATEX* format)
{
    if (!format)
        return ZCF_FAILED;
    if (!m_initialized) {
        std::memset(format, 0, sizeof(WAVEFORMATEX));
        return ZCF_FAILED;
    }
    std::memcpy(format, &m_format, sizeof(WAVEFORMATEX));
    return ZCF_OK;
}

LONG CAudioCapture_Filter::ReservedGet(DWORD* value)
{
    // Reserved values read as 0 before Initialize and are left untouched after it; every call
    // fails.
    if (value && !m_initialized)
        *value = 0;
    return ZCF_FAILED;
}

LONG CAudioCapture_Filter::ReservedGet1(DWORD* value)
{
    return ReservedGet(value);
}

LONG CAudioCapture_Filter::ReservedSet1(DWORD)
{
    return ZCF_FAILED;
}

LONG CAudioCapture_Filter::ReservedGet2(DWORD* value)
{
    return ReservedGet(value);
}

LONG CAudioCapture_Filter::ReservedSet2(DWORD)
{
    return ZCF_FAILED;
}

STDMETHODIMP CAudioCapture_Filter::GetPages(CAUUID* pages)
{
    return ZOnePropertyPage(pages, CLSID_ZcfAudioCaptureProp);
}

void CAudioCapture_Filter::OnAudio(const BYTE* data, DWORD size)
{
    const DWORD bytesPerSecond = m_holder ? m_holder->BytesPerSecond() : 0;
    if (size == 0 || bytesPerSecond == 0)
        return;
    const LONGLONG now = Now();
    // Example: 44,100 Hz 16-bit stereo gives 176,400 bytes a second, so a 50 ms buffer of 8,820
    // bytes lasts 500,000 units of 10,000,000 a second.
    const auto duration = static_cast<LONGLONG>(static_cast<double>(size) / bytesPerSecond * 10000000.0);
    ZPacket* packet = new (std::nothrow) ZPacket;
    if (!packet)
        return;
    packet->m_streamIndex = 0;
    packet->m_syncPoint = TRUE;
    packet->m_stop = now - m_baseTime;
    // The packet ends at now minus the base time and starts one duration earlier. The exception is
    // a buffer finished within its own duration of the pause, whose start is clamped to 0.
    packet->m_start = now - duration > m_baseTime ? packet->m_stop - duration : 0;
    if (!packet->SetData(data, size)) {
        delete packet;
        return;
    }
    HandOver(packet);
}
