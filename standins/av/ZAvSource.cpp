/*
 * A DirectShow source filter that demuxes with FFmpeg from a ZByteReader, which is a local file,
 * an HTTP stream, or an upstream IAsyncReader through the splitter's input pin. Opening creates
 * one output pin per stream whose type ZAvStreamMediaType can describe. Going from Stopped to
 * Paused starts one demux thread and one delivery thread per connected pin. The demuxer pushes
 * timed packets into per-pin queues, and each pin's thread pops them and delivers samples.
 * m_queueLock guards the queues, m_done and m_stopping; m_queueChanged wakes both sides whenever
 * any of them changes. Seeking and Stop set m_stopping, join the threads, and discard what is
 * still queued.
 */
#include "ZAvSource.h"

#include "ZAvFormat.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace {

// Packets a pin may hold before the demuxer waits for it, unless another pin still has none.
constexpr size_t kQueueSoftLimit = 64;
// Beyond this the demuxer waits whatever the other pins hold.
constexpr size_t kQueueHardLimit = 2048;
// Buffer handed to avio_alloc_context. It is later freed through m_io->buffer rather than through
// the pointer allocated here.
constexpr int kIoBufferSize = 64 * 1024;

bool StartsWith(const std::wstring& s, const wchar_t* prefix)
{
    return _wcsnicmp(s.c_str(), prefix, wcslen(prefix)) == 0;
}

// Xiph lacing: a count byte (headers - 1), then all but the last size in runs of 255, then the data.
std::vector<std::vector<uint8_t>> SplitXiphHeaders(const uint8_t* data, int size)
{
    std::vector<std::vector<uint8_t>> out;
    // Only the three-header form is accepted (count byte 2); anything else yields no header
    // packets.
    if (size < 3 || data[0] != 2)
        return out;
    int pos = 1;
    int lengths[3] = {0, 0, 0};
    // Example: bytes 2, 30, 255, 10 give lengths 30 and 265, and the data starts at pos 4.
    for (int i = 0; i < 2; ++i) {
        while (pos < size && data[pos] == 255)
            lengths[i] += 255, ++pos;
        if (pos >= size)
            return out;
        lengths[i] += data[pos++];
    }
    // The third header takes the rest. If the first two overrun the data, this goes non-positive
    // and nothing is returned, so every copy below stays inside size.
    lengths[2] = size - pos - lengths[0] - lengths[1];
    if (lengths[2] <= 0)
        return out;
    for (int length : lengths) {
        out.emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    return out;
}

} // namespace

// ---- pins

CZAvSourcePin::CZAvSourcePin(CZAvSource* filter, HRESULT* phr, const wchar_t* name, int stream,
                             const CMediaType& type, long bufferSize)
    : CBaseOutputPin(L"ZAvSourcePin", filter, &filter->m_lock, phr, name), m_source(filter), m_stream(stream),
      m_type(type), m_bufferSize(bufferSize)
{
}

// Frees packets that were still queued when the pin goes away, and the pin's bitstream filter if
// it has one.
CZAvSourcePin::~CZAvSourcePin()
{
    for (ZAvQueued& item : m_queue)
        av_packet_free(&item.packet);
    av_bsf_free(&m_bsf);
}

// Each pin answers seeking itself, but its calls go to the filter, so seeking one pin moves every
// stream.
STDMETHODIMP CZAvSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Only the exact type built when the file was opened is accepted.
HRESULT CZAvSourcePin::CheckMediaType(const CMediaType* pmt)
{
    return *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CZAvSourcePin::GetMediaType(int iPosition, CMediaType* pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_type;
    return S_OK;
}

// Asks for at least 8 buffers of the pin's size. If the allocator grants smaller buffers the
// connection fails, since DeliverOne would drop every packet that does not fit.
HRESULT CZAvSourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request)
{
    if (request->cBuffers < 8)
        request->cBuffers = 8;
    if (request->cbBuffer < m_bufferSize)
        request->cbBuffer = m_bufferSize;
    if (request->cbAlign < 1)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = alloc->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < m_bufferSize ? E_FAIL : S_OK;
}

