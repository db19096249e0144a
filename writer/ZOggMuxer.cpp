#include "ZOggMuxer.h"

#include "MediaTypeUtil.h"
#include "OgmStreamHeader.h"
#include "ZVorbisEncoder.h"

#include <uuids.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr WORD kFlacTag = 0xF1AC;
constexpr DWORD kTheoraFourcc = 't' | ('h' << 8) | ('e' << 16) | ('o' << 24);
constexpr char kComment[] = "\x03ZWriter 1.0";  // 12 bytes with the type byte
static_assert(sizeof(kComment) - 1 == 12, "OGM comment packet is 12 bytes");

// a * b / c, rounded to the nearest (halves away from zero).
LONGLONG MulDivNearest(LONGLONG a, LONGLONG b, LONGLONG c)
{
    const LONGLONG v = a * b;
    LONGLONG q = v / c;
    const LONGLONG r = v % c;
    if (2 * (r < 0 ? -r : r) >= c)
        q += v < 0 ? -1 : 1;
    return q;
}

void PutLe(BYTE* p, ULONGLONG v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (BYTE)(v >> (8 * i));
}

// One packet of a header block (2-byte big-endian length, then the bytes); a length running past
// the block is cut to what remains.
bool NextHeaderPacket(const BYTE*& p, const BYTE* end, const BYTE*& packet, long& length)
{
    if (end - p < 2)
        return false;
    long n = (p[0] << 8) | p[1];
    p += 2;
    if (n > end - p)
        n = (long)(end - p);
    packet = p;
    length = n;
    p += n;
    return true;
}

// The stream header packet: type byte, header, extra bytes; one packet unit by default.
void BuildOgmHeader(ZOggMuxStream& s, ZOgmStreamHeader& h)
{
    const LONG extra = s.ExtraLength();
    h.size = 56 + extra;
    h.defaultLength = 1;
    s.ogmHeader.assign(1 + sizeof(h) + extra, 0);
    s.ogmHeader[0] = 0x01;
    memcpy(&s.ogmHeader[1], &h, sizeof(h));
    memcpy(&s.ogmHeader[1 + sizeof(h)], s.Extra(), extra);
}

}  // namespace

ZOggMuxer::ZOggMuxer()
    : m_file(INVALID_HANDLE_VALUE), m_sink(nullptr), m_streams{}, m_count(0), m_timeOffset(0)
{
    srand(GetTickCount());
    m_nextSerial = rand();
}

ZOggMuxer::~ZOggMuxer()
{
    CloseFile();
    for (int i = 0; i < m_count; ++i) {
        if (m_streams[i]->stateInit)
            ogg_stream_clear(&m_streams[i]->state);
        delete m_streams[i];
    }
}

void ZOggMuxer::CloseFile()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

