/*
 * Builds the AVI file with a little-endian byte builder. WriteHeader creates the files and writes
 * a header padded with JUNK so the first movi LIST starts on a 4096-byte boundary. WriteChunk
 * appends at m_end, keeping idx1 entries for the first segment and per-stream chunk lists for
 * every segment, and calls OpenSegment to start an AVIX segment when the size limit would be
 * passed. Finish writes idx1 or the ix## indexes, then RewriteHeader rebuilds the header from the
 * gathered counts into the same space. Any failed write sets m_failed, which Finish reports.
 */
#include "ZAviMuxer.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

const char kSoftware[] = "Zev Encoder (ZAviWriter 1.0)";
const char kJunkText[] = "  [ zev junk ]  ";
const DWORD kNotKeyFrame = 0x80000000;
// OR'd into the avih flags by WriteLegacyIndex once an idx1 chunk is written.
const DWORD kHasIndex = 0x10;
const DWORD kInterleavedTrustType = 0x900;

// Packs four characters with the first in the low byte, so the DWORD written little-endian reads
// back as the same four characters.
DWORD Fourcc(const char* s)
{
    return (DWORD)(BYTE)s[0] | (DWORD)(BYTE)s[1] << 8 | (DWORD)(BYTE)s[2] << 16 | (DWORD)(BYTE)s[3] << 24;
}

// Little-endian building of header bytes.
class Bytes {
public:
    explicit Bytes(std::vector<BYTE>& out) : m_out(out) {}
    size_t Size() const { return m_out.size(); }
    void U8(BYTE v) { m_out.push_back(v); }
    void U16(WORD v) { U8((BYTE)v), U8((BYTE)(v >> 8)); }
    void U32(DWORD v) { U16((WORD)v), U16((WORD)(v >> 16)); }
    void U64(ULONGLONG v) { U32((DWORD)v), U32((DWORD)(v >> 32)); }
    void Tag(const char* s) { U32(Fourcc(s)); }
    void Raw(const void* p, size_t n) { m_out.insert(m_out.end(), (const BYTE*)p, (const BYTE*)p + n); }
    void PadEven()
    {
        if (m_out.size() & 1)
            U8(0);
    }
    // A list or chunk header whose size is patched by Close once its content is written.
    size_t Open(const char* id, const char* listType = nullptr)
    {
        Tag(id);
        // The returned offset is that of the size field, so Close can patch it in place; a list
        // type, when given, lands after it and is counted in the size.
        const size_t at = m_out.size();
        U32(0);
        if (listType)
            Tag(listType);
        return at;
    }
    // A chunk's size leaves out its pad byte; a list's counts those of its chunks.
    void Close(size_t at)
    {
        // Counts every byte written after the size field: a strf whose size field sits at offset
        // 100, followed by 40 bytes of format, ends at 144, so its size is 144 - 100 - 4 = 40.
        const DWORD size = (DWORD)(m_out.size() - at - 4);
        memcpy(m_out.data() + at, &size, 4);
        PadEven();
    }

private:
    std::vector<BYTE>& m_out;
};

// Rounds a chunk length up to the even size it occupies in the file: 1001 becomes 1002, while 1000
// stays.
LONGLONG Even(LONGLONG n)
{
    return n + (n & 1);
}

// Ceiling division giving the number of index chunks: 5 entries in groups of 2 give 3, and no
// entries give 0 whatever the group size.
size_t Groups(size_t entries, size_t groupSize)
{
    return entries ? (entries - 1) / groupSize + 1 : 0;
}

}  // namespace

ZAviMuxer::ZAviMuxer(ZOutputFileOpener* opener) : m_opener(opener) {}

// Only closes the file; indexes and the final header are written by Finish alone.
ZAviMuxer::~ZAviMuxer()
{
    if (m_file)
        m_file->Close();
    m_side.Finish();
}

ZOutputFile* ZAviMuxer::NewFile()
{
    // The caller takes ownership of the returned file.
    return m_opener ? m_opener->NewFile() : new ZOutputFile;
}