// Copies one packet into a sample with its times and flags. The decode time travels as the media
// time, with a stop one unit later.
HRESULT CZAvSourcePin::DeliverOne(const ZAvQueued& item)
{
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    const int size = item.packet->size;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (size > sample->GetSize()) {
        // A packet larger than any buffer would be cut: drop it, the decoder resynchronises.
        sample->Release();
        return S_OK;
    }
    memcpy(data, item.packet->data, size_t(size));
    sample->SetActualDataLength(size);
    REFERENCE_TIME start = item.start, stop = item.stop;
    sample->SetTime(item.hasTime ? &start : nullptr, item.hasTime ? &stop : nullptr);
    REFERENCE_TIME decode = item.decode, decodeEnd = item.decode + 1;
    if (item.hasDecode)
        sample->SetMediaTime(&decode, &decodeEnd);
    sample->SetSyncPoint(item.sync);
    sample->SetPreroll(item.preroll);
    sample->SetDiscontinuity(item.discontinuity);
    hr = Deliver(sample);
    // A graph may pause us before a filter downstream has left Stopped: give it a moment rather
    // than lose the first pictures.
    for (int wait = 0; hr == VFW_E_WRONG_STATE && wait < 200 && !m_source->Stopping(); ++wait) {
        Sleep(10);
        hr = Deliver(sample);
    }
    sample->Release();
    return hr;
}

// Runs on the pin's own thread until m_stopping is set; an end-of-stream item does not end it.
// Each pop is followed by a notify, so a demuxer blocked in Push for lack of room can go on.
void CZAvSourcePin::DeliveryLoop()
{
    for (;;) {
        ZAvQueued item;
        {
            std::unique_lock<std::mutex> lock(m_source->m_queueLock);
            m_source->m_queueChanged.wait(lock, [&] { return m_source->m_stopping || !m_queue.empty(); });
            if (m_source->m_stopping)
                return;
            item = m_queue.front();
            m_queue.pop_front();
        }
        m_source->m_queueChanged.notify_all();
        if (item.endOfStream) {
            DeliverEndOfStream();
            continue;
        }
        const HRESULT hr = DeliverOne(item);
        av_packet_free(&item.packet);
        // VFW_E_WRONG_STATE is let through because the retries in DeliverOne already gave up on
        // it. Any other failure marks the pin done and empties its queue, so Push stops waiting
        // for it and RoomFor ignores it.
        if (FAILED(hr) && hr != VFW_E_WRONG_STATE) {
            // The branch downstream gave up; the other pins go on.
            std::lock_guard<std::mutex> lock(m_source->m_queueLock);
            m_done = true;
            for (ZAvQueued& rest : m_queue)
                av_packet_free(&rest.packet);
            m_queue.clear();
        }
    }
}

// Only a seekable reader offers seeking and duration; otherwise only the current position is
// reported.
STDMETHODIMP CZAvSourcePin::GetCapabilities(DWORD* caps)
{
    if (!caps)
        return E_POINTER;
    *caps = m_source->Seekable() ? AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetDuration |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetCurrentPos
                                 : AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}
// Returns S_OK when all asked capabilities are present, S_FALSE when some are, and E_FAIL when
// none are. For example, asking a non-seekable stream for CanSeekAbsolute|CanGetCurrentPos leaves
// CanGetCurrentPos and gives S_FALSE.
STDMETHODIMP CZAvSourcePin::CheckCapabilities(DWORD* caps)
{
    if (!caps)
        return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    const DWORD asked = *caps;
    *caps &= mine;
    return *caps == asked ? S_OK : *caps ? S_FALSE : E_FAIL;
}
// The only time format is media time in 100-ns units.
STDMETHODIMP CZAvSourcePin::IsFormatSupported(const GUID* format)
{
    return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
STDMETHODIMP CZAvSourcePin::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
STDMETHODIMP CZAvSourcePin::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }
STDMETHODIMP CZAvSourcePin::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }
STDMETHODIMP CZAvSourcePin::SetTimeFormat(const GUID* format)
{
    return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}
STDMETHODIMP CZAvSourcePin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    if (!m_source->Seekable())
        return E_NOTIMPL;
    *duration = m_source->Duration();
    return S_OK;
}
STDMETHODIMP CZAvSourcePin::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    LONGLONG current = 0;
    return m_source->GetPositions(&current, stop);
}
STDMETHODIMP CZAvSourcePin::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    LONGLONG stop = 0;
    return m_source->GetPositions(current, &stop);
}
// A null format counts as media time. Since only media time is supported, conversion copies the
// value unchanged.
STDMETHODIMP CZAvSourcePin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    const bool mediaTime = (!targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME) &&
                           (!sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME);
    if (!mediaTime)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}
STDMETHODIMP CZAvSourcePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return m_source->SetPositions(current, currentFlags, stop, stopFlags);
}
STDMETHODIMP CZAvSourcePin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return m_source->GetPositions(current, stop);
}
// latest is the file's duration, or 0 when it is unknown.
STDMETHODIMP CZAvSourcePin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = m_source->Duration();
    return S_OK;
}
// Only normal speed is accepted.
STDMETHODIMP CZAvSourcePin::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }
STDMETHODIMP CZAvSourcePin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}
STDMETHODIMP CZAvSourcePin::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- the filter

