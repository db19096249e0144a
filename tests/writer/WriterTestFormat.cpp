/*
 * Test doubles for the writer base, in three parts. ZTestWriter is a format whose Open,
 * WritePacket and Close are called on the mux thread; it counts and records each call under a
 * CFakeSignal, which tests read through Writes, WriteCount and WaitForWrites. The fail flags,
 * makeEncoder and onWrite must be set before the run. ZTestVideoEncoder builds a one-colour
 * preview bitmap and guards it with a critical section that LockPreviewImage leaves held until
 * UnlockPreviewImage. CSamplePusher's single CPusherPin delivers each sample on the caller's
 * thread, counts the ones accepted with S_OK and records the events the writer sends it.
 */
#include "WriterTestFormat.h"

#include <mmreg.h>

#include <cstring>
#include <new>

// ---- ZTestWriter

ZTestWriter::ZTestWriter(LPUNKNOWN pUnk, HRESULT* phr) : ZBaseWriter(NAME("Test writer"), pUnk, CLSID_ZTestWriter, phr)
{
}

ZTestWriter::~ZTestWriter()
{
    // The thread calls our operations: it ends while they still exist.
    EndMuxThread();
    // Close resets the handle, so a file is still open here only when Open created it and Close
    // never followed.
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

ZTestWriter* ZTestWriter::Create()
{
    HRESULT hr = S_OK;
    return FakeCreated(new (std::nothrow) ZTestWriter(nullptr, &hr), hr);
}

// On allocation failure this returns null with E_OUTOFMEMORY; otherwise phr keeps whatever the
// constructor put there.
CUnknown* CALLBACK ZTestWriter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* writer = new (std::nothrow) ZTestWriter(pUnk, phr);
    if (!writer && phr)
        *phr = E_OUTOFMEMORY;
    return writer;
}