ZAviStream* ZAviMuxer::FindStream(int streamId)
{
    // Linear search by the caller's id; the first stream with that id is the one returned.
    for (auto& s : m_streams)
        if (s->streamId == streamId)
            return s.get();
    return nullptr;
}

HRESULT ZAviMuxer::AddStream(int kind, int streamId, const void* format, BOOL variable)
{
    if (!format)
        return E_INVALIDARG;
    if (kind != ZAVI_VIDEO && kind != ZAVI_AUDIO)
        return E_FAIL;
    // The stream table holds twenty: a chunk id has two digits.
    if ((int)m_streams.size() >= kMaxStreams)
        return E_FAIL;
    auto s = std::make_unique<ZAviStream>();
    s->kind = kind;
    s->streamId = streamId;
    // The stream's number is its position in the table, so the third stream added, if audio, gets
    // the chunk id "02wb".
    s->number = (int)m_streams.size();
    const char digits[5] = {(char)('0' + s->number / 10), (char)('0' + s->number % 10),
                            kind == ZAVI_VIDEO ? 'd' : 'w', kind == ZAVI_VIDEO ? 'c' : 'b', 0};
    s->chunkId = Fourcc(digits);
    if (kind == ZAVI_VIDEO) {
        const BITMAPINFOHEADER* bih = (const BITMAPINFOHEADER*)format;
        // Copies biSize bytes as the header declares them. The frame rectangle's right and bottom
        // get the width and the absolute height, since a negative biHeight only marks a top-down
        // bitmap.
        s->format.assign((const BYTE*)format, (const BYTE*)format + bih->biSize);
        s->fccType = Fourcc("vids");
        s->fccHandler = bih->biCompression;
        s->sampleSize = 0;
        s->frame[2] = bih->biWidth;
        s->frame[3] = abs(bih->biHeight);
    } else {
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)format;
        s->format.assign((const BYTE*)format, (const BYTE*)format + sizeof(WAVEFORMATEX) + wf->cbSize);
        s->fccType = Fourcc("auds");
        s->fccHandler = wf->wFormatTag;
        // Variable audio gets sample size 0, so each chunk counts as one frame; otherwise a sample
        // is one block of nBlockAlign bytes.
        s->sampleSize = variable ? 0 : wf->nBlockAlign;
    }
    m_streams.push_back(std::move(s));
    return S_OK;
}

HRESULT ZAviMuxer::SetOptions(BOOL sideFile, BOOL mp3Only, BOOL vbr)
{
    m_sideOption = sideFile;
    m_mp3Only = mp3Only;
    m_vbr = vbr;
    return S_OK;
}

// A failure stays recorded in m_failed, so Finish reports it even if the caller ignored the
// chunk's result.
bool ZAviMuxer::Put(const void* data, DWORD length)
{
    if (m_file->Write(data, length))
        return true;
    m_failed = true;
    return false;
}

bool ZAviMuxer::WriteAt(LONGLONG position, const void* data, DWORD length)
{
    // A failed seek is recorded as a write failure too.
    if (m_file->Seek(position) && Put(data, length))
        return true;
    m_failed = true;
    return false;
}

HRESULT ZAviMuxer::WriteHeader(LPCWSTR name)
{
    if (!name)
        return RewriteHeader();
    // A new name first closes any open file and side file without completing them.
    if (m_file)
        m_file->Close();
    m_file.reset();
    m_side.Finish();
    // An empty name is rejected only after the old files are closed.
    if (!*name)
        return E_INVALIDARG;
    if (m_sideOption || m_mp3Only) {
        // The side file is the only output in MP3-only mode, and asked for otherwise: a recording
        // that silently lacks it is a failure too.
        if (FAILED(m_side.Create(name, NewFile(), m_vbr)))
            return E_FAIL;
    }
    if (m_mp3Only)
        return S_OK;
    m_file.reset(NewFile());
    if (!m_file || FAILED(m_file->Create(name)))
        return E_FAIL;
    // An m_end of 0 makes RewriteHeader treat this as the first header and fix the movi position;
    // a single segment start at 0 means no AVIX segments yet.
    m_end = 0;
    m_segmentStarts.assign(1, 0);
    return RewriteHeader();
}