CZAvSource::CZAvSource(const ZAvSourceKind& kind, LPUNKNOWN unk, HRESULT* phr)
    : CBaseFilter(kind.name, unk, &m_lock, *kind.clsid, phr), m_kind(kind)
{
    // Network sources mark their HTTP settings live. A splitter gets an input pin, which is owned
    // by the filter and deleted in its destructor.
    if (kind.input == ZAvSourceInput::Network)
        m_http.live = true;
    if (kind.input == ZAvSourceInput::Splitter)
        m_input = ZAvCreateSplitterInput(this, &m_lock, phr);
}

// Threads are joined before the source is closed, because they read the demuxer and the pins that
// CloseSource deletes.
CZAvSource::~CZAvSource()
{
    StopStreaming();
    CloseSource();
    delete m_input;
}

STDMETHODIMP CZAvSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFileSourceFilter && m_kind.input != ZAvSourceInput::Splitter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    // The vendor interfaces are given out only by the filter kind whose CLSID matches.
    if (riid == IID_IZAviSourceOption && *m_kind.clsid == CLSID_ZAviSource)
        return GetInterface(static_cast<IZAviSourceOption*>(this), ppv);
    if (riid == IID_IZMp4SourceControl && *m_kind.clsid == CLSID_ZMp4Source)
        return GetInterface(static_cast<IZMp4SourceControl*>(this), ppv);
    if (riid == IID_IZStandInDiag)
        return GetInterface(static_cast<IZStandInDiag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CZAvSource::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return int(m_pins.size()) + (m_input ? 1 : 0);
}

// With an input pin, index 0 is the input and outputs follow. For example, with two outputs, n = 2
// returns m_pins[1].
CBasePin* CZAvSource::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    if (m_input) {
        if (n == 0)
            return m_input;
        --n;
    }
    return n >= 0 && n < int(m_pins.size()) ? m_pins[size_t(n)] : nullptr;
}

// The lookup is by pin name. GetPinCount and GetPin lock m_lock again, which the re-entrant
// critical section allows.
STDMETHODIMP CZAvSource::FindPin(LPCWSTR id, IPin** ppPin)
{
    if (!id || !ppPin)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pin = GetPin(i);
        if (wcscmp(pin->Name(), id) == 0) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

// A filter loads once; a second Load, while pins or a demuxer exist, returns E_UNEXPECTED. The
// name is kept only if opening succeeds.
STDMETHODIMP CZAvSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_pins.empty() || m_format)
        return E_UNEXPECTED;
    std::wstring name = fileName;
    HRESULT hr = S_OK;
    std::unique_ptr<ZByteReader> reader;
    if (m_kind.input == ZAvSourceInput::Network) {
        // The stream addresses the player knows all speak HTTP underneath.
        static const wchar_t* const kSchemes[] = {L"ogms://", L"avis://"};
        std::wstring url = name;
        for (const wchar_t* scheme : kSchemes)
            if (StartsWith(url, scheme))
                url = L"http://" + url.substr(wcslen(scheme));
        if (StartsWith(url, L"www."))
            url = L"http://" + url;
        if (!StartsWith(url, L"http://"))
            return E_INVALIDARG;
        reader = ZOpenHttpReader(url.c_str(), m_http, &hr);
    } else if (StartsWith(name, L"http://")) {
        reader = ZOpenHttpReader(name.c_str(), m_http, &hr);
    } else {
        reader = ZOpenFileReader(name.c_str(), &hr);
    }
    m_log.Add(L"Load %ls -> 0x%08lx", name.c_str(), hr);
    if (!reader)
        return FAILED(hr) ? hr : E_FAIL;
    m_fileName = name;
    hr = OpenFromReader(std::move(reader));
    if (FAILED(hr))
        m_fileName.clear();
    return hr;
}

// The type reported is MEDIATYPE_Stream. With no file loaded, the name is null and the call still
// succeeds.
STDMETHODIMP CZAvSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt)
{
    if (!fileName)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (pmt) {
        memset(pmt, 0, sizeof *pmt);
        pmt->majortype = MEDIATYPE_Stream;
    }
    if (m_fileName.empty()) {
        *fileName = nullptr;
        return S_OK;
    }
    return AMGetWideString(m_fileName.c_str(), fileName);
}

STDMETHODIMP CZAvSource::SetOption(int value)
{
    m_log.Add(L"3 SetOption %d", value);
    return S_OK;
}