HRESULT ZTestWriter::Open()
{
    // The open is counted before m_failOpen is checked, so a refused Open still shows in m_opens.
    m_signal.Update([&] { m_opens++; });
    if (m_failOpen)
        return E_FAIL;
    // Like every format: the output is created when encoding starts.
    if (LPCWSTR name = SessionFileName()) {
        // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other openers out until
        // Close. With no session file name, Open succeeds without a file.
        m_file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
}

HRESULT ZTestWriter::WritePacket(ZMuxPacket* packet)
{
    // The hook runs before the record is made, so a slow hook also delays what WriteCount and
    // WaitForWrites see.
    if (onWrite)
        onWrite(packet);
    // `first` is 0 for an empty packet, so an empty packet and one filled with zeros differ only
    // in `length`.
    RecordedWrite write = {packet->pin->StreamId(), packet->start, packet->stop, packet->flags, packet->length,
                           packet->length > 0 ? packet->data[0] : BYTE(0)};
    m_signal.Update([&] { m_writes.push_back(write); });
    // The packet is recorded even when m_failWrite makes the call fail.
    return m_failWrite ? E_FAIL : S_OK;
}

HRESULT ZTestWriter::Close()
{
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    // Counted even when m_failClose makes Close fail.
    m_signal.Update([&] { m_closes++; });
    return m_failClose ? E_FAIL : S_OK;
}

HRESULT ZTestWriter::CheckInputType(const CMediaType* type, ZWriterInputPin* pin)
{
    const HRESULT hr = ZBaseWriter::CheckInputType(type, pin);
    if (SUCCEEDED(hr))
        return hr;
    // Reached only when the base refuses. Any wave audio whose format block holds at least a
    // WAVEFORMAT is then accepted, such as an MP3 type built by WaveType.
    if (type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
        type->cbFormat >= sizeof(WAVEFORMAT))
        return S_OK;
    return hr;
}

HRESULT ZTestWriter::CreateStreamEncoder(ZWriterInputPin* pin)
{
    if (makeEncoder) {
        if (ZStreamEncoder* encoder = makeEncoder(pin)) {
            const CMediaType& mt = pin->ConnectionType();
            // The connection type serves as both input and output type. On a failed open the
            // encoder is deleted and the base's part is skipped. A null from makeEncoder goes
            // straight to the base.
            if (!encoder->Open(&mt, &mt, nullptr)) {
                delete encoder;
                return E_FAIL;
            }
            pin->SetStreamEncoder(encoder);
            // Counted only after the encoder opened and was handed to the pin.
            m_signal.Update([&] { m_encodersMade++; });
        }
    }
    return ZBaseWriter::CreateStreamEncoder(pin);
}

size_t ZTestWriter::WriteCount()
{
    size_t n = 0;
    m_signal.Read([&] { n = m_writes.size(); });
    return n;
}

bool ZTestWriter::WaitForWrites(size_t count, DWORD timeoutMs)
{
    // True once at least `count` writes are recorded within the timeout. For example, count 3 is
    // met by the third WritePacket call.
    return m_signal.WaitFor([&] { return m_writes.size() >= count; }, timeoutMs);
}

// ---- ZTestVideoEncoder

ZTestVideoEncoder::ZTestVideoEncoder(COLORREF colour, bool withImage) : m_colour(colour), m_withImage(withImage)
{
    InitializeCriticalSection(&m_lock);
}

ZTestVideoEncoder::~ZTestVideoEncoder()
{
    DeleteCriticalSection(&m_lock);
}

int ZTestVideoEncoder::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*)
{
    // Zero reports failure only for missing types; non-video streams still succeed, with no
    // picture.
    if (!input || !output)
        return 0;
    m_inputType = *input;
    m_outputType = *output;
    // Other streams pass through as well, without a picture.
    if (input->formattype != FORMAT_VideoInfo || input->cbFormat < sizeof(VIDEOINFOHEADER))
        return 1;
    const BITMAPINFOHEADER& in = reinterpret_cast<const VIDEOINFOHEADER*>(input->pbFormat)->bmiHeader;
    if (!m_withImage)
        return 1;
    const LONG width = in.biWidth;
    // A negative height (top-down source) is stored as positive, so the preview is always a
    // bottom-up DIB.
    const LONG height = in.biHeight < 0 ? -in.biHeight : in.biHeight;
    // Rows are padded to 4 bytes. For example, width 5 gives 15 bytes, and (15 + 3) & ~3 = 16.
    const LONG stride = (width * 3 + 3) & ~3;
    // The lock keeps a reader holding LockPreviewImage from seeing the buffer while it is
    // reallocated and filled.
    EnterCriticalSection(&m_lock);
    m_image.assign(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * height, 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(m_image.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * height);
    BYTE* rows = m_image.data() + sizeof(BITMAPINFOHEADER);
    for (LONG y = 0; y < height; y++) {
        for (LONG x = 0; x < width; x++) {
            BYTE* px = rows + y * stride + x * 3;
            // DIB pixels are stored blue, green, red, the reverse of COLORREF's order.
            px[0] = GetBValue(m_colour);
            px[1] = GetGValue(m_colour);
            px[2] = GetRValue(m_colour);
        }
    }
    LeaveCriticalSection(&m_lock);
    return 1;
}

void ZTestVideoEncoder::Close() {}

LONG ZTestVideoEncoder::Encode(const BYTE*, LONG* length, BYTE*, BOOL, BOOL*)
{
    if (length)
        *length = 0;
    return -1;
}

LONG ZTestVideoEncoder::GetOutputBuffer(LONG, BYTE** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return 0;
}

int ZTestVideoEncoder::GetExtraData(BYTE** bytes, LONG* length)
{
    // Empty extra data, but reported as success.
    if (!bytes || !length)
        return 0;
    *bytes = nullptr;
    *length = 0;
    return 1;
}

void ZTestVideoEncoder::SetPreview(LONG preview)
{
    EnterCriticalSection(&m_lock);
    m_preview = preview;
    LeaveCriticalSection(&m_lock);
}

void ZTestVideoEncoder::SetThumbnailPath(LPCWSTR outputFile, LPCWSTR extension)
{
    EnterCriticalSection(&m_lock);
    // Stored as "file|extension" so a test compares one string. It is empty when either part is
    // missing or the extension is empty, and still "<never set>" if this was never called.
    m_thumbnail = (outputFile && extension && *extension) ? std::wstring(outputFile) + L"|" + extension : L"";
    LeaveCriticalSection(&m_lock);
}

const BITMAPINFOHEADER* ZTestVideoEncoder::LockPreviewImage()
{
    // On success the lock stays held for the caller, who must call UnlockPreviewImage. On null it
    // has already been released, so Unlock must not follow.
    EnterCriticalSection(&m_lock);
    if (m_image.empty()) {
        LeaveCriticalSection(&m_lock);
        return nullptr;
    }
    return reinterpret_cast<const BITMAPINFOHEADER*>(m_image.data());
}

void ZTestVideoEncoder::UnlockPreviewImage()
{
    LeaveCriticalSection(&m_lock);
}

// ---- CSamplePusher

class CPusherPin : public CBaseOutputPin, public IMediaEventSink {
public:
    // The pin shares the filter's m_lock as its state lock.
    CPusherPin(CSamplePusher* pFilter, const CMediaType& type, long bufferBytes, long buffers, HRESULT* phr)
        : CBaseOutputPin(NAME("Pusher pin"), pFilter, &pFilter->m_lock, phr, L"Output"), m_pPusher(pFilter),
          m_type(type), m_bufferBytes(bufferBytes), m_buffers(buffers)
    {
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMediaEventSink)
            return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP Notify(long code, LONG_PTR param1, LONG_PTR) override
    {
        // Only the code and first parameter are kept, in arrival order.
        m_pPusher->m_signal.Update([&] { m_pPusher->m_events.emplace_back(code, param1); });
        return S_OK;
    }

    // Only the exact type given at creation is accepted, and GetMediaType offers that one type at
    // position 0.
    HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_type ? S_OK : E_FAIL; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        ALLOCATOR_PROPERTIES actual;
        // The buffer count and size come from Create (4 buffers by default), which bounds how much
        // one Push may carry.
        return SetFakeBuffers(pAlloc, *pRequest, m_buffers, m_bufferBytes, &actual);
    }

private:
    CSamplePusher* const m_pPusher;
    const CMediaType m_type;
    const long m_bufferBytes;
    const long m_buffers;
};

