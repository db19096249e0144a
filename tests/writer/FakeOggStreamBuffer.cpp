/*
 * Cuts written bytes into Ogg pages and sorts each page by serial number to a per-stream Desc,
 * which reads its header packets as Vorbis or as a 56-byte OGM stream header. Header pages go into
 * one header byte block. Later pages get a time from their granule position and a running sequence
 * number, and are kept in a deque when the window is positive. Once every known stream has its
 * headers, the buffer-wide flag is set, and pages with new serials are only counted as discarded.
 * The buffer and info interfaces read back from that deque, the header block and the Desc list.
 */
#include "FakeOggStreamBuffer.h"

#include <uuids.h>
#include <amvideo.h>
#include <mmreg.h>
#include <string.h>

#include <algorithm>
#include <climits>

#include "ZVorbisEncoder.h"

namespace {

// Returns a*b/c rounded to nearest, with the product formed in 64 bits; a zero divisor gives -1,
// which callers treat as "no time".
LONGLONG MulDivRound(LONGLONG a, LONGLONG b, LONGLONG c)
{
    if (c == 0)
        return -1;
    // Rounds up only when the remainder is more than half the divisor, so an exact half rounds
    // down: a=5, b=1, c=2 gives q=2 remainder 1, c>>1 is 1, so the result stays 2.
    const LONGLONG v = a * b;
    LONGLONG q = v / c;
    if (v % c > (c >> 1))
        ++q;
    return q;
}

// Reads n bytes as a little-endian number, starting from the last byte: bytes 01 02 with n=2 give
// 0x0201.
ULONGLONG Le(const BYTE* p, int n)
{
    ULONGLONG v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Puts the code in Data1 and keeps the other GUID fields, so the result is a subtype for that
// FourCC code.
GUID FourccGuid(DWORD fourcc)
{
    GUID g = MEDIASUBTYPE_YV12;  // any member of the FourCC family
    g.Data1 = fourcc;
    return g;
}

}  // namespace

// Holds the state of one logical stream, keyed by serial. kind is fixed by AddHeaderPage. The
// struct owns the libogg/libvorbis state and the format block of mt, and frees both in its
// destructor.
struct FakeOggStreamBuffer::Desc {
    LONG serial = 0;
    int kind = 0;  // 0 unknown, 1 Vorbis, 2 OGM
    bool headerComplete = false;
    // Fed pages only until this stream's headers are complete; data pages are never paged in.
    ogg_stream_state os;
    vorbis_info vi;
    vorbis_comment vc;
    std::vector<BYTE> ogm;  // the 56-byte header and its extra bytes
    // Filled lazily by BuildMediaType; GetStreamMediaType hands out a pointer to it, so it lives
    // as long as the Desc.
    AM_MEDIA_TYPE mt = {};
    bool mtBuilt = false;

    explicit Desc(LONG s) : serial(s)
    {
        ogg_stream_init(&os, s);
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
    }
    ~Desc()
    {
        ogg_stream_clear(&os);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
        CoTaskMemFree(mt.pbFormat);
    }

    // Accepts a packet whose type byte has low bits 001, followed by "video", "audio" or "text",
    // whose 4-byte size at packet offset 13 is at least 56 and fits in the packet. A 57-byte
    // packet with size 56 passes, because 56+1 <= 57.
    bool ParseStreamHeader(const ogg_packet& op)
    {
        const BYTE* p = op.packet;
        if (op.bytes < 57 || (p[0] & 7) != 1)
            return false;
        // memcmp is nonzero on a mismatch, so the packet is refused only when none of the three
        // names match; "text" compares four bytes.
        if (memcmp(p + 1, "video", 5) && memcmp(p + 1, "audio", 5) && memcmp(p + 1, "text", 4))
            return false;
        const ULONGLONG size = Le(p + 13, 4);
        if (size < 56 || size + 1 > (ULONGLONG)op.bytes)
            return false;
        // Stores the bytes after the type byte, so ogm[0] starts the type name and every offset
        // used in BuildMediaType and GranuleToTime counts from there.
        ogm.assign(p + 1, p + 1 + size);
        return true;
    }