STDMETHODIMP CZAvSource::Unused3()
{
    m_log.Add(L"3 Unused");
    return E_NOTIMPL;
}

// Only value 1 closes, and only while stopped. With the demuxer gone, a later Pause starts no
// threads, because it checks m_format.
STDMETHODIMP CZAvSource::Close(int value)
{
    m_log.Add(L"4 Close %d", value);
    if (value != 1)
        return S_FALSE;
    CAutoLock lock(&m_lock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // The pins stay (the graph still holds them); only the file goes.
    avformat_close_input(&m_format);
    if (m_io)
        av_freep(&m_io->buffer);
    avio_context_free(&m_io);
    m_reader.reset();
    return S_OK;
}

// A zero keeps the current timeout; other kinds of source have none to set.
STDMETHODIMP CZAvSource::SetTimeouts(DWORD loadMs, DWORD stallMs)
{
    if (m_kind.input != ZAvSourceInput::Network)
        return E_NOTIMPL;
    if (loadMs)
        m_http.openTimeoutMs = loadMs;
    if (stallMs)
        m_http.stallTimeoutMs = stallMs;
    m_log.Add(L"SetTimeouts %lu %lu", m_http.openTimeoutMs, m_http.stallTimeoutMs);
    return S_OK;
}

// The AVIO read callback. A reader error sets m_readFailed, so open and demux report the reader's
// own error rather than an end of file; a read of 0 bytes is the end.
int CZAvSource::ReadPacket(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<CZAvSource*>(opaque);
    const int got = self->m_reader->Read(buf, size);
    if (got < 0) {
        self->m_readFailed = true;
        return AVERROR(EIO);
    }
    return got == 0 ? AVERROR_EOF : got;
}

// AVSEEK_SIZE returns the reader's size. Apart from AVSEEK_FORCE, only absolute seeks are served;
// relative and end-based ones return -1.
int64_t CZAvSource::SeekBytes(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<CZAvSource*>(opaque);
    if (whence & AVSEEK_SIZE)
        return self->m_reader->Size();
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET)
        return -1;
    return self->m_reader->Seek(offset);
}

// Anything a failed open allocated, including pins already made, is released through CloseSource.
HRESULT CZAvSource::OpenFromReader(std::unique_ptr<ZByteReader> reader)
{
    m_reader = std::move(reader);
    const HRESULT hr = OpenDemuxer();
    if (FAILED(hr))
        CloseSource();
    return hr;
}