HRESULT ZOggMuxer::AddStream(int kind, int streamId, const void* format, LONG numerator,
                             LONG denominator)
{
    if (!format)
        return E_INVALIDARG;
    if (kind != ZOGG_VIDEO && kind != ZOGG_AUDIO)
        return E_FAIL;
    if (m_count >= kMaxStreams)
        return E_FAIL;

    ZOggMuxStream* s = new ZOggMuxStream();
    s->kind = kind;
    s->streamId = streamId;
    s->codec = ZOggMuxStream::OGM;
    s->rateNumerator = numerator;
    s->rateDenominator = denominator;
    s->timeUnit = 0;
    s->granuleShift = 0;
    s->stateInit = false;
    s->matched = false;
    s->heldGranule = 0;
    s->heldTime = 0;
    s->heldKey = false;
    s->holding = false;
    s->pageSince = -1;
    memset(&s->state, 0, sizeof(s->state));

    if (kind == ZOGG_AUDIO) {
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)format;
        const BYTE* p = (const BYTE*)format;
        s->format.assign(p, p + 18 + wf->cbSize);
        s->extraOffset = 18;
        if (wf->wFormatTag == WAVE_FORMAT_ZOGGVORBIS)
            s->codec = ZOggMuxStream::VORBIS;
        else if (wf->wFormatTag == kFlacTag)
            s->codec = ZOggMuxStream::FLAC;
        // Without its header packets a Vorbis stream cannot be decoded: it is left out, and the
        // other streams are written.
        if (s->codec == ZOggMuxStream::VORBIS && wf->cbSize == 0) {
            delete s;
            return E_INVALIDARG;
        }
        if (s->codec == ZOggMuxStream::OGM) {
            ZOgmStreamHeader h = {};
            memcpy(h.streamType, "audio", 5);
            char tag[8];
            snprintf(tag, sizeof(tag), "%04x", (unsigned)wf->wFormatTag);
            memcpy(h.subType, tag, 4);
            h.timeUnit = kUnitsPerSecond;
            h.samplesPerUnit = wf->nSamplesPerSec;
            h.bufferSize = 30720;
            h.bitsPerSample = wf->wBitsPerSample;
            h.audio.channels = wf->nChannels;
            h.audio.blockAlign = wf->nBlockAlign;
            h.audio.avgBytesPerSec = (LONG)wf->nAvgBytesPerSec;
            BuildOgmHeader(*s, h);
        }
    } else {
        const BITMAPINFOHEADER* bh = (const BITMAPINFOHEADER*)format;
        if (bh->biSize < sizeof(BITMAPINFOHEADER)) {
            delete s;
            return E_INVALIDARG;
        }
        const BYTE* p = (const BYTE*)format;
        s->format.assign(p, p + bh->biSize);
        s->extraOffset = sizeof(BITMAPINFOHEADER);
        if (bh->biCompression == kTheoraFourcc) {
            s->codec = ZOggMuxStream::THEORA;
            if (s->ExtraLength() == 0) {
                delete s;
                return E_INVALIDARG;
            }
        }
        // The granule and duration arithmetic divides by the frame rate.
        if (numerator <= 0 || denominator <= 0) {
            delete s;
            return E_INVALIDARG;
        }
        // Rounded, not cut: 15 frames a second are 666,667 units, so that a player that takes the
        // rate back from the unit gets 15 and not 14.99998.
        s->timeUnit = MulDivNearest(denominator, kUnitsPerSecond, numerator);
        if (s->codec == ZOggMuxStream::OGM && s->timeUnit <= 0) {
            delete s;
            return E_INVALIDARG;
        }
        if (s->codec == ZOggMuxStream::OGM) {
            // A top-down bitmap has a negative height; the stream header carries the size.
            const LONG height = bh->biHeight < 0 ? -bh->biHeight : bh->biHeight;
            ZOgmStreamHeader h = {};
            memcpy(h.streamType, "video", 5);
            memcpy(h.subType, &bh->biCompression, 4);
            h.timeUnit = s->timeUnit;
            h.samplesPerUnit = 1;
            h.bufferSize = (LONG)((ULONGLONG)bh->biWidth * height * 3);
            h.video.width = bh->biWidth;
            h.video.height = height;
            BuildOgmHeader(*s, h);
        }
    }
    s->serial = m_nextSerial++;
    m_streams[m_count++] = s;
    return S_OK;
}

ZOggMuxStream* ZOggMuxer::FindStream(const AM_MEDIA_TYPE* type)
{
    return FindStreamFrom(type, false);
}