void ZAviMuxer::UpdateMainHeader()
{
    for (auto& sp : m_streams) {
        ZAviStream& s = *sp;
        if (s.kind != ZAVI_VIDEO)
            continue;
        // Takes the first video stream only. Frames per second come from the chunk count over the
        // duration in 100 ns units: 250 chunks over 1e8 units give 25, so m = 25000 and the frame
        // time is 40000 microseconds.
        const double r = s.duration > 0 ? s.chunkCount / (s.duration * 1e-7) : 0;
        const LONGLONG m = llround(r * 1000);
        m_microSecPerFrame = m ? (DWORD)(1000000000LL / m) : 0;
        m_avihFlags |= kInterleavedTrustType;
        // Counts only idx1 entries, so once AVIX segments exist this is the first segment's frame
        // count; the dmlh chunk carries the total.
        m_totalFrames = (DWORD)std::count_if(m_legacy.begin(), m_legacy.end(),
                                             [&](const LegacyEntry& e) { return e.chunkId == s.chunkId; });
        m_width = (DWORD)s.BitmapHeader()->biWidth;
        m_height = (DWORD)abs(s.BitmapHeader()->biHeight);
        break;
    }
}

void ZAviMuxer::UpdateStreamHeader(ZAviStream& s)
{
    if (s.kind == ZAVI_VIDEO) {
        s.scale = 1000;
        // Rate over a scale of 1000 keeps three decimals of the frame rate; with no duration yet,
        // 25 frames per second are written.
        s.rate = s.duration > 0 ? (DWORD)llround(s.chunkCount / (s.duration * 1e-7) * 1000) : 25000;
    } else {
        WAVEFORMATEX* wf = s.WaveFormat();
        if (wf->nAvgBytesPerSec == 0 && s.duration > 0)
            wf->nAvgBytesPerSec = (DWORD)llround(s.totalBytes * 1e7 / s.duration);
        if (s.sampleSize == 0) {
            // Variable audio has one frame per chunk: 1152 samples per frame at 32 kHz and above,
            // 576 below. So rate over scale counts frames, and the block align is set to match.
            const WORD frame = wf->nSamplesPerSec >= 32000 ? 1152 : 576;
            s.rate = wf->nSamplesPerSec;
            s.scale = frame;
            wf->nBlockAlign = frame;
            if (wf->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && wf->cbSize == 12)
                ((MPEGLAYER3WAVEFORMAT*)wf)->nBlockSize = frame;
        } else if (s.sampleSize == 1) {
            // rate / scale still equals the byte rate.
            s.rate = wf->nAvgBytesPerSec * 1000;
            s.scale = 1000;
        } else {
            s.rate = wf->nAvgBytesPerSec;
            s.scale = s.sampleSize;
        }
    }
    if (s.firstTime > 0 && s.scale)
        s.start = (DWORD)llround((double)s.rate * s.firstTime / (s.scale * 1e7));
}

