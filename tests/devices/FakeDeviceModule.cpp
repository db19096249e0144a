// zcfakedevices.dll: capture devices for a prefix that has none. Each device is one row of
// kDevices; the parts a row names (video pin, audio pin, TV companions, mixer inputs) are built on
// the filter layer and answer the interfaces a capture driver's filter answers, where drivers put
// them: IAMStreamConfig and the pin category on the capture pins, the video controls and the
// mixer on the filter, the crossbar, tuner and TV audio on filters of their own upstream.
#include "dsbase.h"

#include "FakeDevices.h"
#include "ZCallLog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// REFERENCE_TIME counts 100 ns units, so 333333 is about 33.3 ms a frame. It is the frame time of
// every offered video type, and SampleDuration falls back to it when the connected type has no
// positive AvgTimePerFrame.
constexpr REFERENCE_TIME kDefaultFrameTime = 333333; // 30 frames a second until told
// One audio sample covers 20 ms. BufferBytes divides the byte rate by 1000 / 20 = 50, and
// SampleDuration gives 20 × 10000 = 200000 units.
constexpr int kAudioBufferMs = 20;

// One registered device. clsid and name feed its factory template and setup entry, and category is
// where registration lists it. The four flags choose the parts the filter constructor builds: a
// video capture pin, an audio capture pin, an analogue video input pin with companions added on
// joining a graph, and mixer input pins with the mixer and property-page interfaces.
struct DeviceSpec {
    const CLSID* clsid;
    const wchar_t* name;
    const CLSID* category;
    bool video;
    bool audio;
    bool tv;
    bool mixer;
};

// The row order is the device index. NewDevice<I>, g_Templates and g_setup all refer to rows by
// position. The line-in is the only row without video, so it is registered with the audio pin
// description. The second row has both pins, so its audio pin is named "Audio".
const DeviceSpec kDevices[] = {
    {&CLSID_ZcFakeCamera, kFakeCameraName, &CLSID_VideoInputDeviceCategory, true, false, false, false},
    {&CLSID_ZcFakeCameraAudio, kFakeCameraAudioName, &CLSID_VideoInputDeviceCategory, true, true, false, false},
    {&CLSID_ZcFakeTvCapture, kFakeTvCaptureName, &CLSID_VideoInputDeviceCategory, true, false, true, false},
    {&CLSID_ZcFakeLineIn, kFakeLineInName, &CLSID_AudioInputDeviceCategory, false, true, false, true},
};
// Four here. The static_assert after g_Templates ties this count to the hand-written template
// list.
constexpr int kDeviceCount = static_cast<int>(sizeof(kDevices) / sizeof(kDevices[0]));

// The log every part of one device writes to; companions may outlive their capture filter.
using LogPtr = std::shared_ptr<ZCallLog>;

// Used only to build log lines. Any subtype other than these three is logged as "other".
std::wstring SubtypeName(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB24)
        return L"RGB24";
    if (subtype == MEDIASUBTYPE_YUY2)
        return L"YUY2";
    if (subtype == MEDIASUBTYPE_PCM)
        return L"PCM";
    return L"other";
}