ZOggMuxStream* ZOggMuxer::FindStreamFrom(const AM_MEDIA_TYPE* type, bool unmatchedOnly)
{
    if (!type)
        return nullptr;
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream* s = m_streams[i];
        if (unmatchedOnly && s->matched)
            continue;
        if (type->majortype == MEDIATYPE_Video && s->kind == ZOGG_VIDEO) {
            BITMAPINFOHEADER bh;
            const BITMAPINFOHEADER* mine = s->BitmapHeader();
            if (GetBitmapHeader(type, &bh) && bh.biCompression == mine->biCompression &&
                bh.biWidth == mine->biWidth && labs(bh.biHeight) == labs(mine->biHeight))
                return s;
        } else if (type->majortype == MEDIATYPE_Audio && s->kind == ZOGG_AUDIO) {
            const WAVEFORMATEX* mine = s->WaveFormat();
            if (type->formattype == FORMAT_WaveFormatEx && type->pbFormat &&
                type->cbFormat >= 16) {
                const WAVEFORMATEX* wf = (const WAVEFORMATEX*)type->pbFormat;
                if (wf->wFormatTag == mine->wFormatTag && wf->nChannels == mine->nChannels &&
                    wf->nSamplesPerSec == mine->nSamplesPerSec &&
                    wf->wBitsPerSample == mine->wBitsPerSample)
                    return s;
            } else if (type->formattype == FORMAT_ZOggVorbis && type->pbFormat &&
                       type->cbFormat >= 8 && s->codec == ZOggMuxStream::VORBIS) {
                const ZOggVorbisFormat* vf = (const ZOggVorbisFormat*)type->pbFormat;
                if (vf->channels == mine->nChannels && vf->samplesPerSec == mine->nSamplesPerSec)
                    return s;
            }
        }
    }
    return nullptr;
}

ogg_int64_t ZOggMuxer::Granule(const ZOggMuxStream& s, LONGLONG t) const
{
    if (s.kind == ZOGG_AUDIO) {
        const LONGLONG rate = s.WaveFormat()->nSamplesPerSec;
        // Vorbis and FLAC count the samples up to the end of the packet: t is its end here.
        if (s.codec == ZOggMuxStream::VORBIS || s.codec == ZOggMuxStream::FLAC)
            return MulDivNearest(rate, t, kUnitsPerSecond);
        return rate * t / kUnitsPerSecond;
    }
    if (s.codec == ZOggMuxStream::THEORA)
        return ((LONGLONG)s.rateNumerator * t / s.rateDenominator / kUnitsPerSecond)
               << s.granuleShift;
    // The frame grid need not be a whole number of units apart (the unit is rounded): the nearest
    // frame, so that a frame just short of its place does not take the number of the one before.
    if (s.codec == ZOggMuxStream::OGM)
        return MulDivNearest(t, 1, s.timeUnit);
    return 0;
}

LONG ZOggMuxer::WritePage(const ogg_page* page)
{
    if (m_file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        if (!WriteFile(m_file, page->header, (DWORD)page->header_len, &done, nullptr) ||
            done != (DWORD)page->header_len)
            return 0;
        if (!WriteFile(m_file, page->body, (DWORD)page->body_len, &done, nullptr) ||
            done != (DWORD)page->body_len)
            return 0;
    }
    if (m_sink) {
        // S_FALSE: a live buffer gave up waiting but kept the bytes, so the body must follow.
        HRESULT hr = m_sink->Write(page->header, (LONG)page->header_len);
        if (SUCCEEDED(hr))
            hr = m_sink->Write(page->body, (LONG)page->body_len);
        if (FAILED(hr))
            return 0;
    }
    return (LONG)(page->header_len + page->body_len);
}

bool ZOggMuxer::PutAndFlush(ZOggMuxStream& s, const BYTE* data, long length, ogg_int64_t granule,
                            bool bos, bool eos)
{
    ogg_packet op = {};
    op.packet = (unsigned char*)data;
    op.bytes = length;
    op.b_o_s = bos;
    op.e_o_s = eos;
    op.granulepos = granule;
    op.packetno = 0;  // libogg numbers the packets itself
    ogg_stream_packetin(&s.state, &op);
    bool ok = true;
    ogg_page page;
    while (ogg_stream_flush(&s.state, &page))
        ok = WritePage(&page) != 0 && ok;
    return ok;
}