void ZAviMuxer::BuildHeader(std::vector<BYTE>& out, bool odml)
{
    Bytes b(out);
    // The first segment's RIFF size: a placeholder until the file is finished.
    const LONGLONG riffEnd = odml ? m_segmentStarts[1] : m_end;
    b.Tag("RIFF");
    b.U32(riffEnd > 8 ? (DWORD)(riffEnd - 8) : 0);
    b.Tag("AVI ");
    const size_t hdrl = b.Open("LIST", "hdrl");
    b.Tag("avih");
    // 56 bytes follow: ten DWORD fields and four reserved ones.
    b.U32(56);
    b.U32(m_microSecPerFrame);
    b.U32(0);  // max bytes per second
    b.U32(0);  // padding granularity
    b.U32(m_avihFlags);
    b.U32(m_totalFrames);
    b.U32(0);  // initial frames
    b.U32((DWORD)m_streams.size());
    b.U32(0);  // suggested buffer size
    b.U32(m_width);
    b.U32(m_height);
    for (int i = 0; i < 4; i++)
        b.U32(0);
    for (auto& sp : m_streams) {
        const ZAviStream& s = *sp;
        const size_t strl = b.Open("LIST", "strl");
        b.Tag("strh");
        // 64 bytes: twelve DWORD and two WORD fields, then the four-value frame rectangle.
        b.U32(64);
        b.U32(s.fccType);
        b.U32(s.fccHandler);
        b.U32(s.flags);
        b.U16(s.priority);
        b.U16(s.language);
        b.U32(s.initialFrames);
        b.U32(s.scale);
        b.U32(s.rate);
        b.U32(s.start);
        b.U32(s.length);
        b.U32(s.suggestedBufferSize);
        b.U32(s.quality);
        b.U32(s.sampleSize);
        for (LONG v : s.frame)
            b.U32((DWORD)v);
        const size_t strf = b.Open("strf");
        b.Raw(s.format.data(), s.format.size());
        b.Close(strf);
        if (odml) {
            // The super index is sized by hand: 24 bytes of fields plus 16 per standard index,
            // each entry giving that index's position, whole size and duration.
            b.Tag("indx");
            b.U32((DWORD)(24 + 16 * s.indexes.size()));
            b.U16(4);  // longs per entry
            b.U8(0);   // sub-type
            b.U8(0);   // AVI_INDEX_OF_INDEXES
            b.U32((DWORD)s.indexes.size());
            b.U32(s.chunkId);
            for (int i = 0; i < 3; i++)
                b.U32(0);
            for (const auto& ix : s.indexes) {
                b.U64((ULONGLONG)ix.position);
                b.U32(ix.size);
                b.U32(ix.duration);
            }
        }
        b.Close(strl);
    }
    if (odml) {
        // dmlh carries the first video stream's chunk count over all segments, unlike avih's
        // first-segment count.
        DWORD videoChunks = 0;
        for (auto& s : m_streams)
            if (s->kind == ZAVI_VIDEO) {
                videoChunks = (DWORD)s->chunkCount;
                break;
            }
        const size_t list = b.Open("LIST", "odml");
        b.Tag("dmlh");
        b.U32(4);
        b.U32(videoChunks);
        b.Close(list);
    }
    b.Close(hdrl);
    const size_t info = b.Open("LIST", "INFO");
    const size_t isft = b.Open("ISFT");
    // sizeof includes the terminating zero, so the software string is written zero-terminated.
    b.Raw(kSoftware, sizeof(kSoftware));
    b.Close(isft);
    b.Close(info);
}

LONGLONG ZAviMuxer::OdmlHeaderEnd(const std::vector<size_t>& indexCounts) const
{
    // Predicts an OpenDML header's end from the first header's JUNK position: 24 bytes for the
    // odml LIST with its dmlh, and per stream an indx of 8 + 24 bytes plus 16 per entry.
    LONGLONG end = m_firstHeaderEnd + 24;  // the odml list
    for (size_t count : indexCounts)
        end += 8 + 24 + 16 * (LONGLONG)count;
    return end;
}