    // 1: a data page; 0: consumed as a header page; E_FAIL: no complete packet in it.
    int AddHeaderPage(ogg_page* page)
    {
        // Once this stream is complete, every further page of it is a data page.
        if (headerComplete)
            return 1;
        ogg_stream_pagein(&os, page);
        ogg_packet op;
        for (;;) {
            // 0 means the page has no further complete packet, and E_FAIL is returned. Write
            // compares the result with 0, so such a page is not a header page. The loop returns on
            // the first packet it classifies, so a page is judged by that packet.
            const int r = ogg_stream_packetout(&os, &op);
            if (r == 0)
                return E_FAIL;
            // Skips holes (negative result) and empty packets, then reads the next packet.
            if (r < 0 || op.bytes < 1)
                continue;
            const BYTE b = op.packet[0];
            // A first byte with the low bit clear is taken as data, and it closes this stream's
            // header phase.
            if ((b & 1) == 0) {
                headerComplete = true;
                return 1;
            }
            // A type-1 packet is tried first as an OGM header, then as a Vorbis identification
            // header. If neither fits, the stream stays kind 0 and is marked complete, so it does
            // not hold back the buffer-wide flag.
            if ((b & 7) == 1) {
                if (ParseStreamHeader(op)) {
                    kind = 2;
                    return 0;
                }
                if (vorbis_synthesis_headerin(&vi, &vc, &op) == 0) {
                    kind = 1;
                    return 0;
                }
                kind = 0;
                headerComplete = true;
                return 1;
            }
            // For OGM a type-3 packet ends the headers. For any other kind it goes to the Vorbis
            // decoder, and the result is not checked.
            if ((b & 7) == 3) {
                if (kind == 2) {
                    headerComplete = true;
                    return 0;
                }
                vorbis_synthesis_headerin(&vi, &vc, &op);
                return 0;
            }
            // A type-5 packet on a Vorbis stream is the last header.
            if ((b & 7) == 5 && kind == 1) {
                vorbis_synthesis_headerin(&vi, &vc, &op);
                headerComplete = true;
                return 0;
            }
        }
    }

    // Converts to 100-ns units. Vorbis: granule 88200 at 44100 Hz gives 20000000. OGM: scales by
    // the 8-byte field at offset 16, the one BuildMediaType puts into AvgTimePerFrame, and divides
    // by the 8-byte field at offset 24. Unknown kinds give -1, so Write keeps no such page.
    LONGLONG GranuleToTime(LONGLONG g) const
    {
        if (kind == 1)
            return MulDivRound(g, 10000000, vi.rate);
        if (kind == 2)
            return MulDivRound(g, (LONGLONG)Le(&ogm[16], 8), (LONGLONG)Le(&ogm[24], 8));
        return -1;
    }