HRESULT ZOggMuxer::Start(LPCWSTR fileName, IZOggStream* sink)
{
    if (fileName) {
        CloseFile();
        m_file = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            return E_FAIL;
    }
    for (int i = 0; i < m_count; ++i) {
        if (m_streams[i]->stateInit)
            ogg_stream_clear(&m_streams[i]->state);
        m_streams[i]->stateInit = false;
        m_streams[i]->matched = false;
        m_streams[i]->holding = false;
        m_streams[i]->pageSince = -1;
    }
    m_timeOffset = 0;
    m_sink = sink;
    if (sink) {
        IZOggStreamInfo* info = nullptr;
        LONG count = 0;
        if (SUCCEEDED(sink->QueryInterface(IID_IZOggStreamInfo, (void**)&info)) && info) {
            if (FAILED(info->GetStreamCount(&count)))
                count = 0;
            HRESULT hr = S_OK;
            if (count > 0)
                hr = Continue(info);
            info->Release();
            if (count > 0)
                return hr;
        }
    }
    return StartNew();
}

// The sink already carries the streams of a running broadcast. Its header is complete, so a new
// serial number would be dropped by it for the rest of the broadcast: every stream of ours must
// continue one of the sink's, or the start fails.
HRESULT ZOggMuxer::Continue(IZOggStreamInfo* info)
{
    LONG count = 0;
    info->GetStreamCount(&count);
    for (LONG i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        LONG serial = 0;
        if (FAILED(info->GetStreamMediaType(i, &type)) || !type ||
            FAILED(info->GetStreamSerial(i, &serial)))
            continue;
        if (ZOggMuxStream* s = FindStreamFrom(type, true)) {
            s->serial = serial;
            s->matched = true;
        }
    }
    for (int i = 0; i < m_count; ++i)
        if (!m_streams[i]->matched)
            return E_FAIL;

    IZOggStreamBuffer* buffer = nullptr;
    if (SUCCEEDED(m_sink->QueryInterface(IID_IZOggStreamBuffer, (void**)&buffer)) && buffer) {
        LONGLONG last = 0;
        if (SUCCEEDED(buffer->GetLastTime(&last))) {
            // A buffer that holds headers but no data page yet still has the smallest time.
            if (last == LLONG_MIN)
                last = 0;
            m_timeOffset = last + kContinueGap;
        }
        buffer->Release();
    }
    // No bytes: a buffer that was reset restarts its trimming on this call.
    m_sink->Write(nullptr, 0);

    // The streams began long ago: a page flagged as a stream's beginning (libogg flags the first
    // page of a new stream state, with granule 0) would tell players that a new chained stream
    // starts and needs headers, and an empty packet decodes as a broken one. So the data simply
    // goes on under the old serial numbers, on the new time line.
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream& s = *m_streams[i];
        ogg_stream_init(&s.state, s.serial);
        s.state.b_o_s = 1;
        s.stateInit = true;
    }
    return S_OK;
}

HRESULT ZOggMuxer::StartNew()
{
    bool ok = true;
    // Every beginning-of-stream page comes first, as Ogg multiplexing requires.
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream& s = *m_streams[i];
        ogg_stream_init(&s.state, s.serial);
        s.stateInit = true;
        if (s.codec == ZOggMuxStream::VORBIS || s.codec == ZOggMuxStream::THEORA) {
            const BYTE* p = s.Extra();
            const BYTE* packet = p;
            long length = 0;
            NextHeaderPacket(p, s.Extra() + s.ExtraLength(), packet, length);
            if (s.codec == ZOggMuxStream::THEORA && length > 41)
                s.granuleShift = ((packet[40] & 3) << 3) | (packet[41] >> 5);
            ok = PutAndFlush(s, packet, length, 0, true, false) && ok;
        } else if (s.codec == ZOggMuxStream::FLAC) {
            ok = PutAndFlush(s, (const BYTE*)"fLaC", 4, 0, true, false) && ok;
        } else {
            ok = PutAndFlush(s, s.ogmHeader.data(), (long)s.ogmHeader.size(), 0, true, false) && ok;
        }
    }
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream& s = *m_streams[i];
        if (s.codec == ZOggMuxStream::VORBIS || s.codec == ZOggMuxStream::THEORA) {
            const BYTE* p = s.Extra();
            const BYTE* end = p + s.ExtraLength();
            const BYTE* packet;
            long length;
            NextHeaderPacket(p, end, packet, length);  // the first, written above
            for (int k = 0; k < 2 && NextHeaderPacket(p, end, packet, length); ++k)
                ok = PutAndFlush(s, packet, length, 0, false, false) && ok;
        } else if (s.codec == ZOggMuxStream::FLAC) {
            if (s.ExtraLength() > 4)
                ok = PutAndFlush(s, s.Extra() + 4, s.ExtraLength() - 4, 0, false, false) && ok;
        } else {
            ok = PutAndFlush(s, (const BYTE*)kComment, 12, 0, false, false) && ok;
        }
    }
    return ok ? S_OK : E_FAIL;
}