HRESULT ZAviMuxer::RewriteHeader()
{
    if (!m_file || !m_file->IsOpen())
        return E_INVALIDARG;
    // m_end is 0 only right after WriteHeader opened the file, before any movi data exists.
    const bool first = m_end == 0;
    const bool odml = m_segmentStarts.size() > 1;
    if (odml) {
        // Each segment's RIFF size runs to the next segment's start, the last one to m_end. AVIX
        // segments also get their movi LIST size at offset 16: the segment less its 20 bytes of
        // RIFF and LIST headers.
        std::vector<LONGLONG> starts = m_segmentStarts;
        starts.push_back(m_end);
        for (size_t i = 0; i + 1 < starts.size(); i++) {
            const DWORD riff = (DWORD)(starts[i + 1] - starts[i] - 8);
            if (!WriteAt(starts[i] + 4, &riff, 4))
                return E_FAIL;
            if (i > 0) {
                const DWORD movi = (DWORD)(starts[i + 1] - starts[i] - 20);
                if (!WriteAt(starts[i] + 16, &movi, 4))
                    return E_FAIL;
            }
        }
    }
    UpdateMainHeader();
    for (auto& s : m_streams)
        UpdateStreamHeader(*s);

    std::vector<BYTE> header;
    BuildHeader(header, odml);
    const LONGLONG junkAt = (LONGLONG)header.size();
    LONGLONG junk;
    if (first) {
        m_firstHeaderEnd = junkAt;
        // Pads so the movi LIST starts on a 4096-byte boundary. A 1000-byte header gives junk 3088
        // and movi at 4096; a header ending at 4090 gives -2, so junk becomes 4094 and movi starts
        // at 8192.
        junk = 4088 - junkAt % 4096;
        if (junk < 0)
            junk += 4096;
        m_moviListPos = junkAt + 8 + junk;
    } else {
        // The header area was fixed when the file opened: the movi data behind it stays untouched.
        junk = m_moviListPos - junkAt - 8;
        // A header grown past the reserved space fails instead of overwriting movi data;
        // OpenSegment refuses any segment whose indx entries would bring the header to this point.
        if (junk < 0)
            return E_FAIL;
    }
    Bytes b(header);
    b.Tag("JUNK");
    b.U32((DWORD)junk);
    // The JUNK body repeats the text, without its terminating zero, until junk bytes are written.
    for (LONGLONG i = 0; i < junk; i++)
        b.U8((BYTE)kJunkText[i % (sizeof(kJunkText) - 1)]);
    b.Tag("LIST");
    // The first movi LIST holds only its type; later headers make it span up to the idx1 position
    // set by WriteLegacyIndex.
    b.U32(first ? 4 : (DWORD)(m_legacyIndexPos - (m_moviListPos + 8)));
    b.Tag("movi");
    if (!WriteAt(0, header.data(), (DWORD)header.size()))
        return E_FAIL;
    // Chunk data begins after the 'movi' tag, and idx1 offsets are taken from that tag, four bytes
    // earlier.
    m_moviDataStart = m_moviListPos + 12;
    if (first)
        m_end = m_file->Position();
    return S_OK;
}

bool ZAviMuxer::WriteLegacyIndex()
{
    // The position is kept even with no entries, since the movi LIST size is derived from it; with
    // no entries no idx1 is written and the index flag stays off.
    m_legacyIndexPos = m_end;
    if (m_legacy.empty())
        return true;
    std::vector<BYTE> out;
    Bytes b(out);
    b.Tag("idx1");
    b.U32((DWORD)(16 * m_legacy.size()));
    for (const auto& e : m_legacy) {
        b.U32(e.chunkId);
        b.U32(e.flags);
        b.U32(e.offset);
        b.U32(e.size);
    }
    m_avihFlags |= kHasIndex;
    m_end += (LONGLONG)out.size();
    return WriteAt(m_legacyIndexPos, out.data(), (DWORD)out.size());
}

size_t ZAviMuxer::IndexGroupSize(const std::vector<ZAviStream::Chunk>& chunks, DWORD distance)
{
    // Starts from an unlimited group and shrinks it to the chunk count of the first run reaching a
    // chunk more than distance bytes past the run's first (compared in 32 bits). Passes repeat
    // until one changes nothing. For positions 0, 10, 20, 30 and distance 15, the first pass cuts
    // at 20, giving 2, and the second pass confirms 2. An empty list returns the largest size_t.
    size_t g = (size_t)-1;
    for (;;) {
        const size_t before = g;
        size_t first = 0, count = 0;
        for (size_t j = 0; j < chunks.size(); j++) {
            if (count == g) {
                first = j;
                count = 0;
            } else if (count > 0 && (DWORD)((DWORD)chunks[j].position - (DWORD)chunks[first].position) > distance) {
                g = count;
                first = j;
                count = 0;
            }
            count++;
        }
        if (g == before)
            return g;
    }
}