    // Builds mt once and caches it. extra counts the OGM bytes past the 56-byte header, which are
    // copied after the fixed format structure.
    bool BuildMediaType()
    {
        if (mtBuilt)
            return true;
        const ULONG extra = ogm.size() > 56 ? (ULONG)ogm.size() - 56 : 0;
        if (kind == 1) {
            mt.majortype = MEDIATYPE_Audio;
            mt.subtype = MEDIASUBTYPE_ZOggVorbis;
            mt.formattype = FORMAT_ZOggVorbis;
            mt.cbFormat = sizeof(ZOggVorbisFormat);
            mt.pbFormat = (BYTE*)CoTaskMemAlloc(mt.cbFormat);
            // Positional initializer of ZOggVorbisFormat from the decoded Vorbis info; the two
            // zero members are left zero.
            const ZOggVorbisFormat f = {(WORD)vi.channels, 0, (DWORD)vi.rate, vi.bitrate_lower,
                                        vi.bitrate_nominal, vi.bitrate_upper, 0};
            memcpy(mt.pbFormat, &f, sizeof(f));
        } else if (kind == 2 && !memcmp(ogm.data(), "video", 5)) {
            const DWORD fourcc = (DWORD)Le(&ogm[8], 4);
            mt.majortype = MEDIATYPE_Video;
            mt.subtype = FourccGuid(fourcc);
            mt.formattype = FORMAT_VideoInfo;
            // The block is zeroed so the rectangles, bit rates and other unset fields are zero;
            // the extra bytes follow the VIDEOINFOHEADER.
            mt.cbFormat = sizeof(VIDEOINFOHEADER) + extra;
            mt.pbFormat = (BYTE*)CoTaskMemAlloc(mt.cbFormat);
            memset(mt.pbFormat, 0, mt.cbFormat);
            VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)mt.pbFormat;
            vih->AvgTimePerFrame = (LONGLONG)Le(&ogm[16], 8);
            // 40 is sizeof(BITMAPINFOHEADER).
            vih->bmiHeader.biSize = 40;
            vih->bmiHeader.biWidth = (LONG)Le(&ogm[44], 4);
            vih->bmiHeader.biHeight = (LONG)Le(&ogm[48], 4);
            vih->bmiHeader.biPlanes = 1;
            vih->bmiHeader.biBitCount = (WORD)Le(&ogm[40], 2);
            vih->bmiHeader.biCompression = fourcc;
            memcpy(mt.pbFormat + sizeof(VIDEOINFOHEADER), ogm.data() + 56, extra);
        } else if (kind == 2 && !memcmp(ogm.data(), "audio", 5)) {
            // Reads up to four characters at ogm[8] as hex digits, stopping at a zero byte; other
            // characters count as 0. For example "0055" gives 0x55.
            DWORD tag = 0;
            for (int i = 0; i < 4 && ogm[8 + i]; ++i) {
                const char c = (char)ogm[8 + i];
                const int d = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
                tag = tag * 16 + d;
            }
            mt.majortype = MEDIATYPE_Audio;
            mt.subtype = FourccGuid(tag);
            mt.formattype = FORMAT_WaveFormatEx;
            // 18 is the packed size of WAVEFORMATEX, including cbSize; the extra bytes follow it
            // and cbSize gives their count.
            mt.cbFormat = 18 + extra;
            mt.pbFormat = (BYTE*)CoTaskMemAlloc(mt.cbFormat);
            WAVEFORMATEX* wf = (WAVEFORMATEX*)mt.pbFormat;
            wf->wFormatTag = (WORD)tag;
            wf->nChannels = (WORD)Le(&ogm[44], 2);
            wf->nSamplesPerSec = (DWORD)Le(&ogm[24], 4);
            wf->nAvgBytesPerSec = (DWORD)Le(&ogm[48], 4);
            wf->nBlockAlign = (WORD)Le(&ogm[46], 2);
            wf->wBitsPerSample = (WORD)Le(&ogm[40], 2);
            wf->cbSize = (WORD)extra;
            memcpy(mt.pbFormat + 18, ogm.data() + 56, extra);
        } else if (kind == 2 && !memcmp(ogm.data(), "text", 4)) {
            // Text streams get only a major type; cbFormat stays 0 and pbFormat null.
            mt.majortype = MEDIATYPE_Text;
        } else {
            // mtBuilt stays false, so a later call tries again and GetStreamMediaType reports
            // E_FAIL.
            return false;
        }
        mtBuilt = true;
        return true;
    }
};

// The reference count starts at 1 for the creator. m_lastTime stays LLONG_MIN until the first
// timed page.
FakeOggStreamBuffer::FakeOggStreamBuffer(LONGLONG window)
    : m_ref(1), m_window(window), m_nextSequence(0), m_lastTime(LLONG_MIN),
      m_headerComplete(false), m_discarded(0), m_writeCalls(0)
{
    ogg_sync_init(&m_sync);
}

FakeOggStreamBuffer::~FakeOggStreamBuffer()
{
    for (Page* p : m_pages)
        delete p;
    for (Desc* d : m_descs)
        delete d;
    ogg_sync_clear(&m_sync);
}

// IUnknown is answered through the IZOggStream base, so each query for it gives the same pointer.
STDMETHODIMP FakeOggStreamBuffer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IZOggStream)
        *ppv = static_cast<IZOggStream*>(this);
    else if (riid == IID_IZOggStreamBuffer)
        *ppv = static_cast<IZOggStreamBuffer*>(this);
    else if (riid == IID_IZOggStreamInfo)
        *ppv = static_cast<IZOggStreamInfo*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeOggStreamBuffer::AddRef() { return InterlockedIncrement(&m_ref); }

// Deletes the object when the count reaches zero and returns the new count.
STDMETHODIMP_(ULONG) FakeOggStreamBuffer::Release()
{
    const LONG n = InterlockedDecrement(&m_ref);
    if (n == 0)
        delete this;
    return n;
}