int ZOggMuxer::WriteData(const BYTE* data, LONG length, int streamId, REFERENCE_TIME start,
                         REFERENCE_TIME stop, BOOL key)
{
    ZOggMuxStream* found = nullptr;
    for (int i = 0; i < m_count && !found; ++i)
        if (m_streams[i]->streamId == streamId)
            found = m_streams[i];
    if (!found || length <= 0 || !data || !found->stateInit)
        return ZOGG_NOTHING;
    ZOggMuxStream& s = *found;

    const LONGLONG t = start + m_timeOffset;
    ogg_int64_t granule;
    LONGLONG duration = 1;
    if (s.kind == ZOGG_AUDIO) {
        const LONGLONG rate = s.WaveFormat()->nSamplesPerSec;
        if (s.codec == ZOggMuxStream::VORBIS || s.codec == ZOggMuxStream::FLAC)
            granule = Granule(s, (stop >= start ? stop : start) + m_timeOffset);
        else
            granule = Granule(s, t);
        duration = (stop - start) * rate / kUnitsPerSecond;
    } else {
        granule = Granule(s, t);
        if (s.codec == ZOggMuxStream::THEORA)
            duration = (LONGLONG)s.rateNumerator * (stop - start) / s.rateDenominator / kUnitsPerSecond;
        else if (s.codec == ZOggMuxStream::OGM)
            duration = MulDivNearest(stop - start, 1, s.timeUnit);
        if (!key && length > 7)
            key = IsKeyFrame(s.BitmapHeader()->biCompression, data, length);
    }
    if (duration < 1)
        duration = 1;
    if (duration > 0xFFFFFFFF)
        duration = 0xFFFFFFFF;  // the most four length bytes hold

    const BYTE* packet = data;
    long packetLength = length;
    if (s.codec == ZOggMuxStream::OGM) {
        // Flag byte: bit 3 key frame; bits 6-7 and 1 the count of duration bytes that follow.
        int n = 0;
        if (duration != 1)
            n = duration > 0xFFFFFF ? 4 : duration > 0xFFFF ? 3 : duration > 0xFF ? 2 : 1;
        m_packet.resize(1 + n + length);
        m_packet[0] = (BYTE)(((n & 3) << 6) | ((n & 4) >> 1) | (key ? 0x08 : 0));
        PutLe(&m_packet[1], (ULONGLONG)duration, n);
        memcpy(&m_packet[1 + n], data, length);
        packet = m_packet.data();
        packetLength = (long)m_packet.size();
    }

    // The time the granule position stands for: the end of an audio packet that counts samples
    // to its end, else the start.
    const LONGLONG granuleTime =
        s.kind == ZOGG_AUDIO && (s.codec == ZOggMuxStream::VORBIS || s.codec == ZOggMuxStream::FLAC)
            ? (stop >= start ? stop : start) + m_timeOffset
            : t;
    bool ok = true;
    if (s.holding)
        ok = PutAndPageOut(s, s.held.data(), (long)s.held.size(), s.heldGranule, s.heldTime, s.heldKey);
    s.held.assign(packet, packet + packetLength);
    s.heldGranule = granule;
    s.heldTime = granuleTime;
    s.heldKey = s.kind == ZOGG_VIDEO && key;
    s.holding = true;
    return ok ? ZOGG_WRITTEN : ZOGG_WRITE_FAILED;
}