HRESULT CZAvSource::OpenDemuxer()
{
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return E_OUTOFMEMORY;
    m_seekable = m_reader->Seekable();
    m_io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &CZAvSource::ReadPacket, nullptr,
                              m_seekable ? &CZAvSource::SeekBytes : nullptr);
    if (!m_io) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    // Installed only for seekable readers, and FFmpeg is told the stream is seekable only then.
    m_io->seekable = m_seekable ? AVIO_SEEKABLE_NORMAL : 0;
    m_format = avformat_alloc_context();
    if (!m_format)
        return E_OUTOFMEMORY;
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (m_kind.input == ZAvSourceInput::Network) {
        // A live stream: decide on what the first second brings, not on what a file would show.
        m_format->probesize = 256 * 1024;
        m_format->max_analyze_duration = AV_TIME_BASE;
    }
    int err = avformat_open_input(&m_format, nullptr, nullptr, nullptr);
    if (err < 0) {
        m_log.Add(L"open: %d", err);
        // If the reader failed, its error is returned; otherwise the data was not a format FFmpeg
        // recognises.
        return m_readFailed ? m_reader->LastError() : VFW_E_UNKNOWN_FILE_TYPE;
    }
    // A live stream's headers describe it; reading on to measure it would hold Load up.
    bool described = true;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVCodecParameters* par = m_format->streams[i]->codecpar;
        if ((par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)) ||
            (par->codec_type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)))
            described = false;
    }
    // Files always get a full stream-info pass. A network stream gets one only when a header
    // leaves a video size, sample rate or channel count unknown, or shows no streams. Errors from
    // this pass are ignored unless the reader failed.
    if (m_kind.input != ZAvSourceInput::Network || !described || m_format->nb_streams == 0) {
        err = avformat_find_stream_info(m_format, nullptr);
        if (err < 0 && m_readFailed)
            return m_reader->LastError();
    }
    m_reader->Streaming();
    // The first timestamp of the file in 100 ns, taken from AV_TIME_BASE_Q microseconds, so
    // 1400000 becomes 14000000. Every packet time has it subtracted, so positions start at 0.
    m_fileStart = m_format->start_time != AV_NOPTS_VALUE ? ZAvToRefTime(m_format->start_time, AV_TIME_BASE_Q) : 0;
    m_duration = m_format->duration > 0 ? ZAvToRefTime(m_format->duration, AV_TIME_BASE_Q) : 0;
    // An unknown duration leaves the stop at MAXLONGLONG, which means no limit.
    m_stop = m_duration > 0 ? m_duration : MAXLONGLONG;
    m_streamPin.assign(m_format->nb_streams, nullptr);

    int videoCount = 0, audioCount = 0, otherCount = 0;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* st = m_format->streams[i];
        const AVCodecParameters* par = st->codecpar;
        AVBSFContext* bsf = nullptr;
        const uint8_t* extra = par->extradata;
        int extraSize = par->extradata_size;
        // A first extra-data byte of 1 marks length-prefixed H.264. If the conversion filter
        // cannot be made, the stream gets no pin; if it can, the type carries no extra data.
        if (par->codec_id == AV_CODEC_ID_H264 && extraSize > 0 && extra[0] == 1) {
            // Length-prefixed H.264 leaves as Annex B, with its parameter sets in the stream.
            const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
            if (filter && av_bsf_alloc(filter, &bsf) == 0) {
                avcodec_parameters_copy(bsf->par_in, par);
                bsf->time_base_in = st->time_base;
                if (av_bsf_init(bsf) < 0)
                    av_bsf_free(&bsf);
            }
            if (!bsf)
                continue;
            extra = nullptr;
            extraSize = 0;
        }
        CMediaType mt;
        // The average frame rate is used when it is known, and r_frame_rate otherwise.
        if (!ZAvStreamMediaType(par, st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate, extra,
                                extraSize, &mt)) {
            av_bsf_free(&bsf);
            m_log.Add(L"stream %u: codec %d not delivered", i, int(par->codec_id));
            continue;
        }
        std::wstring name;
        long bufferSize = 256 * 1024;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The first video pin is "Video" and later ones "~Video2", "~Video3" and so on,
            // because videoCount has already been incremented when it is formatted. Audio follows
            // the same pattern.
            name = videoCount++ ? L"~Video" + std::to_wstring(videoCount) : L"Video";
            // The buffer holds at least a 12-bit picture plus 64 KiB. For example, 640×480 gives
            // 460800 + 65536 = 526336.
            bufferSize = std::max<long>(bufferSize, long(par->width) * par->height * 3 / 2 + 64 * 1024);
        } else {
            name = audioCount++ ? L"~Audio" + std::to_wstring(audioCount) : L"Audio";
        }
        (void)otherCount;
        HRESULT hr = S_OK;
        auto* pin = new CZAvSourcePin(this, &hr, name.c_str(), int(i), mt, bufferSize);
        pin->m_bsf = bsf;
        // The three Vorbis headers are split out of the extra data, to be sent ahead of the
        // packets after each start from Stopped.
        if (par->codec_id == AV_CODEC_ID_VORBIS)
            pin->m_headerPackets = SplitXiphHeaders(par->extradata, par->extradata_size);
        m_pins.push_back(pin);
        m_streamPin[i] = pin;
    }
    // The main pins first, in a fixed order, whatever order the file keeps its streams in.
    std::stable_sort(m_pins.begin(), m_pins.end(), [](CZAvSourcePin* a, CZAvSourcePin* b) {
        // Rank 0 is "Video", 1 any other plain name, and 2 the "~" names. The sort is stable, so
        // each rank keeps the file's stream order.
        auto rank = [](CZAvSourcePin* p) { return p->Name()[0] == L'~' ? 2 : wcscmp(p->Name(), L"Video") == 0 ? 0 : 1; };
        return rank(a) < rank(b);
    });
    IncrementPinVersion();
    m_log.Add(L"opened %u streams, %zu pins, duration %lld", m_format->nb_streams, m_pins.size(), m_duration);
    // A file with no deliverable stream fails, and OpenFromReader then closes it.
    return m_pins.empty() ? VFW_E_UNSUPPORTED_STREAM : S_OK;
}

// Each connected pin is disconnected at both ends before it is deleted. m_readAny is cleared, so
// the next file's first start does not seek.
void CZAvSource::CloseSource()
{
    for (CZAvSourcePin* pin : m_pins) {
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    m_pins.clear();
    m_streamPin.clear();
    avformat_close_input(&m_format);
    if (m_io)
        av_freep(&m_io->buffer);
    avio_context_free(&m_io);
    m_reader.reset();
    m_readAny = false;
    IncrementPinVersion();
}

// Threads start only on the step from Stopped and only with a file open; Paused to Running leaves
// them as they are.
STDMETHODIMP CZAvSource::Pause()
{
    CAutoLock lock(&m_lock);
    const bool fromStop = m_State == State_Stopped;
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && fromStop && m_format)
        StartStreaming(true);
    return hr;
}