bool ZAviMuxer::WriteStandardIndexes()
{
    // The indexes close the last segment; when they would take it past the limit they get a
    // segment of their own.
    LONGLONG indexBytes = 0;
    for (auto& sp : m_streams) {
        const size_t g = IndexGroupSize(sp->chunks, m_groupDistance);
        // Each index chunk takes 32 bytes of header and fields, plus 8 per entry.
        indexBytes += 32 * (LONGLONG)Groups(sp->chunks.size(), g) + 8 * (LONGLONG)sp->chunks.size();
    }
    // (With no room left for one more segment they stay where they are.)
    if (m_end - m_segmentStarts.back() - 8 + indexBytes > m_segmentLimit && !OpenSegment() && !m_full)
        return false;
    for (auto& sp : m_streams) {
        ZAviStream& s = *sp;
        s.indexes.clear();
        const size_t n = s.chunks.size();
        if (n == 0)
            continue;
        const size_t g = IndexGroupSize(s.chunks, m_groupDistance);
        for (size_t first = 0; first < n; first += g) {
            const size_t m = std::min(g, n - first);
            const LONGLONG base = s.chunks[first].position;
            std::vector<BYTE> out;
            Bytes b(out);
            // The ix## id takes the two digits of the stream number from the chunk id, so stream
            // 01 gets "ix01".
            const char id[5] = {'i', 'x', (char)(s.chunkId & 0xFF), (char)((s.chunkId >> 8) & 0xFF), 0};
            b.Tag(id);
            b.U32((DWORD)(24 + 8 * m));
            b.U16(2);  // longs per entry
            b.U8(0);   // sub-type
            b.U8(1);   // AVI_INDEX_OF_CHUNKS
            b.U32((DWORD)m);
            b.U32(s.chunkId);
            // The base offset points at the first chunk's data. Each entry's offset is the chunk's
            // distance from that first chunk, which equals the distance between their data,
            // because both skip the same 8-byte chunk header.
            b.U64((ULONGLONG)(base + 8));
            b.U32(0);
            DWORD duration = 0;
            for (size_t i = first; i < first + m; i++) {
                b.U32((DWORD)(s.chunks[i].position - base));
                // The not-key-frame bit is carried in the size field.
                b.U32(s.chunks[i].size | s.chunks[i].flags);
                // Duration counts samples for fixed-size audio and one per chunk otherwise.
                duration += s.sampleSize ? s.chunks[i].size / s.sampleSize : 1;
            }
            // The super index records the whole ix chunk, header included, at its file position.
            s.indexes.push_back({m_end, (DWORD)(32 + 8 * m), duration});
            if (!WriteAt(m_end, out.data(), (DWORD)out.size()))
                return false;
            m_end += (LONGLONG)out.size();
        }
    }
    return true;
}

bool ZAviMuxer::OpenSegment()
{
    // The rewritten header grows by an indx entry per standard index: it must still end before
    // the movi list, with room for a JUNK header, if the file ends after the segment opened now.
    // A segment adds about as many standard indexes per stream as the one before it did.
    std::vector<size_t> counts;
    const LONGLONG lastStart = m_segmentStarts.back();
    for (auto& sp : m_streams) {
        const auto& chunks = sp->chunks;
        const size_t g = IndexGroupSize(chunks, m_groupDistance);
        const size_t now = Groups(chunks.size(), g);
        const size_t inLast = (size_t)std::count_if(chunks.begin(), chunks.end(),
                                                    [&](const ZAviStream::Chunk& c) { return c.position >= lastStart; });
        // Estimate per stream: the indexes needed now, plus as many again as the last segment
        // added, plus one.
        counts.push_back(now + Groups(inLast, g) + 1);
    }
    // The extra 8 bytes leave room for a JUNK header between the header and the movi LIST.
    if (OdmlHeaderEnd(counts) + 8 > m_moviListPos) {
        m_full = true;
        return false;
    }
    // Opening the second segment closes the first with its idx1; only first-segment chunks are
    // ever added to it.
    if (m_segmentStarts.size() == 1 && !WriteLegacyIndex())
        return false;
    m_segmentStarts.push_back(m_end);
    std::vector<BYTE> out;
    Bytes b(out);
    b.Tag("RIFF");
    // The RIFF and movi sizes are placeholders patched by RewriteHeader; these 24 bytes are what
    // WriteChunk compares against to see an empty segment.
    b.U32(0);
    b.Tag("AVIX");
    b.Tag("LIST");
    b.U32(4);
    b.Tag("movi");
    if (!WriteAt(m_end, out.data(), (DWORD)out.size()))
        return false;
    m_end += (LONGLONG)out.size();
    return true;
}