CSamplePusher::CSamplePusher(const CMediaType& type, long bufferBytes, long buffers, HRESULT* phr)
    : CBaseFilter(NAME("Sample pusher"), nullptr, &m_lock, CLSID_ZTestPusher)
{
    m_pPin = new (std::nothrow) CPusherPin(this, type, bufferBytes, buffers, phr);
    if (!m_pPin && phr)
        *phr = E_OUTOFMEMORY;
}

CSamplePusher::~CSamplePusher()
{
    // The pin lives exactly as long as the filter.
    delete m_pPin;
}

CSamplePusher* CSamplePusher::Create(const CMediaType& type, long bufferBytes, long buffers)
{
    HRESULT hr = S_OK;
    return FakeCreated(new (std::nothrow) CSamplePusher(type, bufferBytes, buffers, &hr), hr);
}

CBasePin* CSamplePusher::GetPin(int n)
{
    return n == 0 ? m_pPin : nullptr;
}

IPin* CSamplePusher::OutputPin()
{
    return m_pPin;
}

HRESULT CSamplePusher::Push(REFERENCE_TIME start, REFERENCE_TIME stop, long length, BYTE fill, bool timed,
                            bool withStop)
{
    return Deliver(start, stop, length, timed, withStop,
                   [&](BYTE* data) { std::memset(data, fill, static_cast<size_t>(length)); });
}