STDMETHODIMP CZAvSource::Stop()
{
    // m_seekLock keeps SetPositions from restarting threads while they are being stopped.
    // m_stopping is set before m_lock is taken, so threads waiting on the queues wake and leave.
    // The joins happen only after m_lock has been released.
    CAutoLock seekLock(&m_seekLock);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    HRESULT hr;
    {
        // Decommitting the allocators wakes a delivery thread that waits for a buffer.
        CAutoLock lock(&m_lock);
        hr = CBaseFilter::Stop();
    }
    StopStreaming();
    return hr;
}

// Joins the demuxer first, then each pin's thread, and frees whatever packets were still queued.
// m_stopping stays set, and SetPositions reads that as "not streaming". If no threads were
// started, the joins do nothing.
void CZAvSource::StopStreaming()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_demux.joinable())
        m_demux.join();
    for (CZAvSourcePin* pin : m_pins) {
        if (pin->m_thread.joinable())
            pin->m_thread.join();
        for (ZAvQueued& item : pin->m_queue)
            av_packet_free(&item.packet);
        pin->m_queue.clear();
    }
}

void CZAvSource::StartStreaming(bool fromStop)
{
    // Seeks only when something has been read before or the start is not 0. The target adds
    // m_fileStart back. If no keyframe at or before the target can be found, the retry allows any
    // frame.
    if (m_seekable && (m_readAny || m_start > 0)) {
        const int64_t target = ZAvFromRefTime(m_start + m_fileStart, AV_TIME_BASE_Q);
        if (av_seek_frame(m_format, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(m_format, -1, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        // Flushing the conversion filters drops state left over from before the seek.
        for (CZAvSourcePin* pin : m_pins)
            if (pin->m_bsf)
                av_bsf_flush(pin->m_bsf);
    }
    m_readAny = true;
    m_readFailed = false;
    m_stopping = false;
    for (CZAvSourcePin* pin : m_pins) {
        // Unconnected pins are marked done, so the demuxer drops their packets and RoomFor ignores
        // them.
        pin->m_done = !pin->IsConnected();
        if (pin->m_done)
            continue;
        pin->DeliverNewSegment(m_start, m_stop, 1.0);
        // The headers are queued directly, before any thread runs. They are sent only on a start
        // from Stopped, not on a seek.
        if (fromStop) {
            for (const std::vector<uint8_t>& header : pin->m_headerPackets) {
                ZAvQueued item;
                item.packet = av_packet_alloc();
                if (item.packet && av_new_packet(item.packet, int(header.size())) == 0) {
                    memcpy(item.packet->data, header.data(), header.size());
                    pin->m_queue.push_back(item);
                } else {
                    av_packet_free(&item.packet);
                }
            }
        }
        pin->m_thread = std::thread(&CZAvSourcePin::DeliveryLoop, pin);
    }
    m_demux = std::thread(&CZAvSource::DemuxLoop, this);
}

// Called under m_queueLock. For example, with 64 packets queued for the video pin and a connected
// audio pin at 0, the video pin may grow to 2047 so the demuxer can reach the audio packets. Once
// the audio pin holds any packet, the video pin waits.
bool CZAvSource::RoomFor(CZAvSourcePin* pin)
{
    if (pin->m_queue.size() < kQueueSoftLimit)
        return true;
    if (pin->m_queue.size() >= kQueueHardLimit)
        return false;
    for (CZAvSourcePin* other : m_pins)
        if (other != pin && !other->m_done && other->m_queue.empty())
            return true;
    return false;
}

// Blocks until the pin has room. The packet is freed instead of queued if the filter is stopping
// or the pin is done.
void CZAvSource::Push(CZAvSourcePin* pin, ZAvQueued item)
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_queueChanged.wait(lock, [&] { return m_stopping || pin->m_done || RoomFor(pin); });
    if (m_stopping || pin->m_done) {
        av_packet_free(&item.packet);
        return;
    }
    pin->m_queue.push_back(item);
    lock.unlock();
    m_queueChanged.notify_all();
}

// Queues one end of stream on each pin that is not yet done and marks it done. The demuxer then
// finds nothing left to feed and stops.
void CZAvSource::EndAll()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        for (CZAvSourcePin* pin : m_pins) {
            if (pin->m_done)
                continue;
            pin->m_done = true;
            ZAvQueued eos;
            eos.endOfStream = true;
            pin->m_queue.push_back(eos);
        }
    }
    m_queueChanged.notify_all();
}