bool ZOggMuxer::PutAndPageOut(ZOggMuxStream& s, const BYTE* data, long length, ogg_int64_t granule,
                              LONGLONG time, bool key)
{
    bool ok = true;
    ogg_page page;
    // A key frame begins a page of its own: a viewer that joins the broadcast, or a player that
    // seeks, starts there with a whole picture and nothing before it.
    if (key) {
        while (ogg_stream_flush(&s.state, &page))
            ok = WritePage(&page) != 0 && ok;
        s.pageSince = -1;
    }
    ogg_packet op = {};
    op.packet = (unsigned char*)data;
    op.bytes = length;
    op.granulepos = granule;
    ogg_stream_packetin(&s.state, &op);
    while (ogg_stream_pageout(&s.state, &page))
        ok = WritePage(&page) != 0 && ok;
    // What a full page left over is the end of this packet.
    if (s.state.lacing_fill == 0)
        s.pageSince = -1;
    else if (s.pageSince < 0)
        s.pageSince = time;
    // The packets come in time order across the streams, so a page closed by its span goes out
    // close to the pages the other streams close at the same time.
    if (s.pageSince >= 0 && time - s.pageSince >= kPageSpan) {
        while (ogg_stream_flush(&s.state, &page))
            ok = WritePage(&page) != 0 && ok;
        s.pageSince = -1;
    }
    return ok;
}

bool ZOggMuxer::EndsStreams() const
{
    if (!m_sink)
        return true;
    // A broadcast's buffer says when it ends; any other sink may be continued by the next run.
    IZOggStreamEnding* ending = nullptr;
    if (FAILED(m_sink->QueryInterface(IID_IZOggStreamEnding, (void**)&ending)) || !ending)
        return false;
    const bool ends = ending->IsEnding() == S_OK;
    ending->Release();
    return ends;
}

HRESULT ZOggMuxer::Finish(bool endStreams)
{
    bool ok = true;
    const bool end = endStreams || EndsStreams();
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream& s = *m_streams[i];
        if (!s.stateInit)
            continue;
        if (s.holding) {
            ogg_page page;
            while (s.heldKey && ogg_stream_flush(&s.state, &page))
                ok = WritePage(&page) != 0 && ok;
            ok = PutAndFlush(s, s.held.data(), (long)s.held.size(), s.heldGranule, false, end) && ok;
            s.holding = false;
            s.held.clear();
            s.pageSince = -1;
            continue;  // ended by its last packet
        }
        ogg_page page;
        while (ogg_stream_flush(&s.state, &page))
            ok = WritePage(&page) != 0 && ok;
    }
    // A sink that goes on keeps the streams open, so that the next run can continue them.
    // Otherwise a stream that never got a packet is still ended, by an end packet of its kind.
    if (end) {
        for (int i = 0; i < m_count; ++i) {
            ZOggMuxStream& s = *m_streams[i];
            if (!s.stateInit || ogg_stream_eos(&s.state))
                continue;
            static const BYTE kOgmEnd = 0x00;
            if (s.codec == ZOggMuxStream::OGM)
                ok = PutAndFlush(s, &kOgmEnd, 1, -1, false, true) && ok;
            else
                ok = PutAndFlush(s, nullptr, 0, -1, false, true) && ok;
        }
    }
    for (int i = 0; i < m_count; ++i) {
        ZOggMuxStream& s = *m_streams[i];
        if (s.stateInit)
            ogg_stream_clear(&s.state);
        memset(&s.state, 0, sizeof(s.state));
        s.stateInit = false;
    }
    return ok ? S_OK : E_FAIL;
}