HRESULT CSamplePusher::PushBytes(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* bytes, long length)
{
    return Deliver(start, stop, length, true, true,
                   [&](BYTE* data) { std::memcpy(data, bytes, static_cast<size_t>(length)); });
}

HRESULT CSamplePusher::Deliver(REFERENCE_TIME start, REFERENCE_TIME stop, long length, bool timed, bool withStop,
                               const std::function<void(BYTE*)>& fill)
{
    IMediaSample* sample = nullptr;
    // The allocator can make this wait until a buffer the writer holds is released.
    HRESULT hr = m_pPin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // An oversized sample is refused before filling. For example, with 100-byte buffers, a
    // 200-byte Push returns E_INVALIDARG and nothing is delivered.
    if (length > sample->GetSize()) {
        sample->Release();
        return E_INVALIDARG;
    }
    fill(data);
    sample->SetActualDataLength(length);
    if (timed)
        sample->SetTime(&start, withStop ? &stop : nullptr);
    else
        sample->SetTime(nullptr, nullptr);
    // Every pushed sample is marked as a sync point.
    sample->SetSyncPoint(TRUE);
    hr = m_pPin->Deliver(sample);
    sample->Release();
    // Only S_OK counts; S_FALSE or a failure leaves Delivered unchanged.
    if (hr == S_OK)
        m_signal.Update([&] { m_delivered++; });
    return hr;
}

HRESULT CSamplePusher::PushEndOfStream()
{
    return m_pPin->DeliverEndOfStream();
}

HRESULT CSamplePusher::PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pPin->DeliverNewSegment(start, stop, rate);
}

HRESULT CSamplePusher::PushFlush()
{
    HRESULT hr = m_pPin->DeliverBeginFlush();
    // EndFlush is sent only after BeginFlush succeeded.
    if (SUCCEEDED(hr))
        hr = m_pPin->DeliverEndFlush();
    return hr;
}

long CSamplePusher::Delivered()
{
    return m_signal.Get(m_delivered);
}

std::vector<std::pair<long, LONG_PTR>> CSamplePusher::PinEvents()
{
    return m_signal.Get(m_events);
}

// ---- media types

CMediaType RgbVideoType(int width, int height, REFERENCE_TIME avgTimePerFrame)
{
    CMediaType mt;
    MakeFakeVideoType(&mt, MEDIASUBTYPE_RGB32, width, height, avgTimePerFrame);
    return mt;
}

CMediaType YuvVideoType(const GUID& subtype, DWORD fourcc, WORD bits, int width, int height,
                        REFERENCE_TIME avgTimePerFrame)
{
    CMediaType mt;
    mt.InitMediaType();
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ZeroMemory(vih, sizeof(*vih));
    vih->AvgTimePerFrame = avgTimePerFrame;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = fourcc;
    // Each frame's byte count comes from the bit count. For example, 320 x 240 at 16 bits gives
    // 153600.
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * bits / 8);
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(vih->bmiHeader.biSizeImage);
    return mt;
}

CMediaType PcmType(DWORD samplesPerSec, WORD channels, WORD bits)
{
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = samplesPerSec;
    wfx.wBitsPerSample = bits;
    // For example, 2 channels of 16 bits give a block of 4 bytes, and at 44100 Hz that is 176400
    // bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = samplesPerSec * wfx.nBlockAlign;
    CMediaType mt;
    CreateAudioMediaType(&wfx, &mt, TRUE);
    return mt;
}

CMediaType WaveType(WORD tag, DWORD avgBytesPerSec)
{
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = tag;
    // Always stereo at 44100 Hz with one-byte blocks and no bit depth; only the tag and average
    // rate vary.
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.nAvgBytesPerSec = avgBytesPerSec;
    wfx.nBlockAlign = 1;
    CMediaType mt;
    CreateAudioMediaType(&wfx, &mt, TRUE);
    return mt;
}