void CZAvSource::DemuxLoop()
{
    AVPacket* packet = av_packet_alloc();
    // The first packet each stream delivers after a start is flagged as a discontinuity.
    std::vector<bool> discontinuity(m_streamPin.size(), true);
    std::vector<bool> anchored(m_streamPin.size(), false);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            // The loop ends on Stop or a seek, or once every pin is done by reaching its stop,
            // failing, or being unconnected.
            if (m_stopping)
                break;
            bool anyLeft = false;
            for (CZAvSourcePin* pin : m_pins)
                anyLeft = anyLeft || !pin->m_done;
            if (!anyLeft)
                break;
        }
        const int err = av_read_frame(m_format, packet);
        if (err < 0) {
            // A reader failure raises EC_ERRORABORT (unless the filter is stopping) and sends no
            // end of stream. Any other read error ends every stream.
            if (m_readFailed) {
                // A stream that broke off has no end: the graph hears of the failure instead.
                m_log.Add(L"read failed 0x%08lx", m_reader->LastError());
                if (!Stopping())
                    NotifyEvent(EC_ERRORABORT, m_reader->LastError(), 0);
            } else {
                EndAll();
            }
            break;
        }
        const int index = packet->stream_index;
        CZAvSourcePin* pin = index >= 0 && size_t(index) < m_streamPin.size() ? m_streamPin[size_t(index)] : nullptr;
        if (!pin || pin->m_done) {
            av_packet_unref(packet);
            continue;
        }
        const AVRational tb = m_format->streams[index]->time_base;
        // With a bitstream filter, a packet may yield zero or several output packets, and the
        // inner loop drains all of them. Without one, the inner loop runs once.
        if (pin->m_bsf) {
            if (av_bsf_send_packet(pin->m_bsf, packet) < 0) {
                av_packet_unref(packet);
                continue;
            }
        }
        for (;;) {
            AVPacket* out = av_packet_alloc();
            if (!out)
                break;
            if (pin->m_bsf) {
                if (av_bsf_receive_packet(pin->m_bsf, out) < 0) {
                    av_packet_free(&out);
                    break;
                }
            } else {
                av_packet_move_ref(out, packet);
            }
            ZAvQueued item;
            item.packet = out;
            // A picture without its own presentation time goes untimed: its decode time belongs to
            // another picture wherever the stream reorders (MPEG program streams stamp only some
            // pictures, AVI with B-frames none). The decode time goes along as the media time, from
            // which the video filter's decoder works out the presentation times, as FFmpeg's own
            // players do; sound has no reordering, its decode time is its presentation time.
            const bool video = m_format->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            const int64_t ts = out->pts != AV_NOPTS_VALUE ? out->pts : video ? AV_NOPTS_VALUE : out->dts;
            // Decode times never run ahead of presentation times: a picture decoded at or after the
            // stop is shown after it.
            const int64_t edge = out->pts != AV_NOPTS_VALUE ? out->pts : out->dts;
            // A stop at or past the duration means the end of the file: a file without an index
            // has only an estimated duration, which can fall on its last picture's start.
            const REFERENCE_TIME limit = m_duration > 0 && m_stop >= m_duration ? MAXLONGLONG : m_stop;
            if (edge != AV_NOPTS_VALUE && ZAvToRefTime(edge, tb) - m_fileStart >= limit) {
                av_packet_free(&out);
                std::lock_guard<std::mutex> lock(m_queueLock);
                if (!pin->m_done) {
                    pin->m_done = true;
                    ZAvQueued eos;
                    eos.endOfStream = true;
                    pin->m_queue.push_back(eos);
                }
                m_queueChanged.notify_all();
                break;
            }
            if (out->dts != AV_NOPTS_VALUE) {
                item.hasDecode = true;
                // Times are relative to the seek start. For example, a packet at 12 s after a seek
                // to 10 s is stamped 2 s (20000000). Anything before 0 is preroll from the
                // keyframe the seek landed on.
                item.decode = ZAvToRefTime(out->dts, tb) - m_fileStart - m_start;
                item.preroll = item.decode < 0;
            }
            if (ts != AV_NOPTS_VALUE) {
                item.hasTime = true;
                item.start = ZAvToRefTime(ts, tb) - m_fileStart - m_start;
                const REFERENCE_TIME duration = out->duration > 0 ? ZAvToRefTime(out->duration, tb) : 1;
                item.stop = item.start + duration;
                // When the packet has a presentation time, preroll follows that time rather than
                // the decode time. A packet with no duration is given one unit.
                item.preroll = item.stop <= 0;
            }
            item.sync = (out->flags & AV_PKT_FLAG_KEY) != 0;
            item.discontinuity = discontinuity[size_t(index)];
            discontinuity[size_t(index)] = false;
            Push(pin, item);
            if (!pin->m_bsf)
                break;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

// Only absolute positioning is accepted. A non-seekable source fails any request to move, but
// succeeds when nothing is asked.
HRESULT CZAvSource::SetPositions(REFERENCE_TIME* current, DWORD currentFlags, REFERENCE_TIME* stop, DWORD stopFlags)
{
    const DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentMode && !current) || (stopMode && !stop))
        return E_POINTER;
    if ((currentMode && currentMode != AM_SEEKING_AbsolutePositioning) ||
        (stopMode && stopMode != AM_SEEKING_AbsolutePositioning))
        return E_INVALIDARG;
    if (!m_seekable)
        return currentMode || stopMode ? E_FAIL : S_OK;
    CAutoLock seekLock(&m_seekLock);
    // A negative start is clamped to 0. A change of only the stop restarts nothing; DemuxLoop
    // reads m_stop for each packet.
    const REFERENCE_TIME newStart = currentMode ? std::max<REFERENCE_TIME>(0, *current) : m_start;
    const REFERENCE_TIME newStop = stopMode ? *stop : m_stop;
    m_log.Add(L"SetPositions %lld %lld", newStart, newStop);
    bool streaming;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        streaming = !m_stopping;
    }
    if (streaming && currentMode) {
        // The begin-flush comes before the join, so deliveries blocked downstream return and
        // StopStreaming can finish.
        for (CZAvSourcePin* pin : m_pins)
            if (pin->IsConnected())
                pin->DeliverBeginFlush();
        StopStreaming();
        for (CZAvSourcePin* pin : m_pins)
            if (pin->IsConnected())
                pin->DeliverEndFlush();
    }
    m_start = newStart;
    m_stop = newStop;
    if (streaming && currentMode)
        StartStreaming(false);
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        *current = m_start;
    if (stop && (stopFlags & AM_SEEKING_ReturnTime))
        *stop = m_stop;
    return S_OK;
}