// Builds an uncompressed, top-down-sized VIDEOINFO type. For RGB24 at 320x240 and 333333:
// biSizeImage = 320 × 240 × 24 / 8 = 230400 bytes, and dwBitRate = 230400 × 8 × 10^7 / 333333 =
// 55296055 bits a second.
CMediaType VideoType(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ZeroMemory(vih, sizeof(VIDEOINFOHEADER));
    // Every subtype other than RGB24 gets 16 bits, the packing of YUY2, where two pixels share
    // four bytes.
    const WORD bits = subtype == MEDIASUBTYPE_RGB24 ? 24 : 16;
    vih->AvgTimePerFrame = frameTime;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = subtype == MEDIASUBTYPE_RGB24 ? BI_RGB : MAKEFOURCC('Y', 'U', 'Y', '2');
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
    // The 8LL makes the product 64-bit, because biSizeImage × 8 × 10^7 goes past 32 bits for any
    // of these frame sizes.
    vih->dwBitRate = static_cast<DWORD>(vih->bmiHeader.biSizeImage * 8LL * 10000000 / frameTime);
    // A sample holds exactly one picture. DecideBufferSize of the video pin asks for at least this
    // many bytes.
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

// Builds 16-bit PCM. For 44100 Hz stereo, nBlockAlign is 2 × 2 = 4 bytes and nAvgBytesPerSec is
// 44100 × 4 = 176400.
CMediaType AudioType(int rate, int channels)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    ZeroMemory(wfx, sizeof(WAVEFORMATEX));
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = static_cast<WORD>(channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(rate);
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = static_cast<WORD>(channels * 2);
    wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * wfx->nBlockAlign;
    // The sample size is one block (one frame of all channels), not one delivered buffer.
    mt.SetSampleSize(wfx->nBlockAlign);
    return mt;
}

// Declared ahead because CCapturePin::IsRunning casts its filter to this type. Its body comes
// after the class.
class CFakeCaptureFilter;

// IKsPropertySet of a pin: its category and nothing else. The pin answers IUnknown for it.
class CPinCategoryProperty : public IKsPropertySet {
public:
    // The category is read-only, so every Set is refused.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_SET_UNSUPPORTED; }
    // Answers only the pin-category property of AMPROPSETID_Pin, writing the GUID of PinCategory
    // into the caller's buffer.
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD cbData, DWORD* returned) override
    {
        // The hook runs before the set and id checks, so every Get call reaches it, including
        // refused ones.
        OnCategoryRead();
        if (set != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        // The caller's buffer must hold a whole GUID. A null or short buffer gets E_UNEXPECTED and
        // nothing is written.
        if (!data || cbData < sizeof(GUID))
            return E_UNEXPECTED;
        *static_cast<GUID*>(data) = PinCategory();
        if (returned)
            *returned = sizeof(GUID);
        return S_OK;
    }
    // Tells callers that the category can be read but not written.
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (set != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (support)
            *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

protected:
    // Supplied by each pin kind: the capture category for capture pins, the configured GUID for
    // analogue pins.
    virtual const GUID& PinCategory() const = 0;
    // Does nothing unless a pin overrides it. CAnalogPin uses it to log reads.
    virtual void OnCategoryRead() {}
};

// ---------------------------------------------------------------------------------------------
// A capture pin: its formats through IAMStreamConfig, its category through IKsPropertySet, and a
// worker that delivers from Pause at the pace of real time, stamped in stream time once running.

class CCapturePin : public CSourceStream, public IAMStreamConfig, public CPinCategoryProperty {
public:
    // The base class constructor registers the pin with the CSource filter, which is why the
    // filter constructor news pins without keeping them. types is the offered list in order, and
    // delivered points at a counter owned by the filter.
    CCapturePin(HRESULT* phr, CSource* filter, LPCWSTR name, LogPtr log, std::vector<CMediaType> types,
                volatile LONG* delivered)
        : CSourceStream(L"fake capture pin", phr, filter, name), m_log(std::move(log)), m_types(std::move(types)),
          m_delivered(delivered)
    {
    }

    // The three IUnknown calls go through the owner unknown, so interface requests end in
    // NonDelegatingQueryInterface below and reference counts follow the base pin's rules.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // Adds the two interfaces this pin implements itself. The static casts pick the right vtable
    // from the multiple bases, and everything else goes to CSourceStream.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAMStreamConfig)
            return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override
    {
        // Works only before connection. The chosen type then narrows what GetMediaType offers and
        // CheckMediaType accepts.
        if (!pmt)
            return E_POINTER;
        // The state lock keeps m_set and m_hasSet consistent with GetFormat, GetMediaType and
        // CheckMediaType, which read them under the same lock.
        CAutoLock lock(m_pFilter->pStateLock());
        if (IsConnected())
            return VFW_E_ALREADY_CONNECTED;
        CMediaType type(*pmt);
        // Acceptable checks only the kind and the size of the format block, so a 800x600 RGB24
        // type passes even though no 800x600 type is offered.
        if (!Acceptable(type))
            return VFW_E_INVALIDMEDIATYPE;
        LogFormat(type);
        // From now on GetMediaType offers only this type, and CheckMediaType accepts only types
        // with the same dimensions and bit depth.
        m_set = type;
        m_hasSet = true;
        return S_OK;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override
    {
        if (!ppmt)
            return E_POINTER;
        CAutoLock lock(m_pFilter->pStateLock());
        // The order is: the connected type, else the set type, else the first offered type. That
        // is RGB24 320x240 for video and 44100 Hz stereo for audio.
        const CMediaType& current = IsConnected() ? m_mt : m_hasSet ? m_set : m_types[0];
        *ppmt = CreateMediaType(&current);
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override
    {
        if (!count || !size)
            return E_POINTER;
        *count = static_cast<int>(m_types.size());
        *size = IsVideo() ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE* caps) override
    {
        if (!ppmt || !caps)
            return E_POINTER;
        // An index past the list ends enumeration with S_FALSE, not an error. The caller's pointer
        // is left unchanged.
        if (index < 0 || index >= static_cast<int>(m_types.size()))
            return S_FALSE;
        *ppmt = CreateMediaType(&m_types[static_cast<size_t>(index)]);
        // The caps are filled even if CreateMediaType failed. The return value then reports
        // E_OUTOFMEMORY.
        FillCaps(m_types[static_cast<size_t>(index)], caps);
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }

protected:
    // Both the video and the audio capture pins report the capture category.
    const GUID& PinCategory() const override { return PIN_CATEGORY_CAPTURE; }

    // The five hooks the two pin kinds implement: the caps size choice, the SetFormat log line, a
    // caps block, the time one sample covers, and the sample contents.
    virtual bool IsVideo() const = 0;
    virtual void LogFormat(const CMediaType& type) = 0;
    virtual void FillCaps(const CMediaType& type, BYTE* caps) = 0;
    virtual REFERENCE_TIME SampleDuration() = 0;
    virtual void Fill(BYTE* data, long size, LONGLONG index) = 0;

    // Offered types: what SetFormat chose, else every format of the device.
    HRESULT GetMediaType(int position, CMediaType* pmt) override
    {
        // Read under the state lock so that a concurrent SetFormat cannot change the list between
        // positions.
        CAutoLock lock(m_pFilter->pStateLock());
        if (position < 0)
            return E_INVALIDARG;
        // After SetFormat the pin offers only the set type, at position 0. Position 1 already
        // gives VFW_S_NO_MORE_ITEMS.
        if (m_hasSet) {
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            *pmt = m_set;
            return S_OK;
        }
        if (position >= static_cast<int>(m_types.size()))
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_types[static_cast<size_t>(position)];
        return S_OK;
    }
    // With a set type, a peer's type must match it. Otherwise the peer's type may match any
    // offered type, compared by SameFormat.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        CAutoLock lock(m_pFilter->pStateLock());
        if (m_hasSet)
            return SameFormat(*pmt, m_set) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        for (const CMediaType& type : m_types)
            if (SameFormat(*pmt, type))
                return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A set format may have any size; what matters is the kind and the size of one sample.
    bool Acceptable(const CMediaType& type) const
    {
        // A type passes when one offered type has the same major type, subtype and format type,
        // and the block is at least as long as the offered one. The length check is what lets
        // LogFormat and SameFormat read a full header.
        for (const CMediaType& offered : m_types)
            if (type.majortype == offered.majortype && type.subtype == offered.subtype &&
                type.formattype == offered.formattype && type.cbFormat >= offered.cbFormat && type.pbFormat)
                return true;
        return false;
    }
    // Video compares only width, height and bit count, so a type with another frame time still
    // matches and then sets the pacing through SampleDuration.
    static bool SameFormat(const CMediaType& a, const CMediaType& b)
    {
        if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype || !a.pbFormat ||
            !b.pbFormat)
            return false;
        // b is always m_set or an offered type, whose blocks are at least a full header long, so
        // only a's size is checked.
        if (a.formattype == FORMAT_VideoInfo) {
            if (a.cbFormat < sizeof(VIDEOINFOHEADER))
                return false;
            const auto& x = reinterpret_cast<const VIDEOINFOHEADER*>(a.pbFormat)->bmiHeader;
            const auto& y = reinterpret_cast<const VIDEOINFOHEADER*>(b.pbFormat)->bmiHeader;
            return x.biWidth == y.biWidth && x.biHeight == y.biHeight && x.biBitCount == y.biBitCount;
        }
        // Audio compares every WAVEFORMATEX field before the final WORD, cbSize: tag, channels,
        // rate, byte rate, block align and bits. A type differing only in cbSize still matches.
        return a.cbFormat >= sizeof(WAVEFORMATEX) &&
               memcmp(a.pbFormat, b.pbFormat, sizeof(WAVEFORMATEX) - sizeof(WORD)) == 0;
    }

    // Resets pacing each time the worker begins its delivery loop. Stamps restart at zero, and the
    // first sample is flagged as a discontinuity.
    HRESULT OnThreadStartPlay() override
    {
        m_startTick = GetTickCount();
        m_index = 0;
        m_lastStop = 0;
        return S_OK;
    }

    // Paces, fills, stamps and counts one sample. The worker thread of CSourceStream calls this
    // repeatedly.
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        const REFERENCE_TIME duration = SampleDuration();
        // A device delivers as fast as time passes, never ahead of it.
        const LONGLONG dueMs = m_index * duration / 10000;
        // DWORD subtraction gives the right elapsed time across a wrap of GetTickCount.
        const LONGLONG waitMs = dueMs - static_cast<LONGLONG>(GetTickCount() - m_startTick);
        if (waitMs > 0)
            Sleep(static_cast<DWORD>(waitMs));
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const long size = sample->GetSize();
        {
            // Fill runs under the pin's own lock, not the filter's state lock, for the reason
            // given below.
            CAutoLock lock(&m_fillLock);
            Fill(data, size, m_index);
        }
        // While paused, stamps run from zero at the nominal pace. Once running, the filter's
        // stream time takes over.
        REFERENCE_TIME start = m_index * duration;
        CRefTime now;
        // Never the filter's state lock here: Stop holds it while it waits for this thread to end.
        if (IsRunning() && SUCCEEDED(m_pFilter->StreamTime(now)))
            start = now;
        // Stamps never go back. If stream time at the start of running is below the last paused
        // stop, the new start is raised to that stop.
        if (start < m_lastStop)
            start = m_lastStop;
        REFERENCE_TIME stop = start + duration;
        m_lastStop = stop;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        // Only the first sample after delivery begins is marked as a discontinuity.
        sample->SetDiscontinuity(m_index == 0);
        ++m_index;
        // Interlocked because the worker thread writes the counter while GetDelivered reads it on
        // other threads.
        InterlockedIncrement(m_delivered);
        return S_OK;
    }

    // Defined after CFakeCaptureFilter, whose definition it needs.
    bool IsRunning();

    // At least `count` buffers of `needed` bytes (more where the peer asks for more); E_FAIL when
    // the allocator's buffers hold less.
    static HRESULT SetBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count, long needed)
    {
        // The count and size are raised to the pin's minimum, never lowered below what the peer
        // asked.
        request->cBuffers = std::max<long>(request->cBuffers, count);
        request->cbBuffer = std::max<long>(request->cbBuffer, needed);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr))
            return hr;
        // Only the buffer size is checked against what was granted. A smaller buffer count is
        // accepted.
        return actual.cbBuffer < needed ? E_FAIL : S_OK;
    }

    // Shared with the filter and its companions, so every part writes to one log.
    LogPtr m_log;
    // The offered types in GetMediaType order. Entry 0 is also GetFormat's default.
    std::vector<CMediaType> m_types;
    CMediaType m_set;
    // Set by SetFormat and never cleared, so one SetFormat narrows the pin for the rest of its
    // life.
    bool m_hasSet = false;
    // Points into the owning filter's counters, which live as long as the filter and its pins.
    volatile LONG* m_delivered;
    CCritSec m_fillLock;
    // Used only by the worker thread. They are reset in OnThreadStartPlay and advanced in
    // FillBuffer.
    DWORD m_startTick = 0;
    LONGLONG m_index = 0;
    REFERENCE_TIME m_lastStop = 0;
};