HRESULT ZAviMuxer::WriteChunk(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, DWORD flags)
{
    ZAviStream* s = FindStream(streamId);
    if (!s)
        return 1;
    if (length < 0 || (length > 0 && !data))
        return E_INVALIDARG;
    bool ok = true;
    // Audio goes to the side file first; its failure is folded into the result but does not stop
    // the AVI write.
    if ((m_sideOption || m_mp3Only) && s->kind == ZAVI_AUDIO && m_side.IsOpen())
        ok = m_side.WriteFrame(data, length);
    if (m_mp3Only)
        return ok ? S_OK : E_FAIL;
    if (!m_file || !m_file->IsOpen() || m_full)
        return E_FAIL;

    // Everything after the segment's RIFF size field, this chunk and, in the first segment, the
    // legacy index with this chunk's entry must stay within the limit.
    const LONGLONG segmentStart = m_segmentStarts.back();
    const bool firstSegment = m_segmentStarts.size() == 1;
    // A 1001-byte chunk adds 8 + 1002 bytes. In the first segment, the 8-byte idx1 header and 16
    // bytes per entry, this one included, are added too.
    LONGLONG size = m_end - segmentStart - 8 + 8 + Even(length);
    if (firstSegment)
        size += 8 + 16 * (LONGLONG)(m_legacy.size() + 1);
    // A chunk larger than a whole segment still goes into one of its own.
    const bool segmentEmpty = m_end == (firstSegment ? m_moviDataStart : segmentStart + 24);
    // If a new segment cannot be opened, including when the header is full, the chunk fails before
    // anything is recorded.
    if (size > m_segmentLimit && !segmentEmpty && !OpenSegment())
        return E_FAIL;

    const LONGLONG position = m_end;
    if (m_segmentStarts.size() == 1)
        m_legacy.push_back({s->chunkId, flags, (DWORD)(position - m_moviDataStart + 4), (DWORD)length});
    s->chunks.push_back({position, (DWORD)length, (flags & ZAVI_KEY_FRAME) ? 0 : kNotKeyFrame});

    BYTE head[8];
    memcpy(head, &s->chunkId, 4);
    memcpy(head + 4, &length, 4);
    const BYTE pad = 0;
    // The pad byte keeps the next chunk at an even offset.
    ok = WriteAt(position, head, 8) && (length == 0 || Put(data, (DWORD)length)) && ((length & 1) == 0 || Put(&pad, 1)) && ok;

    // The counters advance even when the write failed, so m_end stays past the position just
    // reserved.
    s->suggestedBufferSize = std::max(s->suggestedBufferSize, (DWORD)length);
    // length counts samples for fixed-size audio and chunks otherwise.
    s->length += s->sampleSize ? (DWORD)length / s->sampleSize : 1;
    if (s->chunkCount == 0)
        s->firstTime = time;
    s->lastTime = time;
    // The duration spans the first to the last timestamp; Finish adds one more interval.
    s->duration = s->lastTime - s->firstTime;
    s->totalBytes += length;
    s->chunkCount++;
    m_end += Even(length) + 8;
    return ok ? S_OK : E_FAIL;
}

HRESULT ZAviMuxer::Finish()
{
    bool ok = true;
    if (!m_mp3Only && m_file && m_file->IsOpen()) {
        // Only the first stream with more than one chunk is extended: 3 chunks spanning 2e6 units
        // become 3e6.
        for (auto& s : m_streams)
            if (s->chunkCount > 1) {
                // n frames span n - 1 intervals: one more covers the last frame.
                s->duration += s->duration / (s->chunkCount - 1);
                break;
            }
        // With AVIX segments, OpenSegment already wrote idx1, so only the standard indexes remain.
        ok = m_segmentStarts.size() == 1 ? WriteLegacyIndex() : WriteStandardIndexes();
        if (FAILED(RewriteHeader()))
            ok = false;
        if (m_failed)
            ok = false;
    } else if (!m_mp3Only) {
        ok = false;
    }
    if (!m_side.Finish())
        ok = false;
    if (m_file && !m_file->Close())
        ok = false;
    m_file.reset();
    return ok ? S_OK : E_FAIL;
}