FakeOggStreamBuffer::Desc* FakeOggStreamBuffer::FindDesc(LONG serial) const
{
    for (Desc* d : m_descs)
        if (d->serial == serial)
            return d;
    return nullptr;
}

// A failing scripted result returns before the bytes are buffered. A success code such as S_FALSE
// is returned after the bytes are processed. A zero length still pages out bytes already in the
// sync state.
STDMETHODIMP FakeOggStreamBuffer::Write(const BYTE* data, LONG length)
{
    ++m_writeCalls;
    HRESULT result = S_OK;
    if (!m_script.empty()) {
        result = m_script.front();
        m_script.pop_front();
        if (FAILED(result))
            return result;
    }
    if (length > 0) {
        if (!data)
            return E_POINTER;
        char* buf = ogg_sync_buffer(&m_sync, length);
        memcpy(buf, data, length);
        ogg_sync_wrote(&m_sync, length);
    }
    ogg_page og;
    int r;
    // pageout gives a negative value for skipped bytes and 0 when no whole page remains.
    while ((r = ogg_sync_pageout(&m_sync, &og)) != 0) {
        if (r < 0)
            continue;
        const LONG serial = ogg_page_serialno(&og);
        Desc* d = FindDesc(serial);
        // A serial first met after the header phase is only counted in m_discarded.
        if (!d) {
            if (m_headerComplete) {
                ++m_discarded;
                continue;
            }
            d = new Desc(serial);
            m_descs.push_back(d);
        }
        bool isHeader = false;
        // The header phase is buffer-wide. After it, each page of a known serial goes straight to
        // timing as data.
        if (!m_headerComplete)
            isHeader = d->AddHeaderPage(&og) == 0;
        Page* p = new Page;
        p->header.assign(og.header, og.header + og.header_len);
        p->body.assign(og.body, og.body + og.body_len);
        p->serial = serial;
        p->granule = ogg_page_granulepos(&og);
        p->time = d->GranuleToTime(p->granule);
        // Every page takes a number, including header and dropped pages, so the sequences of kept
        // pages can have gaps.
        p->sequence = m_nextSequence++;
        // Header pages are appended, header then body, to m_header and not kept as pages.
        if (isHeader) {
            m_header.insert(m_header.end(), p->header.begin(), p->header.end());
            m_header.insert(m_header.end(), p->body.begin(), p->body.end());
            delete p;
            continue;
        }
        // A page with no time, or any page when the window is not positive, is not stored, but a
        // valid time still moves m_lastTime forward.
        if (p->time < 0 || m_window <= 0) {
            if (p->time >= 0)
                m_lastTime = std::max(m_lastTime, p->time);
            delete p;
            continue;
        }
        m_lastTime = std::max(m_lastTime, p->time);
        // record points into this page's own vectors, which are not resized afterwards. It stays
        // valid until the page is popped, reset or destroyed.
        p->record = {p->header.data(), (LONG)p->header.size(), p->body.data(),
                     (LONG)p->body.size(), p->time, p->sequence};
        m_pages.push_back(p);
    }
    // The flag is checked only after all pages of this call, so new serials within the same call
    // still get a Desc.
    if (!m_headerComplete && !m_descs.empty() &&
        std::all_of(m_descs.begin(), m_descs.end(), [](Desc* d) { return d->headerComplete; }))
        m_headerComplete = true;
    return result;
}

STDMETHODIMP FakeOggStreamBuffer::GetPageCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = (LONG)m_pages.size();
    return S_OK;
}

// Drops kept pages and buffered bytes and resets each stream's packet state. The Desc list, header
// bytes, header flag, sequence counter and m_lastTime are kept.
STDMETHODIMP FakeOggStreamBuffer::Reset()
{
    for (Page* p : m_pages)
        delete p;
    m_pages.clear();
    ogg_sync_reset(&m_sync);
    for (Desc* d : m_descs)
        ogg_stream_reset(&d->os);
    return S_OK;
}