// Colour bars with the picture's number in binary along the top, so that a test can tell pictures
// apart and see none repeated or lost.
class CVideoPin : public CCapturePin {
public:
    // Five formats at 30 frames a second. Position 0, RGB24 320x240, is the default type.
    CVideoPin(HRESULT* phr, CSource* filter, LogPtr log, volatile LONG* delivered)
        : CCapturePin(phr, filter, L"Capture", std::move(log),
                      {VideoType(MEDIASUBTYPE_RGB24, 320, 240, kDefaultFrameTime),
                       VideoType(MEDIASUBTYPE_YUY2, 320, 240, kDefaultFrameTime),
                       VideoType(MEDIASUBTYPE_RGB24, 640, 480, kDefaultFrameTime),
                       VideoType(MEDIASUBTYPE_YUY2, 640, 480, kDefaultFrameTime),
                       VideoType(MEDIASUBTYPE_RGB24, 176, 144, kDefaultFrameTime)},
                      delivered)
    {
    }

protected:
    bool IsVideo() const override { return true; }
    // Example line: "video SetFormat RGB24 640x480 frame 333333 image 921600". Acceptable has
    // already required a block as long as a VIDEOINFOHEADER.
    void LogFormat(const CMediaType& type) override
    {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        m_log->Add(L"video SetFormat %ls %ldx%ld frame %lld image %lu", SubtypeName(type.subtype).c_str(),
                   vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, vih->AvgTimePerFrame, vih->bmiHeader.biSizeImage);
    }
    // Each caps entry allows only its own size: input, cropping and output limits are all equal.
    // Frame intervals run from 166666 to 10000000 units, that is 60 down to 1 frame a second.
    void FillCaps(const CMediaType& type, BYTE* caps) override
    {
        auto* c = reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps);
        ZeroMemory(c, sizeof(*c));
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        c->guid = FORMAT_VideoInfo;
        c->InputSize = c->MinCroppingSize = c->MaxCroppingSize = c->MinOutputSize = c->MaxOutputSize =
            SIZE{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
        c->OutputGranularityX = c->OutputGranularityY = 2;
        c->MinFrameInterval = 166666;
        c->MaxFrameInterval = 10000000;
    }
    // Follows the connected type. A peer that connects with 666666 gets 15 frames a second of
    // pacing and stamps.
    REFERENCE_TIME SampleDuration() override
    {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
        return vih && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultFrameTime;
    }
    // Two buffers, each at least one picture and at least what the peer asked for.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
        return SetBuffers(allocator, request, 2,
                          std::max<long>(request->cbBuffer, static_cast<long>(vih->bmiHeader.biSizeImage)));
    }
    // Paints colour bars, then overwrites the top band with the sample index as 32 black or white
    // cells.
    void Fill(BYTE* data, long size, LONGLONG index) override
    {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
        const int width = vih->bmiHeader.biWidth;
        const int height = std::abs(vih->bmiHeader.biHeight);
        const bool rgb = m_mt.subtype == MEDIASUBTYPE_RGB24;
        // RGB rows are padded to four bytes, so a 322-pixel row takes 966 bytes, rounded up to
        // 968. YUY2 rows are two bytes a pixel, unpadded.
        const long stride = rgb ? ((width * 3 + 3) & ~3) : width * 2;
        // A buffer too small for the whole picture is left untouched, but the sample is still
        // stamped and counted.
        if (stride * height > size)
            return;
        static const BYTE kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
        // The band is one sixteenth of the height, for example 15 rows of 240, and always at least
        // one row.
        const int bandHeight = std::max(height / 16, 1);
        for (int y = 0; y < height; ++y) {
            // Bottom-up RGB: memory row 0 is the picture's last line.
            const int line = rgb ? height - 1 - y : y;
            BYTE* row = data + static_cast<long>(y) * stride;
            for (int x = 0; x < width; ++x) {
                // Eight equal bars across the width. At 320 pixels each bar is 40 pixels wide.
                const BYTE* c = kBars[x * 8 / width];
                BYTE r = c[0], g = c[1], b = c[2];
                if (line < bandHeight) {
                    // The width holds 32 cells, 10 pixels each at 320. The leftmost cell shows bit
                    // 31 of the index, and the rightmost cell shows bit 0. For index 5 the last
                    // three cells are white, black, white.
                    const int bit = x * 32 / width;
                    const BYTE v = ((index >> (31 - bit)) & 1) ? 235 : 16;
                    r = g = b = v;
                }
                if (rgb) {
                    // RGB24 stores each pixel as blue, green, red.
                    row[x * 3] = b;
                    row[x * 3 + 1] = g;
                    row[x * 3 + 2] = r;
                } else {
                    // Integer RGB to studio-range luma. The grey bar at 191 gives 16 + ((220 × 191
                    // + 128) >> 8) = 16 + 164 = 180.
                    const int yy = 16 + ((66 * r + 129 * g + 25 * b + 128) >> 8);
                    row[x * 2] = static_cast<BYTE>(yy);
                    // In YUY2, even pixels carry U and odd pixels carry V. Each is computed from
                    // that pixel's own colour.
                    if ((x & 1) == 0) {
                        row[x * 2 + 1] = static_cast<BYTE>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
                    } else {
                        row[x * 2 + 1] = static_cast<BYTE>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
                    }
                }
            }
        }
    }
};

// A 440 Hz tone, as the microphone of a camera or the card's line input would give something.
class CAudioPin : public CCapturePin {
public:
    // Three formats. Entry 0, 44100 Hz stereo, is the default. name is "Audio" beside a video pin,
    // otherwise "Capture".
    CAudioPin(HRESULT* phr, CSource* filter, LPCWSTR name, LogPtr log, volatile LONG* delivered)
        : CCapturePin(phr, filter, name, std::move(log), {AudioType(44100, 2), AudioType(22050, 2), AudioType(44100, 1)},
                      delivered)
    {
    }

protected:
    bool IsVideo() const override { return false; }
    // The connected type. It is read only once a connection has set m_mt.
    const WAVEFORMATEX* Wave() const { return reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat); }
    // Example line: "audio SetFormat 22050 2 16".
    void LogFormat(const CMediaType& type) override
    {
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        m_log->Add(L"audio SetFormat %lu %u %u", wfx->nSamplesPerSec, wfx->nChannels, wfx->wBitsPerSample);
    }
    // One fixed combination per caps entry: min and max channels, bits and rate are all equal to
    // that type's values.
    void FillCaps(const CMediaType& type, BYTE* caps) override
    {
        auto* c = reinterpret_cast<AUDIO_STREAM_CONFIG_CAPS*>(caps);
        ZeroMemory(c, sizeof(*c));
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        c->guid = MEDIATYPE_Audio;
        c->MinimumChannels = c->MaximumChannels = wfx->nChannels;
        c->ChannelsGranularity = 1;
        c->MinimumBitsPerSample = c->MaximumBitsPerSample = 16;
        c->BitsPerSampleGranularity = 8;
        c->MinimumSampleFrequency = c->MaximumSampleFrequency = static_cast<ULONG>(wfx->nSamplesPerSec);
        c->SampleFrequencyGranularity = 1;
    }
    // 20 ms of sound. At 44100 Hz stereo that is 176400 / 50 = 3528 bytes. At 22050 Hz stereo or
    // 44100 Hz mono it is 88200 / 50 = 1764 bytes.
    long BufferBytes() const { return static_cast<long>(Wave()->nAvgBytesPerSec / (1000 / kAudioBufferMs)); }
    REFERENCE_TIME SampleDuration() override { return kAudioBufferMs * 10000LL; }
    // Four buffers, each holding at least 20 ms of sound.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        return SetBuffers(allocator, request, 4, BufferBytes());
    }
    // After base pacing and stamping, the data length is cut to one 20 ms buffer, even if the
    // allocator gave larger buffers.
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        const HRESULT hr = CCapturePin::FillBuffer(sample);
        sample->SetActualDataLength(BufferBytes());
        return hr;
    }
    // Writes as many whole frames as both 20 ms and the buffer allow: 3528 / 4 = 882 frames at
    // 44100 Hz stereo.
    void Fill(BYTE* data, long size, LONGLONG) override
    {
        const WAVEFORMATEX* wfx = Wave();
        const long frames = std::min(BufferBytes(), size) / wfx->nBlockAlign;
        auto* out = reinterpret_cast<short*>(data);
        // Phase advance per frame. At 44100 Hz it is 2π × 440 / 44100, about 0.0627 radians.
        const double step = 2 * 3.14159265358979 * 440.0 / wfx->nSamplesPerSec;
        for (long i = 0; i < frames; ++i) {
            // An amplitude of 8000 out of 32767. Every channel gets the same value.
            const auto v = static_cast<short>(8000 * std::sin(m_phase));
            m_phase += step;
            // Wrapping keeps the phase small while keeping the tone continuous from one buffer to
            // the next.
            if (m_phase > 2 * 3.14159265358979)
                m_phase -= 2 * 3.14159265358979;
            for (int c = 0; c < wfx->nChannels; ++c)
                *out++ = v;
        }
    }

private:
    // Kept across buffers and across restarts, since OnThreadStartPlay does not reset it.
    double m_phase = 0;
};