// An unlimited stop is reported as the duration, which is 0 when unknown.
HRESULT CZAvSource::GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop)
{
    if (current)
        *current = m_start;
    if (stop)
        *stop = m_stop == MAXLONGLONG ? m_duration : m_stop;
    return S_OK;
}

// ---- the splitter's input

namespace {

// The splitter's input pin. It accepts MEDIATYPE_Stream from a peer that offers IAsyncReader.
// Connecting opens the source over that reader, and disconnecting closes it and removes the output
// pins.
class CZAvSplitterInput : public CBasePin {
public:
    CZAvSplitterInput(CZAvSource* filter, CCritSec* lock, HRESULT* phr)
        : CBasePin(L"ZAvSplitterInput", filter, lock, phr, L"Input", PINDIR_INPUT), m_source(filter)
    {
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A peer without IAsyncReader is refused before the connection is completed.
    HRESULT CheckConnect(IPin* pin) override
    {
        HRESULT hr = CBasePin::CheckConnect(pin);
        if (FAILED(hr))
            return hr;
        IAsyncReader* reader = nullptr;
        hr = pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
        if (FAILED(hr))
            return VFW_E_NO_TRANSPORT;
        reader->Release();
        return S_OK;
    }
    // If the source cannot be opened over the peer's reader, the connection fails.
    HRESULT CompleteConnect(IPin* pin) override
    {
        HRESULT hr = CBasePin::CompleteConnect(pin);
        if (FAILED(hr))
            return hr;
        IAsyncReader* reader = nullptr;
        hr = pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
        if (FAILED(hr))
            return hr;
        auto bytes = ZOpenAsyncReader(reader, &hr);
        reader->Release();
        if (!bytes)
            return hr;
        return m_source->OpenFromReader(std::move(bytes));
    }
    HRESULT BreakConnect() override
    {
        m_source->CloseSource();
        return CBasePin::BreakConnect();
    }
    // Flushes are accepted and ignored.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

private:
    CZAvSource* const m_source;
};

} // namespace

// The filter owns the pin and deletes it in its destructor.
CBasePin* ZAvCreateSplitterInput(CZAvSource* filter, CCritSec* lock, HRESULT* phr)
{
    return new CZAvSplitterInput(filter, lock, phr);
}