// On an empty buffer: E_FAIL if a page was asked for, S_OK if page is null. With a null page the
// front page is just dropped. Otherwise the caller owns the CoTaskMem copies of the record and
// both buffers. The body gets at least one byte, so the allocation is never zero-sized.
STDMETHODIMP FakeOggStreamBuffer::PopPage(ZOggPage** page)
{
    if (m_pages.empty())
        return page ? E_FAIL : S_OK;
    Page* p = m_pages.front();
    m_pages.pop_front();
    if (page) {
        ZOggPage* copy = (ZOggPage*)CoTaskMemAlloc(sizeof(ZOggPage));
        *copy = p->record;
        copy->header = (BYTE*)CoTaskMemAlloc(p->header.size());
        copy->body = (BYTE*)CoTaskMemAlloc(p->body.size() ? p->body.size() : 1);
        memcpy(copy->header, p->header.data(), p->header.size());
        memcpy(copy->body, p->body.data(), p->body.size());
        *page = copy;
    }
    delete p;
    return S_OK;
}

// Hands out m_header's own storage, valid until the next Write changes it. Before the header phase
// ends it gives null, 0 and S_FALSE.
STDMETHODIMP FakeOggStreamBuffer::GetHeader(BYTE** data, LONG* length)
{
    if (!data || !length)
        return E_POINTER;
    if (!m_headerComplete) {
        *data = nullptr;
        *length = 0;
        return S_FALSE;
    }
    *data = m_header.data();
    *length = (LONG)m_header.size();
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetFirstPage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    *position = m_pages.empty() ? nullptr : (POSITION)m_pages.front();
    return S_OK;
}

// Index size/2 - 1: four pages give index 1, five give index 1. Fewer than two pages give null.
STDMETHODIMP FakeOggStreamBuffer::GetMiddlePage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    *position = m_pages.size() < 2 ? nullptr : (POSITION)m_pages[m_pages.size() / 2 - 1];
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetLastPage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    *position = m_pages.empty() ? nullptr : (POSITION)m_pages.back();
    return S_OK;
}

// position is a Page pointer, checked by a linear search, so a popped page gives E_FAIL. On
// success position moves to the next page, or null after the last. The sequence argument is not
// used.
STDMETHODIMP FakeOggStreamBuffer::GetPage(ZOggPage** page, POSITION* position, LONGLONG)
{
    if (!page || !position)
        return E_POINTER;
    auto it = std::find(m_pages.begin(), m_pages.end(), (Page*)*position);
    if (it == m_pages.end())
        return E_FAIL;
    *page = &(*it)->record;
    ++it;
    *position = it == m_pages.end() ? nullptr : (POSITION)*it;
    return S_OK;
}

// -1 when no page is kept; the same holds for GetLastSequence.
STDMETHODIMP FakeOggStreamBuffer::GetFirstSequence(LONGLONG* sequence)
{
    if (!sequence)
        return E_POINTER;
    *sequence = m_pages.empty() ? -1 : m_pages.front()->sequence;
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetLastSequence(LONGLONG* sequence)
{
    if (!sequence)
        return E_POINTER;
    *sequence = m_pages.empty() ? -1 : m_pages.back()->sequence;
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetLastTime(LONGLONG* time)
{
    if (!time)
        return E_POINTER;
    *time = m_lastTime;
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetStreamCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = (LONG)m_descs.size();
    return S_OK;
}

STDMETHODIMP FakeOggStreamBuffer::GetStreamSerial(LONG index, LONG* serial)
{
    if (!serial)
        return E_POINTER;
    if (index < 0 || index >= (LONG)m_descs.size())
        return E_FAIL;
    *serial = m_descs[index]->serial;
    return S_OK;
}

// The type points into the Desc and stays owned by the buffer.
STDMETHODIMP FakeOggStreamBuffer::GetStreamMediaType(LONG index, AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    if (index < 0 || index >= (LONG)m_descs.size())
        return E_FAIL;
    if (!m_descs[index]->BuildMediaType())
        return E_FAIL;
    *type = &m_descs[index]->mt;
    return S_OK;
}

// Header bytes, then the kept pages in order; popped or untimed pages are absent.
std::vector<BYTE> FakeOggStreamBuffer::Contents() const
{
    std::vector<BYTE> out(m_header);
    for (const Page* p : m_pages) {
        out.insert(out.end(), p->header.begin(), p->header.end());
        out.insert(out.end(), p->body.begin(), p->body.end());
    }
    return out;
}

// Succeeds only if the file opens and the whole byte count is written.
bool FakeOggStreamBuffer::SaveContents(const std::wstring& path) const
{
    const std::vector<BYTE> bytes = Contents();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    const BOOL ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    CloseHandle(h);
    return ok && done == bytes.size();
}