// The tone controls no test needs; a card's mixer answers its switch and level.
class CMixerControls : public IAMAudioInputMixer {
public:
    // Every tone control answers E_NOTIMPL. Enable and MixLevel are left to the classes that
    // derive from this one.
    STDMETHODIMP put_Mono(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Mono(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Pan(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Pan(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Loudness(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Loudness(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Treble(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Treble(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TrebleRange(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Bass(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Bass(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BassRange(double*) override { return E_NOTIMPL; }
};

// ---------------------------------------------------------------------------------------------
// Pins of analogue connections (tuner to crossbar to capture) and mixer inputs: they connect and
// carry no samples.

class CAnalogPin : public CBasePin, public CMixerControls, public CPinCategoryProperty {
public:
    // A pin that accepts and offers one major type and never delivers samples. The lock is the
    // owning filter's.
    CAnalogPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, PIN_DIRECTION dir, const GUID& major)
        : CBasePin(L"fake analog pin", filter, lock, phr, name, dir), m_major(major), m_name(name)
    {
    }

    // Set on a mixer input: the pin then answers IAMAudioInputMixer.
    std::function<void(CAnalogPin*, const wchar_t*, double)> onMixer;
    // Set on a pin that tells its category (a card's analogue video input): it then answers
    // IKsPropertySet, and each read goes to the log.
    const GUID* category = nullptr;
    // When set, each category read is written to this log.
    LogPtr categoryLog;
    const std::wstring& Name() const { return m_name; }

    // Routed through the owner unknown like the capture pins, so the conditional interfaces below
    // decide what the pin answers.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
    // The mixer and property-set interfaces exist only when onMixer or category is set, so plain
    // analogue pins deny them.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAMAudioInputMixer && onMixer)
            return GetInterface(static_cast<IAMAudioInputMixer*>(this), ppv);
        if (riid == IID_IKsPropertySet && category)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }

    // Only the major type is checked, so any subtype or format of analogue video or audio
    // connects.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return pmt->majortype == m_major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Reached only through IKsPropertySet, which NonDelegatingQueryInterface hands out only when
    // category is set.
    const GUID& PinCategory() const override { return *category; }
    void OnCategoryRead() override
    {
        if (categoryLog)
            categoryLog->Add(L"get pin category");
    }
    // One type with only the major type filled in. Connect with no type agrees on it, because
    // CheckMediaType accepts it.
    HRESULT GetMediaType(int position, CMediaType* pmt) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&m_major);
        return S_OK;
    }
    // No samples flow through these pins, so flushing has nothing to do.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

    // IAMAudioInputMixer
    STDMETHODIMP put_Enable(BOOL enable) override { return Mixer(L"Enable", enable ? 1 : 0); }
    // Reports the state that the filter's selector last wrote.
    STDMETHODIMP get_Enable(BOOL* enable) override
    {
        if (!enable)
            return E_POINTER;
        *enable = m_enabled;
        return S_OK;
    }
    STDMETHODIMP put_MixLevel(double level) override { return Mixer(L"MixLevel", level); }
    // Starts at 0.5 until a MixLevel call on this pin changes it.
    STDMETHODIMP get_MixLevel(double* level) override
    {
        if (!level)
            return E_POINTER;
        *level = m_level;
        return S_OK;
    }

    // Public so that CFakeCaptureFilter::OnInputMixer can set them for every input when one is
    // enabled.
    BOOL m_enabled = FALSE;
    double m_level = 0.5;

private:
    // Hands the call to the filter's callback, which logs it and updates the pins. Without a
    // callback it answers E_NOTIMPL.
    HRESULT Mixer(const wchar_t* what, double value)
    {
        if (!onMixer)
            return E_NOTIMPL;
        onMixer(this, what, value);
        return S_OK;
    }

    const GUID m_major;
    std::wstring m_name;
};

// A filter of analogue pins only: the TV tuner, the TV audio decoder and the crossbar.
class CCompanionFilter : public CBaseFilter {
public:
    // A filter with its own lock, which its pins share. The log is shared with the capture filter
    // that made it.
    CCompanionFilter(LPCWSTR name, REFCLSID clsid, LogPtr log)
        : CBaseFilter(name, nullptr, &m_lock, clsid), m_log(std::move(log))
    {
    }
    // Deletes the pins it made. Reference counts of pins go to the filter, so the filter owns
    // them.
    ~CCompanionFilter() override
    {
        for (CAnalogPin* pin : m_pins)
            delete pin;
    }
    // Pins are numbered in the order they are added, so GetPin(n) returns the nth AddPin result.
    CAnalogPin* AddPin(LPCWSTR name, PIN_DIRECTION dir, const GUID& major)
    {
        HRESULT hr = S_OK;
        m_pins.push_back(new CAnalogPin(this, &m_lock, &hr, name, dir, major));
        return m_pins.back();
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override
    {
        // An index out of range gives null.
        return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<size_t>(n)] : nullptr;
    }
    // The current count, read by the capture filter's GetRefCounts.
    LONG RefCount() const { return m_cRef; }

protected:
    CCritSec m_lock;
    LogPtr m_log;
    std::vector<CAnalogPin*> m_pins;
};

// A companion answering the one control interface its kind of driver filter carries.
template <class Control, const IID& kIid>
class CCompanionWith : public CCompanionFilter, public Control {
public:
    // Adds one control interface to a companion. Control is both a base class and the interface
    // returned for kIid.
    CCompanionWith(LPCWSTR name, REFCLSID clsid, LogPtr log) : CCompanionFilter(name, clsid, std::move(log)) {}
    // Gives the companion the usual IUnknown methods, which route into its
    // NonDelegatingQueryInterface.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == kIid)
            return GetInterface(static_cast<Control*>(this), ppv);
        return CCompanionFilter::NonDelegatingQueryInterface(riid, ppv);
    }
};

// Class ids given to the three companions through CBaseFilter. They differ only in their first
// field.
const CLSID kClsidTuner = {0x42bbbe60, 0x8287, 0x4a48, {0x97, 0xd7, 0xbc, 0xd7, 0x48, 0xae, 0xd1, 0x98}};
const CLSID kClsidTvAudio = {0x42bbbe61, 0x8287, 0x4a48, {0x97, 0xd7, 0xbc, 0xd7, 0x48, 0xae, 0xd1, 0x98}};
const CLSID kClsidCrossbar = {0x42bbbe62, 0x8287, 0x4a48, {0x97, 0xd7, 0xbc, 0xd7, 0x48, 0xae, 0xd1, 0x98}};

// What a test chose for the filters made from now on: REG_DWORD values under the device's class key
// (FakeDevices.h), read when a filter is made.
struct DeviceSwitches {
    // Defaults used when a value is not set: tuner and decoder present, and procamp present.
    bool noTuner = false;
    bool noDecoder = false;
    bool noProcAmp = false;
    // The standards the decoder reports and accepts.
    LONG standards = AnalogVideo_NTSC_M | AnalogVideo_PAL_B;
    // Sets bits 0 through VideoProcAmp_Gain: with Gain at 9 that is 0x3FF, every property from
    // brightness to gain.
    LONG procAmpSupported = (1 << (VideoProcAmp_Gain + 1)) - 1;
    // put_CountryCode is refused only for exactly this value, which is -1 unless a switch sets it.
    LONG refusedCountry = -1;
    // A bit mask of modes. put_Mode refuses any mode whose bit is missing.
    LONG modes = AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO | AMTUNER_MODE_DSS;
};

// A card's tuner: channels 1 to 125 on two input connections, antenna or cable on each, the modes
// it was made with; it keeps what it is told, refuses the country it was made to refuse and a mode
// it does not have.
class CFakeTuner : public CCompanionWith<IAMTVTuner, IID_IAMTVTuner> {
public:
    // Builds the two output pins that AddCompanions wires to the crossbar and to the TV audio
    // filter.
    CFakeTuner(LogPtr log, const DeviceSwitches& switches)
        : CCompanionWith(L"ZevCast Fake TV Tuner", kClsidTuner, std::move(log)), m_refusedCountry(switches.refusedCountry),
          m_modes(switches.modes)
    {
        video = AddPin(L"Analog Video", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo);
        audio = AddPin(L"Analog Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio);
    }
    // Also answers the base interface IAMTuner with the same object.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAMTuner)
            return GetInterface(static_cast<IAMTuner*>(this), ppv);
        return CCompanionWith::NonDelegatingQueryInterface(riid, ppv);
    }
    // Public so that AddCompanions can connect them.
    CAnalogPin* video;
    CAnalogPin* audio;

    // Logged before the range check, so refused calls show in the log too. Channel 0 or 126 gets
    // E_INVALIDARG and keeps the old channel.
    STDMETHODIMP put_Channel(LONG channel, LONG videoSub, LONG audioSub) override
    {
        m_log->Add(L"tuner put_Channel %ld", channel);
        if (channel < kMinChannel || channel > kMaxChannel)
            return E_INVALIDARG;
        m_channel = channel;
        m_subChannels[0] = videoSub;
        m_subChannels[1] = audioSub;
        return S_OK;
    }
    STDMETHODIMP get_Channel(LONG* channel, LONG* video, LONG* audio) override
    {
        // Query calls log with a leading "get", setters without it.
        m_log->Add(L"get tuner get_Channel");
        if (!channel || !video || !audio)
            return E_POINTER;
        *channel = m_channel;
        *video = m_subChannels[0];
        *audio = m_subChannels[1];
        return S_OK;
    }
    STDMETHODIMP ChannelMinMax(LONG* min, LONG* max) override
    {
        m_log->Add(L"get tuner ChannelMinMax");
        if (!min || !max)
            return E_POINTER;
        *min = kMinChannel;
        *max = kMaxChannel;
        return S_OK;
    }
    STDMETHODIMP put_CountryCode(LONG country) override
    {
        m_log->Add(L"tuner put_CountryCode %ld", country);
        // The refused country gets E_FAIL and the previous country stays.
        if (country == m_refusedCountry)
            return E_FAIL;
        m_country = country;
        return S_OK;
    }
    STDMETHODIMP get_CountryCode(LONG* country) override
    {
        m_log->Add(L"get tuner get_CountryCode");
        if (!country)
            return E_POINTER;
        *country = m_country;
        return S_OK;
    }
    // The tuning space, logon and logout are accepted without effect.
    STDMETHODIMP put_TuningSpace(LONG) override { return S_OK; }
    STDMETHODIMP get_TuningSpace(LONG* space) override { return space ? (*space = 0, S_OK) : E_POINTER; }
    STDMETHODIMP Logon(HANDLE) override { return S_OK; }
    STDMETHODIMP Logout() override { return S_OK; }
    // Always reports a signal, whatever the channel.
    STDMETHODIMP SignalPresent(LONG* strength) override
    {
        return strength ? (*strength = AMTUNER_SIGNALPRESENT, S_OK) : E_POINTER;
    }
    STDMETHODIMP put_Mode(AMTunerModeType mode) override
    {
        m_log->Add(L"tuner put_Mode %d", static_cast<int>(mode));
        // DEFAULT is 0, which matches no bit, so it is mapped to TV before the mask test.
        if (mode == AMTUNER_MODE_DEFAULT)
            mode = AMTUNER_MODE_TV;
        // For example, with modes TV and FM only, putting DSS gets E_INVALIDARG.
        if (!(m_modes & mode))
            return E_INVALIDARG;
        m_mode = mode;
        return S_OK;
    }
    STDMETHODIMP get_Mode(AMTunerModeType* mode) override
    {
        m_log->Add(L"get tuner get_Mode");
        return mode ? (*mode = m_mode, S_OK) : E_POINTER;
    }
    STDMETHODIMP GetAvailableModes(LONG* modes) override
    {
        m_log->Add(L"get tuner GetAvailableModes");
        return modes ? (*modes = m_modes, S_OK) : E_POINTER;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }
    // Fixed, independent of the decoder's standards switch.
    STDMETHODIMP get_AvailableTVFormats(LONG* standard) override
    {
        return standard ? (*standard = AnalogVideo_NTSC_M | AnalogVideo_PAL_B, S_OK) : E_POINTER;
    }
    STDMETHODIMP get_TVFormat(LONG* standard) override { return standard ? (*standard = AnalogVideo_NTSC_M, S_OK) : E_POINTER; }
    STDMETHODIMP AutoTune(LONG, LONG* signal) override { return signal ? (*signal = 1, S_OK) : E_POINTER; }
    STDMETHODIMP StoreAutoTune() override { return S_OK; }
    STDMETHODIMP get_NumInputConnections(LONG* number) override
    {
        m_log->Add(L"get tuner get_NumInputConnections");
        // Two input connections, numbered 0 and 1.
        return number ? (*number = kInputConnections, S_OK) : E_POINTER;
    }
    STDMETHODIMP put_InputType(LONG index, TunerInputType type) override
    {
        m_log->Add(L"tuner put_InputType %ld %d", index, static_cast<int>(type));
        // Only indexes 0 and 1 are kept. Any other gets E_INVALIDARG.
        if (index < 0 || index >= kInputConnections)
            return E_INVALIDARG;
        m_inputTypes[index] = type;
        return S_OK;
    }
    STDMETHODIMP get_InputType(LONG index, TunerInputType* type) override
    {
        m_log->Add(L"get tuner get_InputType %ld", index);
        if (!type)
            return E_POINTER;
        if (index < 0 || index >= kInputConnections)
            return E_INVALIDARG;
        *type = m_inputTypes[index];
        return S_OK;
    }
    STDMETHODIMP put_ConnectInput(LONG index) override
    {
        m_log->Add(L"tuner put_ConnectInput %ld", index);
        if (index < 0 || index >= kInputConnections)
            return E_INVALIDARG;
        m_connectInput = index;
        return S_OK;
    }
    STDMETHODIMP get_ConnectInput(LONG* index) override
    {
        m_log->Add(L"get tuner get_ConnectInput");
        return index ? (*index = m_connectInput, S_OK) : E_POINTER;
    }
    // Both frequencies are fixed, whatever channel is set.
    STDMETHODIMP get_VideoFrequency(LONG* freq) override { return freq ? (*freq = 55250000, S_OK) : E_POINTER; }
    STDMETHODIMP get_AudioFrequency(LONG* freq) override { return freq ? (*freq = 59750000, S_OK) : E_POINTER; }

private:
    // Channels from 1 to 125.
    static constexpr LONG kMinChannel = 1;
    static constexpr LONG kMaxChannel = 125;
    static constexpr LONG kInputConnections = 2;
    const LONG m_refusedCountry;
    const LONG m_modes;
    // Starting state: channel 1, default subchannels, country 1, TV mode, cable on both inputs,
    // input 0 connected.
    LONG m_channel = 1;
    LONG m_subChannels[2] = {AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT};
    LONG m_country = 1;
    AMTunerModeType m_mode = AMTUNER_MODE_TV;
    TunerInputType m_inputTypes[kInputConnections] = {TunerInputCable, TunerInputCable};
    LONG m_connectInput = 0;
};

class CFakeTvAudio : public CCompanionWith<IAMTVAudio, IID_IAMTVAudio> {
public:
    explicit CFakeTvAudio(LogPtr log) : CCompanionWith(L"ZevCast Fake TV Audio", kClsidTvAudio, std::move(log))
    {
        in = AddPin(L"TVAudio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio);
        // The input is fed by the tuner's audio pin, and the output feeds crossbar input 2.
        out = AddPin(L"TVAudio Out", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio);
    }
    CAnalogPin* in;
    CAnalogPin* out;

    // Mono and stereo, both as hardware-supported and as available modes.
    STDMETHODIMP GetHardwareSupportedTVAudioModes(LONG* modes) override
    {
        return modes ? (*modes = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO, S_OK) : E_POINTER;
    }
    STDMETHODIMP GetAvailableTVAudioModes(LONG* modes) override { return GetHardwareSupportedTVAudioModes(modes); }
    STDMETHODIMP get_TVAudioMode(LONG* mode) override { return mode ? (*mode = m_mode, S_OK) : E_POINTER; }
    // Any value is kept and logged, with no check against the supported modes.
    STDMETHODIMP put_TVAudioMode(LONG mode) override
    {
        m_log->Add(L"tvaudio put_TVAudioMode %ld", mode);
        m_mode = mode;
        return S_OK;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

private:
    // Starts in stereo.
    LONG m_mode = AMTVAUDIO_MODE_STEREO;
};

// Inputs: video tuner, composite, audio tuner, audio line, S-Video, SCART; outputs: video decoder,
// audio decoder. Video goes only to the video output and sound only to the audio output, and the
// SCART input is wired to nothing: it cannot be routed at all.
class CFakeCrossbar : public CCompanionWith<IAMCrossbar, IID_IAMCrossbar> {
public:
    // Pins are added inputs first, so GetPin 0 to 5 are the inputs and 6 and 7 the outputs. The
    // vectors let AddCompanions reach them by crossbar index.
    explicit CFakeCrossbar(LogPtr log) : CCompanionWith(L"ZevCast Fake Crossbar", kClsidCrossbar, std::move(log))
    {
        for (const Row& row : kInputs)
            inputs.push_back(AddPin(row.name, PINDIR_INPUT, row.video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio));
        for (const Row& row : kOutputs)
            outputs.push_back(AddPin(row.name, PINDIR_OUTPUT, row.video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio));
    }
    std::vector<CAnalogPin*> inputs;
    std::vector<CAnalogPin*> outputs;

    // The interface's order: outputs first, then inputs.
    STDMETHODIMP get_PinCounts(LONG* outputCount, LONG* inputCount) override
    {
        m_log->Add(L"get crossbar get_PinCounts");
        if (!outputCount || !inputCount)
            return E_POINTER;
        *outputCount = kOutputCount;
        *inputCount = kInputCount;
        return S_OK;
    }
    STDMETHODIMP CanRoute(LONG output, LONG input) override
    {
        m_log->Add(L"get crossbar CanRoute %ld %ld", output, input);
        // S_OK, S_FALSE when the pair cannot be routed, or E_INVALIDARG for an index out of range.
        return Routable(output, input);
    }
    STDMETHODIMP Route(LONG output, LONG input) override
    {
        m_log->Add(L"crossbar Route %ld %ld", output, input);
        // Every non-S_OK answer of Routable becomes S_FALSE here, so out-of-range indexes also get
        // S_FALSE. For example, Route(0, 1) connects composite, Route(0, 2) and Route(0, 5) are
        // refused, and Route(2, 0) is refused too.
        if (Routable(output, input) != S_OK)
            return S_FALSE;
        m_routed[output] = input;
        return S_OK;
    }
    STDMETHODIMP get_IsRoutedTo(LONG output, LONG* input) override
    {
        m_log->Add(L"get crossbar get_IsRoutedTo %ld", output);
        if (!input)
            return E_POINTER;
        if (output < 0 || output >= kOutputCount)
            return E_INVALIDARG;
        *input = m_routed[output];
        return S_OK;
    }
    // Returns the related pin index and physical type from the row. For example, input 0 (video
    // tuner) is related to input 2 (audio tuner), and SCART is related to none (-1).
    STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override
    {
        m_log->Add(L"get crossbar get_CrossbarPinInfo %d %ld", isInput ? 1 : 0, index);
        if (!related || !type)
            return E_POINTER;
        if (index < 0 || index >= (isInput ? kInputCount : kOutputCount))
            return E_INVALIDARG;
        const Row& row = isInput ? kInputs[index] : kOutputs[index];
        *related = row.related;
        *type = row.type;
        return S_OK;
    }

private:
    // One crossbar pin: its name, whether it carries video, its physical connector type and the
    // index of its related pin.
    struct Row {
        const wchar_t* name;
        bool video;
        LONG type;
        LONG related;
    };
    static constexpr LONG kInputCount = 6;
    static constexpr LONG kOutputCount = 2;
    static constexpr Row kInputs[kInputCount] = {
        {L"Video Tuner In", true, PhysConn_Video_Tuner, 2},
        {L"Video Composite In", true, PhysConn_Video_Composite, 3},
        {L"Audio Tuner In", false, PhysConn_Audio_Tuner, 0},
        {L"Audio Line In", false, PhysConn_Audio_Line, 1},
        {L"Video SVideo In", true, PhysConn_Video_SVideo, 3},
        {L"Video SCART In", true, PhysConn_Video_SCART, -1},
    };
    static constexpr Row kOutputs[kOutputCount] = {
        {L"Video Decoder Out", true, PhysConn_Video_VideoDecoder, 1},
        {L"Audio Decoder Out", false, PhysConn_Audio_AudioDecoder, 0},
    };
    // The SCART row.
    static constexpr LONG kUnwiredInput = 5;
    // Routable when both indexes are in range, the input is not SCART, and input and output carry
    // the same kind. Input 3 to output 1 (audio) is S_OK, and input 3 to output 0 is S_FALSE.
    static HRESULT Routable(LONG output, LONG input)
    {
        if (output < 0 || output >= kOutputCount || input < 0 || input >= kInputCount)
            return E_INVALIDARG;
        return input != kUnwiredInput && kInputs[input].video == kOutputs[output].video ? S_OK : S_FALSE;
    }
    // The video output starts routed from input 0 (video tuner). The audio output starts routed to
    // nothing.
    LONG m_routed[kOutputCount] = {0, -1};
};

// ---------------------------------------------------------------------------------------------
// The device filter.

std::vector<std::wstring> ReadInputNames(REFCLSID clsid)
{
    // Builds "CLSID\" followed by the braced GUID. StringFromGUID2 writes 38 characters plus a
    // null, well within the 40 allowed after offset 6.
    wchar_t key[80] = L"CLSID\\";
    StringFromGUID2(clsid, key + 6, 40);
    std::vector<std::wstring> names;
    wchar_t buffer[2048] = {};
    // The size leaves two wide zeros at the end of the buffer, so the list stays double-terminated
    // even if the stored value is not.
    DWORD size = sizeof(buffer) - 2 * sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, kLineInNamesValue, RRF_RT_REG_MULTI_SZ, &type, buffer, &size) ==
        ERROR_SUCCESS) {
        // Stops at the first empty string. A stored empty list therefore gives a card with no
        // input pins.
        for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
            names.emplace_back(p);
        return names;
    }
    // Used when the value is absent, of another type or too long.
    return {L"Microphone", L"Line In", L"Stereo Mix"};
}

// A REG_DWORD switch under the class key, or the default when it is not set: a test sets them
// for a filter it never gets hold of before it is used (one the graph, or the studio, makes).
LONG ReadSwitch(REFCLSID clsid, LPCWSTR name, LONG fallback)
{
    wchar_t key[80] = L"CLSID\\";
    StringFromGUID2(clsid, key + 6, 40);
    DWORD value = 0, size = sizeof(value);
    // A value of any type other than REG_DWORD fails the read and gives the fallback.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
        return static_cast<LONG>(value);
    return fallback;
}

// Read once per filter, in its constructor. Switches changed later affect only filters made
// afterwards. Any nonzero value turns a boolean switch on.
DeviceSwitches ReadSwitches(REFCLSID clsid)
{
    DeviceSwitches s;
    s.noTuner = ReadSwitch(clsid, kNoTunerValue, 0) != 0;
    s.noDecoder = ReadSwitch(clsid, kNoDecoderValue, 0) != 0;
    s.noProcAmp = ReadSwitch(clsid, kNoProcAmpValue, 0) != 0;
    s.standards = ReadSwitch(clsid, kAvailableStandardsValue, s.standards);
    s.procAmpSupported = ReadSwitch(clsid, kProcAmpSupportedValue, s.procAmpSupported);
    s.refusedCountry = ReadSwitch(clsid, kRefusedCountryValue, s.refusedCountry);
    s.modes = ReadSwitch(clsid, kAvailableModesValue, s.modes);
    return s;
}

// The line-in's one property page: a window with one line of text, as small as a driver's page.
class CFakeLineInPage : public CUnknown, public IPropertyPage {
public:
    // A plain COM object, made through the factory entry for its class id.
    CFakeLineInPage(LPUNKNOWN outer, HRESULT* phr) : CUnknown(L"fake line-in page", outer, phr) {}
    // Drops the site reference SetPageSite took.
    ~CFakeLineInPage() override
    {
        if (m_site)
            m_site->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPropertyPage)
            return GetInterface(static_cast<IPropertyPage*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // Replaces the held site. A null site just releases the old one.
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override
    {
        if (m_site)
            m_site->Release();
        m_site = site;
        if (m_site)
            m_site->AddRef();
        return S_OK;
    }
    // A static child window without WS_VISIBLE, so it stays hidden until Show.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override
    {
        m_hwnd = CreateWindowExW(0, L"STATIC", L"Recording level", WS_CHILD, rect->left, rect->top,
                                 rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
        return m_hwnd ? S_OK : E_FAIL;
    }
    // The window can be made again by the next Activate.
    STDMETHODIMP Deactivate() override
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override
    {
        if (!info)
            return E_POINTER;
        // The title is copied into task memory, which the caller frees, with its terminating null
        // included.
        const size_t bytes = (wcslen(kFakeLineInPageTitle) + 1) * sizeof(wchar_t);
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!info->pszTitle)
            return E_OUTOFMEMORY;
        memcpy(info->pszTitle, kFakeLineInPageTitle, bytes);
        info->size = {200, 60};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    // The page shows no object state, so the objects it is given are ignored.
    STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
    STDMETHODIMP Show(UINT show) override
    {
        if (m_hwnd)
            ShowWindow(m_hwnd, show);
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT rect) override
    {
        if (m_hwnd)
            MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    // Never dirty, so Apply has nothing to save.
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    IPropertyPageSite* m_site = nullptr;
    HWND m_hwnd = nullptr;
};

// One device filter: capture pins from CSource, extra input pins, companions, and the control
// interfaces. Which interfaces it answers depends on its row and switches.
class CFakeCaptureFilter : public CSource,
                           public IZcFakeDevice,
                           public ISpecifyPropertyPages,
                           public IAMVideoProcAmp,
                           public IAMAnalogVideoDecoder,
                           public CMixerControls {
public:
    // Output pins come first, video before audio, because the pin constructors register them in
    // this order. The analogue or mixer input pins follow, kept in m_inputs.
    CFakeCaptureFilter(const DeviceSpec& spec, HRESULT* phr)
        : CSource(L"fake capture device", nullptr, *spec.clsid, phr), m_spec(spec), m_log(std::make_shared<ZCallLog>()),
          m_switches(ReadSwitches(*spec.clsid))
    {
        // A stored failure code makes every Pause fail from the start, until SetPauseResult
        // changes it.
        m_pauseResult = static_cast<HRESULT>(ReadSwitch(*spec.clsid, kPauseResultValue, S_OK));
        if (spec.video)
            new CVideoPin(phr, this, m_log, &m_videoDelivered);
        if (spec.audio)
            new CAudioPin(phr, this, spec.video ? L"Audio" : L"Capture", m_log, &m_audioDelivered);
        if (spec.tv) {
            HRESULT hr = S_OK;
            // Shares the filter's state lock. The crossbar's video output connects to this pin
            // when companions are added.
            m_analogIn = new CAnalogPin(this, pStateLock(), &hr, L"Analog Video In", PINDIR_INPUT, MEDIATYPE_AnalogVideo);
            m_analogIn->category = &PIN_CATEGORY_ANALOGVIDEOIN;
            m_analogIn->categoryLog = m_log;
            m_inputs.push_back(m_analogIn);
        }
        if (spec.mixer) {
            for (const std::wstring& name : ReadInputNames(*spec.clsid)) {
                HRESULT hr = S_OK;
                auto* pin = new CAnalogPin(this, pStateLock(), &hr, name.c_str(), PINDIR_INPUT, MEDIATYPE_AnalogAudio);
                // The callback holds a raw filter pointer. The pins holding it are deleted in the
                // filter's destructor.
                pin->onMixer = [this](CAnalogPin* p, const wchar_t* what, double value) { OnInputMixer(p, what, value); };
                m_inputs.push_back(pin);
            }
        }
    }
    // Deletes the input pins this class made, and gives back the one reference AddCompanions took
    // on each companion.
    ~CFakeCaptureFilter() override
    {
        for (CAnalogPin* pin : m_inputs)
            delete pin;
        for (CCompanionFilter* companion : m_companions)
            companion->Release();
    }

    // IUnknown calls route into NonDelegatingQueryInterface below.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The private interface is answered by every device. Procamp and decoder are answered by
        // video rows unless switched off, and the mixer and pages only by the mixer row.
        if (riid == IID_IZcFakeDevice)
            return GetInterface(static_cast<IZcFakeDevice*>(this), ppv);
        if (m_spec.video && !m_switches.noProcAmp && riid == IID_IAMVideoProcAmp)
            return GetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
        if (m_spec.video && !m_switches.noDecoder && riid == IID_IAMAnalogVideoDecoder)
            return GetInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
        if (m_spec.mixer && riid == IID_IAMAudioInputMixer)
            return GetInterface(static_cast<IAMAudioInputMixer*>(this), ppv);
        if (m_spec.mixer && riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }

    // ISpecifyPropertyPages (the line-in): one page.
    STDMETHODIMP GetPages(CAUUID* pages) override
    {
        if (!pages)
            return E_POINTER;
        // The caller frees this with CoTaskMemFree. The one page is the line-in page class.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems)
            return E_OUTOFMEMORY;
        pages->cElems = 1;
        pages->pElems[0] = CLSID_ZcFakeLineInPage;
        return S_OK;
    }

    // Capture pins plus inputs. A TV card has 1 + 1 = 2 pins, and the line-in with its default
    // names has 1 + 3 = 4.
    int GetPinCount() override { return CSource::GetPinCount() + static_cast<int>(m_inputs.size()); }
    CBasePin* GetPin(int n) override
    {
        const int outputs = CSource::GetPinCount();
        if (n < outputs)
            return CSource::GetPin(n);
        // Past the output pins, the index counts into m_inputs. Beyond those, the result is null.
        n -= outputs;
        return n < static_cast<int>(m_inputs.size()) ? m_inputs[static_cast<size_t>(n)] : nullptr;
    }

    STDMETHODIMP Pause() override
    {
        // Checked on each Pause. The failure is returned as it stands, with no change of state.
        if (FAILED(m_pauseResult)) {
            m_log->Add(L"Pause refused");
            return m_pauseResult;
        }
        return CSource::Pause();
    }

    // A TV card's driver brings its tuner, TV audio and crossbar into the graph with it.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        // Companions are added only after a successful join to a real graph, on a TV row, and only
        // the first time. Leaving the graph (null) or joining again adds none.
        const HRESULT hr = CSource::JoinFilterGraph(graph, name);
        if (SUCCEEDED(hr) && graph && m_spec.tv && m_companions.empty())
            AddCompanions(graph);
        return hr;
    }

    // IZcFakeDevice
    STDMETHODIMP GetLog(LPWSTR* text) override { return m_log->Get(text); }
    // Overrides the registry switch for later Pause calls. S_OK lets them through again.
    STDMETHODIMP SetPauseResult(HRESULT result) override
    {
        m_pauseResult = result;
        return S_OK;
    }
    // Counts run from construction. A restart resets the pin's index but not these counters.
    STDMETHODIMP GetDelivered(LONG* video, LONG* audio) override
    {
        if (!video || !audio)
            return E_POINTER;
        *video = m_videoDelivered;
        *audio = m_audioDelivered;
        return S_OK;
    }
    STDMETHODIMP GetSelectedInput(LONG* index) override
    {
        if (!index)
            return E_POINTER;
        *index = m_selected;
        return S_OK;
    }
    // A companion that was never made reports 0.
    STDMETHODIMP GetRefCounts(LONG* filter, LONG* tuner, LONG* tvAudio, LONG* crossbar) override
    {
        if (!filter || !tuner || !tvAudio || !crossbar)
            return E_POINTER;
        *filter = m_cRef;
        *tuner = m_tuner ? m_tuner->RefCount() : 0;
        *tvAudio = m_tvAudio ? m_tvAudio->RefCount() : 0;
        *crossbar = m_crossbar ? m_crossbar->RefCount() : 0;
        return S_OK;
    }

    // IAMVideoProcAmp: brightness to gain, those the device was made with; kept and logged.
    STDMETHODIMP GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags) override
    {
        // Logged before validation, like every procamp call.
        m_log->Add(L"get procamp GetRange %ld", property);
        if (!min || !max || !step || !def || !flags)
            return E_POINTER;
        if (!HasProcAmp(property))
            return E_PROP_ID_UNSUPPORTED;
        *min = -property;
        *max = 255 - property;
        *step = property + 1;
        *def = 128;
        *flags = VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto;
        return S_OK;
    }
    STDMETHODIMP Set(LONG property, LONG value, LONG flags) override
    {
        m_log->Add(L"procamp Set %ld %ld %ld", property, value, flags);
        if (!HasProcAmp(property))
            return E_PROP_ID_UNSUPPORTED;
        // Value and flags are kept as given.
        m_procAmp[property] = value;
        m_procAmpFlags[property] = flags;
        return S_OK;
    }
    // Returns what Set last stored: 0 with the manual flag until then.
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override
    {
        m_log->Add(L"get procamp Get %ld", property);
        if (!value || !flags)
            return E_POINTER;
        if (!HasProcAmp(property))
            return E_PROP_ID_UNSUPPORTED;
        *value = m_procAmp[property];
        *flags = m_procAmpFlags[property];
        return S_OK;
    }

    // IAMAnalogVideoDecoder: the standards it was made with; refuses any other.
    STDMETHODIMP get_AvailableTVFormats(LONG* standard) override
    {
        m_log->Add(L"get decoder get_AvailableTVFormats");
        return standard ? (*standard = m_switches.standards, S_OK) : E_POINTER;
    }
    STDMETHODIMP put_TVFormat(LONG standard) override
    {
        m_log->Add(L"decoder put_TVFormat 0x%lx", standard);
        // Accepted when the standard shares any bit with the switch mask. With NTSC_M and PAL_B,
        // PAL_B is kept and SECAM is refused.
        if (!(standard & m_switches.standards))
            return E_INVALIDARG;
        m_tvFormat = standard;
        return S_OK;
    }
    STDMETHODIMP get_TVFormat(LONG* standard) override
    {
        m_log->Add(L"get decoder get_TVFormat");
        return standard ? (*standard = m_tvFormat, S_OK) : E_POINTER;
    }
    // Fixed answers: always locked, 525 lines, output enabled.
    STDMETHODIMP get_HorizontalLocked(LONG* locked) override { return locked ? (*locked = 1, S_OK) : E_POINTER; }
    STDMETHODIMP put_VCRHorizontalLocking(LONG) override { return S_OK; }
    STDMETHODIMP get_VCRHorizontalLocking(LONG* locking) override { return locking ? (*locking = 0, S_OK) : E_POINTER; }
    STDMETHODIMP get_NumberOfLines(LONG* lines) override { return lines ? (*lines = 525, S_OK) : E_POINTER; }
    STDMETHODIMP put_OutputEnable(LONG) override { return S_OK; }
    STDMETHODIMP get_OutputEnable(LONG* enable) override { return enable ? (*enable = 1, S_OK) : E_POINTER; }

    // IAMAudioInputMixer of the whole card: its master switch and level.
    STDMETHODIMP put_Enable(BOOL enable) override
    {
        // The master switch is only logged. get_Enable reports TRUE whatever was put.
        m_log->Add(L"mixer Enable %d", enable ? 1 : 0);
        return S_OK;
    }
    STDMETHODIMP get_Enable(BOOL* enable) override { return enable ? (*enable = TRUE, S_OK) : E_POINTER; }
    STDMETHODIMP put_MixLevel(double level) override
    {
        m_log->Add(L"mixer MixLevel %.2f", level);
        return S_OK;
    }
    // Always 1.0, whatever MixLevel was put.
    STDMETHODIMP get_MixLevel(double* level) override { return level ? (*level = 1.0, S_OK) : E_POINTER; }

    // Read by the worker thread without the state lock, since Stop holds that lock while waiting
    // for the thread.
    bool IsRunningNow() const { return m_State == State_Running; }

private:
    // A recording selector: the input enabled last is the one that records.
    void OnInputMixer(CAnalogPin* pin, const wchar_t* what, double value)
    {
        // "Enable" changes the selection. Any other name is a level change.
        if (wcscmp(what, L"Enable") == 0) {
            m_log->Add(L"mixer %ls Enable %d", pin->Name().c_str(), value != 0 ? 1 : 0);
            // Enabling one input disables all others. With three inputs, enabling "Line In"
            // selects index 1 and clears the other two.
            for (size_t i = 0; i < m_inputs.size(); ++i) {
                if (m_inputs[i] == pin) {
                    pin->m_enabled = value != 0;
                    if (value != 0)
                        m_selected = static_cast<LONG>(i);
                } else if (value != 0) {
                    m_inputs[i]->m_enabled = FALSE;
                }
            }
            // Disabling clears only that pin. The selection is cleared only if it was the selected
            // input, so disabling Microphone while Line In records leaves 1.
            if (value == 0 && m_selected >= 0 && m_inputs[static_cast<size_t>(m_selected)] == pin)
                m_selected = -1;
        } else {
            m_log->Add(L"mixer %ls MixLevel %.2f", pin->Name().c_str(), value);
            pin->m_level = value;
        }
    }

    // A card made without its tuner keeps the crossbar: a capture card with analogue inputs only.
    void AddCompanions(IFilterGraph* graph)
    {
        // The crossbar is always made. The tuner and the TV audio filter are made together or not
        // at all.
        m_crossbar = new CFakeCrossbar(m_log);
        if (!m_switches.noTuner) {
            m_tuner = new CFakeTuner(m_log, m_switches);
            m_tvAudio = new CFakeTvAudio(m_log);
        }
        // Nulls are skipped. Each made companion gets one reference of the filter's own, which the
        // destructor gives back.
        for (CCompanionFilter* companion : {static_cast<CCompanionFilter*>(m_tuner),
                                            static_cast<CCompanionFilter*>(m_tvAudio),
                                            static_cast<CCompanionFilter*>(m_crossbar)}) {
            if (companion) {
                companion->AddRef();
                m_companions.push_back(companion);
            }
        }
        // Each companion is added to the graph before its pins are connected.
        if (m_tuner) {
            graph->AddFilter(m_tuner, L"ZevCast Fake TV Tuner");
            graph->AddFilter(m_tvAudio, L"ZevCast Fake TV Audio");
        }
        graph->AddFilter(m_crossbar, L"ZevCast Fake Crossbar");
        if (m_tuner) {
            // Tuner video feeds crossbar input 0, tuner audio feeds TV audio, and TV audio feeds
            // crossbar input 2. Connection results are not checked.
            m_tuner->video->Connect(m_crossbar->inputs[0], nullptr);
            m_tuner->audio->Connect(m_tvAudio->in, nullptr);
            m_tvAudio->out->Connect(m_crossbar->inputs[2], nullptr);
        }
        // The crossbar's video output feeds the card's analogue video input. Without a tuner, this
        // is the only connection.
        m_crossbar->outputs[0]->Connect(m_analogIn, nullptr);
    }
    bool HasProcAmp(LONG property) const
    {
        // With a mask of 0x5, brightness (0) and hue (2) are supported. Negative properties and
        // any property past gain are not.
        return property >= 0 && property <= VideoProcAmp_Gain && (m_switches.procAmpSupported & (1 << property));
    }

    // Refers into kDevices, which lives as long as the module.
    const DeviceSpec& m_spec;
    LogPtr m_log;
    const DeviceSwitches m_switches;
    std::vector<CAnalogPin*> m_inputs; // after the capture pins, in this order
    CAnalogPin* m_analogIn = nullptr;
    std::vector<CCompanionFilter*> m_companions; // one reference each
    CFakeTuner* m_tuner = nullptr;               // the same companions, by kind
    CFakeTvAudio* m_tvAudio = nullptr;
    CFakeCrossbar* m_crossbar = nullptr;
    HRESULT m_pauseResult = S_OK;
    // Written by the pins' worker threads and read by GetDelivered.
    volatile LONG m_videoDelivered = 0;
    volatile LONG m_audioDelivered = 0;
    // An index into m_inputs, or -1 when no input records.
    LONG m_selected = -1;
    // Indexed by procamp property, from brightness (0) to gain.
    LONG m_procAmp[VideoProcAmp_Gain + 1] = {};
    LONG m_procAmpFlags[VideoProcAmp_Gain + 1] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}; // VideoProcAmp_Flags_Manual
    // The current standard, changed only by an accepted put_TVFormat.
    LONG m_tvFormat = AnalogVideo_NTSC_M;
};

// Every CCapturePin is made by the CFakeCaptureFilter constructor with that filter as its owner,
// so the cast matches the real type.
bool CCapturePin::IsRunning()
{
    return static_cast<CFakeCaptureFilter*>(m_pFilter)->IsRunningNow();
}

// ---------------------------------------------------------------------------------------------
// Registration: each device in its category, as a driver's filter is listed.

const AMOVIESETUP_MEDIATYPE kVideoPinType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
// Any subtype of the major type.
const AMOVIESETUP_MEDIATYPE kAudioPinType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
// Each device is described with one output pin named "Capture", of video or audio.
const AMOVIESETUP_PIN kVideoPins[] = {{L"Capture", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideoPinType}};
const AMOVIESETUP_PIN kAudioPins[] = {{L"Capture", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioPinType}};

// Empty until g_describe's constructor fills it during static initialisation, before registration
// reads it.
AMOVIESETUP_FILTER g_setup[kDeviceCount];

// Factory function for the line-in property page.
CUnknown* CALLBACK NewLineInPage(LPUNKNOWN outer, HRESULT* phr)
{
    return new CFakeLineInPage(outer, phr);
}

// One instantiation per row, since a factory entry takes a plain function with no room for an
// index. The outer unknown is ignored.
template <int I>
CUnknown* CALLBACK NewDevice(LPUNKNOWN, HRESULT* phr)
{
    auto* filter = new CFakeCaptureFilter(kDevices[I], phr);
    // Converted through CSource to the CUnknown that the factory hands back.
    return static_cast<CSource*>(filter);
}

} // namespace

// Entries 0 to 3 follow kDevices row by row. The page entry has no setup data, so registration
// lists it only as a COM class.
CFactoryTemplate g_Templates[kDeviceCount + 1] = {
    {kDevices[0].name, kDevices[0].clsid, NewDevice<0>, nullptr, &g_setup[0]},
    {kDevices[1].name, kDevices[1].clsid, NewDevice<1>, nullptr, &g_setup[1]},
    {kDevices[2].name, kDevices[2].clsid, NewDevice<2>, nullptr, &g_setup[2]},
    {kDevices[3].name, kDevices[3].clsid, NewDevice<3>, nullptr, &g_setup[3]},
    {kFakeLineInPageTitle, &CLSID_ZcFakeLineInPage, NewLineInPage, nullptr, nullptr},  // a class, not a filter
};
// The factory template count: every device plus the page.
int g_cTemplates = kDeviceCount + 1;
// Fails the build if a row is added without its own template entry above.
static_assert(kDeviceCount == 4, "one factory template per device");

namespace {
// A static object whose constructor fills g_setup from kDevices, one entry per row.
struct DescribeDevices {
    DescribeDevices()
    {
        for (int i = 0; i < kDeviceCount; ++i) {
            const DeviceSpec& spec = kDevices[i];
            // MERIT_DO_NOT_USE keeps automatic graph building from picking these filters. They are
            // found through their category. The pin description follows the video flag.
            g_setup[i] = {spec.clsid, spec.name, MERIT_DO_NOT_USE, 1, spec.video ? kVideoPins : kAudioPins, spec.category};
        }
    }
} g_describe;
} // namespace

// Registers every template's class and, for the four with setup data, the filter in its category.
STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

// Removes what DllRegisterServer registered.
STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}
