/*
 * Writes an MP4-family file in one pass. Open writes ftyp (not in ZMP4_MODE_QUICKTIME), a profile
 * box in ZMP4_MODE_PSP and a 16-byte mdat placeholder. WriteSample appends each sample's bytes and
 * records its offset, size, sync flag and duration in its track. Finish rewrites the profile box
 * and the mdat header in place, then appends a moov box built from those records. ZMp4Box is a
 * growing byte buffer that keeps a stack of open box starts, and Close patches the size of the
 * innermost one.
 */
#include "ZMp4Muxer.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <new>
#include <utility>

#include "ZAvcodecLib.h"

namespace {

const LONGLONG kUnits = 10000000;          // 100-ns units a second
const LONGLONG k1904 = 2082844800;         // seconds from 1904 to 1970
const ULONGLONG k4GiB = 0x100000000ULL;
const BYTE kUserType[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
const char kEncoder[] = "Zev Encoder (ZMp4Writer 1.0)";

DWORD Fourcc(const char* text)
{
    return MAKEFOURCC(text[0], text[1], text[2], text[3]);
}

// Seconds since 1970 as the handheld player's metadata writes a date: local time, "YYYY/MM/DD
// HH:MM:SS".
std::wstring LocalDateText(LONGLONG seconds)
{
    // Seconds since 1970 move to FILETIME's 1601 epoch in 100-ns units; if the local conversion
    // fails, the date stays in UTC.
    const ULONGLONG units = (ULONGLONG)(seconds + 11644473600LL) * kUnits;  // from 1601
    FILETIME utc = {(DWORD)units, (DWORD)(units >> 32)};
    SYSTEMTIME universal = {}, local = {};
    if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        local = universal;
    wchar_t text[32];
    swprintf(text, 32, L"%04d/%02d/%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);
    return text;
}

// ms of a 100-ns duration, rounded.
DWORD Milliseconds(LONGLONG units)
{
    // Rounds half up for non-negative values: 15000 units (1.5 ms) give 2.
    return (DWORD)((units + 5000) / 10000);
}

LONGLONG FloorDiv(LONGLONG a, LONGLONG b)
{
    const LONGLONG q = a / b;
    // C++ division truncates toward zero; this steps down one when the signs differ and something
    // remains, so -7 / 2 gives -4, not -3.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A 100-ns time in units of a timescale, to the nearest.
LONGLONG EndUnits(LONGLONG time, LONGLONG timescale)
{
    // Adding half of kUnits before the floor rounds to nearest: 232199 units (1024 samples at
    // 44100 Hz, truncated) is 1024.49, which rounds to 1024.
    return FloorDiv(time * timescale + kUnits / 2, kUnits);
}

void UnityMatrix(ZMp4Box& box)
{
    // Identity transform: 1.0 in 16.16 for a and d, and 1.0 in 2.30 for w.
    const DWORD m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (DWORD v : m)
        box.U32(v);
}

// The units after each four-byte start code: {offset of the code, length of the unit}.
std::vector<std::pair<size_t, size_t>> StartCodeUnits(const BYTE* data, size_t length)
{
    std::vector<size_t> codes;
    for (size_t i = 0; i + 4 <= length; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1) {
            codes.push_back(i);
            // Skips past a found code so codes never overlap; only four-byte codes are found.
            i += 3;
        }
    }
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t n = 0; n < codes.size(); n++) {
        // Each unit runs to the next code or the buffer's end; bytes before the first code belong
        // to no unit.
        const size_t end = n + 1 < codes.size() ? codes[n + 1] : length;
        units.emplace_back(codes[n], end - codes[n] - 4);
    }
    return units;
}

void Utf16BigEndian(ZMp4Box& box, const std::wstring& text)
{
    for (wchar_t c : text)
        box.U16((WORD)c);
    // Each wchar_t is written as one big-endian 16-bit unit, then a zero terminator.
    box.U16(0);
}

}  // namespace

// Overwrites each four-byte start code with the big-endian length of the unit after it, in place:
// 00 00 00 01 followed by 5 bytes becomes 00 00 00 05.
void StartCodesToLengths(BYTE* data, size_t length)
{
    for (const auto& unit : StartCodeUnits(data, length)) {
        const DWORD n = (DWORD)unit.second;
        BYTE* p = data + unit.first;
        p[0] = (BYTE)(n >> 24), p[1] = (BYTE)(n >> 16), p[2] = (BYTE)(n >> 8), p[3] = (BYTE)n;
    }
}

// ---- box builder

void ZMp4Box::OpenBox(const char* type)
{
    // Records where the box starts and writes a zero size for Close to patch; boxes close in the
    // reverse order of opening.
    m_open.push_back(m_data.size());
    U32(0);
    Fourcc(type);
}

void ZMp4Box::OpenFullBox(const char* type, BYTE version, DWORD flags)
{
    OpenBox(type);
    U8(version);
    U24(flags);
}

void ZMp4Box::Close()
{
    if (m_open.empty())
        return;
    const size_t at = m_open.back();
    m_open.pop_back();
    // The size covers the header and all bytes since OpenBox; Close with nothing open does
    // nothing.
    Put32(at, (DWORD)(m_data.size() - at));
}

void ZMp4Box::U16(DWORD v)
{
    U8(v >> 8);
    U8(v);
}

void ZMp4Box::U24(DWORD v)
{
    U8(v >> 16);
    U16(v);
}

void ZMp4Box::U32(DWORD v)
{
    U16(v >> 16);
    U16(v);
}

void ZMp4Box::U64(ULONGLONG v)
{
    U32((DWORD)(v >> 32));
    U32((DWORD)v);
}

void ZMp4Box::Bytes(const void* data, size_t length)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    if (length)
        m_data.insert(m_data.end(), p, p + length);
}

bool ZMp4Box::Descriptor(BYTE tag, const ZMp4Box& contents)
{
    const size_t length = contents.Size();
    // The length takes at most four 7-bit groups, so 0x0FFFFFFF is the largest; a larger body
    // writes nothing and returns false.
    if (length > 0x0FFFFFFF)
        return false;
    int groups = 1;
    // Uses the fewest groups, high first, with the continuation bit on all but the last: a
    // 200-byte body gives 0x81 0x48.
    while (groups < 4 && (length >> (7 * groups)) != 0)
        groups++;
    U8(tag);
    for (int g = groups - 1; g >= 0; g--)
        U8(((length >> (7 * g)) & 0x7F) | (g ? 0x80 : 0));
    Append(contents);
    return true;
}

// Patches four bytes already written; at + 4 must not pass the end.
void ZMp4Box::Put32(size_t at, DWORD v)
{
    m_data[at] = (BYTE)(v >> 24);
    m_data[at + 1] = (BYTE)(v >> 16);
    m_data[at + 2] = (BYTE)(v >> 8);
    m_data[at + 3] = (BYTE)v;
}

// ---- tracks

DWORD ZMp4Muxer::Track::Timescale() const
{
    if (!IsVideo())
        return wave.nSamplesPerSec;
    // The video timescale is the frame rate × 100, so 30000/1001 gives 2997; a zero denominator
    // gives 0, which AddTrack rejects.
    return rateDenominator > 0 ? (DWORD)((LONGLONG)rateNumerator * 100 / rateDenominator) : 0;
}

LONGLONG ZMp4Muxer::Track::Duration() const
{
    LONGLONG total = 0;
    for (const Sample& s : samples)
        total += s.duration;
    return total;
}

ULONGLONG ZMp4Muxer::Track::Bytes() const
{
    ULONGLONG total = 0;
    for (const Sample& s : samples)
        total += s.size;
    return total;
}

bool ZMp4Muxer::IsH264(DWORD fourcc)
{
    for (const char* name : {"AVC1", "avc1", "H264", "h264", "X264", "x264"})
        if (fourcc == Fourcc(name))
            return true;
    return false;
}

bool ZMp4Muxer::IsMpeg4Video(DWORD fourcc)
{
    return fourcc == Fourcc("mpgv") || ZAvcodecLib::CodecIdOf(fourcc) == ZVC_CODEC_ID_MPEG4;
}

// ---- the muxer

ZMp4Muxer::ZMp4Muxer(ZOutputFileOpener* opener) : m_opener(opener)
{
    // Seconds since 1970 in UTC; Now1904 and the metadata date text both read the time through
    // m_clock.
    m_clock = [] {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        const ULONGLONG t = (ULONGLONG)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
        return (LONGLONG)(t / kUnits) - 11644473600LL;  // from 1601 to 1970
    };
}

ZMp4Muxer::~ZMp4Muxer()
{
    // A muxer destroyed without Finish closes its file but writes no moov.
    if (m_file)
        m_file->Close();
}

HRESULT ZMp4Muxer::SetMode(int mode)
{
    // Clamped to 0..4 so the mode stays a valid index into Open's brand tables.
    m_mode = std::min(std::max(mode, 0), 4);
    return S_OK;
}

HRESULT ZMp4Muxer::SetTitle(LPCWSTR title)
{
    // A null title, or one over 259 characters, is refused with E_POINTER.
    if (!title || wcslen(title) > 259)
        return E_POINTER;
    m_title = title;
    return S_OK;
}

HRESULT ZMp4Muxer::AddTrack(int kind, int streamId, const void* format, LONG rateNumerator, LONG rateDenominator)
{
    if (!format)
        return E_INVALIDARG;
    if ((kind != ZMP4_TRACK_VIDEO && kind != ZMP4_TRACK_AUDIO) || m_tracks.size() >= ZMP4_MAX_TRACKS)
        return E_FAIL;
    Track track;
    track.kind = kind;
    track.streamId = streamId;
    // Track IDs count from 1 in the order tracks are added.
    track.trackId = (DWORD)m_tracks.size() + 1;
    if (kind == ZMP4_TRACK_VIDEO) {
        const BITMAPINFOHEADER* bih = static_cast<const BITMAPINFOHEADER*>(format);
        track.bitmap = *bih;
        // Bytes past the bare header become the codec's private data, and the stored header is cut
        // back to the bare size.
        if (bih->biSize > sizeof(BITMAPINFOHEADER))
            track.privateData.assign((const BYTE*)(bih + 1), (const BYTE*)bih + bih->biSize);
        track.bitmap.biSize = sizeof(BITMAPINFOHEADER);
        track.rateNumerator = rateNumerator;
        track.rateDenominator = rateDenominator;
    } else {
        const WAVEFORMATEX* wf = static_cast<const WAVEFORMATEX*>(format);
        track.wave = *wf;
        // The cbSize bytes after the WAVEFORMATEX become private data, later carried in esds.
        track.privateData.assign((const BYTE*)(wf + 1), (const BYTE*)(wf + 1) + wf->cbSize);
        track.wave.cbSize = 0;
    }
    // Every sample's duration is divided by the timescale: a track without one cannot be written.
    if (track.Timescale() == 0)
        return E_FAIL;
    track.samples.reserve(256);
    m_tracks.push_back(std::move(track));
    return S_OK;
}

bool ZMp4Muxer::WriteBox(const ZMp4Box& box)
{
    // Any failed write marks the recording failed; on success m_position is read from the file.
    const bool ok = m_file && m_file->Write(box.Data().data(), (DWORD)box.Size());
    if (!ok)
        m_failed = true;
    else
        m_position = m_file->Position();
    return ok;
}

HRESULT ZMp4Muxer::Open(LPCWSTR name)
{
    // Checked before the file is made: a recording that cannot be must not cut short an older
    // file of that name.
    if (m_mode == ZMP4_MODE_PSP && m_tracks.size() != 2)
        return E_FAIL;
    // A null name keeps the current file and positions, and the header boxes are written again at
    // the current position.
    if (name) {
        if (m_file)
            m_file->Close();
        // The opener supplies the file object when given; otherwise a plain ZOutputFile is made.
        m_file.reset(m_opener ? m_opener->NewFile() : new (std::nothrow) ZOutputFile);
        if (!m_file || FAILED(m_file->Create(name))) {
            m_file.reset();
            return E_FAIL;
        }
        m_position = m_profilePosition = m_mdatPosition = 0;
    }
    if (!m_file)
        return E_FAIL;
    m_failed = false;
    if (m_mode != ZMP4_MODE_QUICKTIME) {
        static const char* const brands[] = {nullptr, "isom", "3gp4", "MSNV", "3g2a"};
        static const char* const compatible[] = {nullptr, "mp41", "3gp4", "MSNV", "3g2a"};
        ZMp4Box ftyp;
        ftyp.OpenBox("ftyp");
        ftyp.Fourcc(brands[m_mode]);
        ftyp.U32(0x200);
        ftyp.Fourcc(compatible[m_mode]);
        ftyp.Close();
        if (!WriteBox(ftyp))
            return E_FAIL;
    }
    if (m_mode == ZMP4_MODE_PSP) {
        // Written now to reserve the space; Finish rewrites it once bit rates are known, and its
        // size never depends on the samples.
        m_profilePosition = m_position;
        if (!WriteBox(ProfileBox()))
            return E_FAIL;
    }
    // Finish turns these 16 bytes into an 8-byte wide box and an mdat header, or one mdat header
    // with a 64-bit size.
    m_mdatPosition = m_position;
    ZMp4Box placeholder;
    placeholder.U32(0);
    placeholder.Fourcc("mdat");
    placeholder.Zeros(8);
    return WriteBox(placeholder) ? S_OK : E_FAIL;
}

HRESULT ZMp4Muxer::WriteSample(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, BOOL sync)
{
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [&](const Track& t) { return t.streamId == streamId; });
    if (it == m_tracks.end() || length <= 0 || !data)
        return S_FALSE;
    Track& track = *it;
    if (!track.started) {
        track.started = true;
        // In ZMP4_MODE_PSP every track starts at 0, so none gets an empty edit; otherwise the
        // earliest first time of any track becomes the movie's zero.
        track.start = m_mode == ZMP4_MODE_PSP ? 0 : time;
        track.previous = track.start;
        if (!m_haveEarliest || track.start < m_earliest)
            m_earliest = track.start;
        m_haveEarliest = true;
    }
    if (track.IsH264()) {
        // The caller's bytes stay as they were: the lengths go into a copy.
        m_scratch.assign(data, data + length);
        StartCodesToLengths(m_scratch.data(), m_scratch.size());
        data = m_scratch.data();
    }
    // The stored duration is the gap since the previous sample, and the next sample overwrites it
    // with the gap to itself, so the last sample keeps the gap before it.
    const LONGLONG step = time - track.previous;
    if (!track.samples.empty())
        track.samples.back().duration = step;
    // The offset is the file position before the write.
    track.samples.push_back({(ULONGLONG)m_position, (DWORD)length, step, sync != FALSE});
    track.previous = time;
    // The sample stays recorded even when its write fails; m_failed makes Finish return E_FAIL.
    if (!m_file || !m_file->Write(data, (DWORD)length)) {
        m_failed = true;
        if (m_file)
            m_position = m_file->Position();
        return E_FAIL;
    }
    m_position = m_file->Position();
    return S_OK;
}

bool ZMp4Muxer::VideoTrackHasPrivateData() const
{
    const Track* video = VideoTrack();
    return video && !video->privateData.empty();
}

void ZMp4Muxer::SetVideoPrivateData(const BYTE* data, LONG length)
{
    // A negative length clears the private data of the last-added video track.
    if (const Track* video = VideoTrack())
        m_tracks[video - m_tracks.data()].privateData.assign(data, data + std::max(length, 0L));
}

// The video track added last, as the filter remembers the encoder of its last video pin.
const ZMp4Muxer::Track* ZMp4Muxer::VideoTrack() const
{
    for (auto t = m_tracks.rbegin(); t != m_tracks.rend(); ++t)
        if (t->IsVideo())
            return &*t;
    return nullptr;
}

const ZMp4Muxer::Track* ZMp4Muxer::AudioTrack() const
{
    for (const Track& t : m_tracks)
        if (!t.IsVideo())
            return &t;
    return nullptr;
}

DWORD ZMp4Muxer::Now1904() const
{
    // Truncated to 32 bits for the creation and modification times, counted from 1904.
    return (DWORD)(m_clock() + k1904);
}

HRESULT ZMp4Muxer::Finish()
{
    if (!m_file)
        return E_FAIL;
    const LONGLONG end = m_position;
    // m_profilePosition stays 0 unless Open wrote a profile box, so it also works as a flag.
    if (m_mode == ZMP4_MODE_PSP && m_profilePosition) {
        if (!m_file->Seek(m_profilePosition) || !WriteBox(ProfileBox()))
            m_failed = true;
    }
    // media runs from the placeholder to the end of the samples. Under 4 GiB it becomes an 8-byte
    // wide box and an mdat sized media - 8; otherwise size 1 marks a 64-bit mdat size.
    const ULONGLONG media = (ULONGLONG)(end - m_mdatPosition);
    ZMp4Box header;
    if (media < k4GiB) {
        header.U32(8);
        header.Fourcc("wide");
        header.U32((DWORD)(media - 8));
        header.Fourcc("mdat");
    } else {
        header.U32(1);
        header.Fourcc("mdat");
        header.U64(media);
    }
    // Returns to the end of the samples so that moov follows them.
    if (!m_file->Seek(m_mdatPosition) || !WriteBox(header) || !m_file->Seek(end))
        m_failed = true;
    // Stbl reads m_position to choose between 32- and 64-bit chunk offsets.
    m_position = end;
    if (!WriteBox(Moov()))
        m_failed = true;
    if (!m_file->Close())
        m_failed = true;
    m_file.reset();
    return m_failed ? E_FAIL : S_OK;
}

// ---- boxes

ZMp4Box ZMp4Muxer::ProfileBox() const
{
    auto kbps = [](const Track* t) -> DWORD {
        const LONGLONG duration = t ? t->Duration() : 0;
        // Bits a second over 1000: 1,000,000 bytes over 10 s (10^8 units) is 800 kbps.
        return duration > 0 ? (DWORD)(t->Bytes() * 8 * kUnits / (ULONGLONG)duration / 1000) : 0;
    };
    const Track* audio = AudioTrack();
    const Track* video = VideoTrack();
    const DWORD audioKbps = kbps(audio);
    // The handheld player takes at most 800 kbps for both streams together.
    const LONGLONG videoLimit = std::min<LONGLONG>(kbps(video), 800 - (LONGLONG)audioKbps);
    // When audio alone passes 800 kbps the remainder is negative, and video gets 0.
    const DWORD videoKbps = videoLimit > 0 ? (DWORD)videoLimit : 0;
    ZMp4Box box;
    box.OpenBox("uuid");
    box.Fourcc("PROF");
    box.Bytes(kUserType, sizeof(kUserType));
    box.U32(0);
    box.U32(3);
    box.OpenBox("FPRF");
    box.Zeros(12);
    box.Close();
    box.OpenBox("APRF");
    box.U32(0);
    box.U32(2);
    box.Fourcc("mp4a");
    box.U32(527);
    box.U32(0);
    box.U32(audioKbps);
    box.U32(audioKbps);
    box.U32(audio ? audio->wave.nSamplesPerSec : 0);
    box.U32(audio ? audio->wave.nChannels : 0);
    box.Close();
    box.OpenBox("VPRF");
    box.U32(0);
    box.U32(1);
    if (video && video->IsH264()) {
        box.Fourcc("avc1");
        box.U16(333);
        box.U16(21);
    } else {
        box.Fourcc("mp4v");
        box.U16(0);
        box.U16(259);
    }
    box.U32(0);
    box.U32(videoKbps);
    box.U32(videoKbps);
    // Frame rate in 16.16 fixed point: 30/1 gives 1966080.
    const DWORD fps = video && video->rateDenominator > 0
                          ? (DWORD)((LONGLONG)video->rateNumerator * 65536 / video->rateDenominator)
                          : 0;
    box.U32(fps);
    box.U32(fps);
    box.U16(video ? (DWORD)video->bitmap.biWidth : 0);
    // The magnitude is stored because a top-down bitmap has a negative biHeight.
    box.U16(video ? (DWORD)std::abs(video->bitmap.biHeight) : 0);
    box.U16(1);
    box.U16(1);
    box.Close();
    box.Close();
    return box;
}

ZMp4Box ZMp4Muxer::Moov() const
{
    const DWORD now = Now1904();
    LONGLONG longest = 0;
    for (const Track& t : m_tracks)
        longest = std::max(longest, t.Duration() + (t.start > m_earliest ? t.start - m_earliest : 0));
    ZMp4Box moov;
    moov.OpenBox("moov");
    moov.OpenFullBox("mvhd", 0, 0);
    moov.U32(now);
    moov.U32(now);
    // A movie timescale of 1000 puts the duration in milliseconds.
    moov.U32(1000);
    moov.U32(Milliseconds(longest));
    moov.U32(0x10000);
    moov.U16(0x100);
    moov.Zeros(10);
    UnityMatrix(moov);
    moov.Zeros(24);
    // The next track ID is one past the last, since IDs run 1..n.
    moov.U32((DWORD)m_tracks.size() + 1);
    moov.Close();
    for (const Track& t : m_tracks)
        moov.Append(Trak(t, now));
    if (m_mode == ZMP4_MODE_PSP)
        moov.Append(MetadataUuid(true));
    else
        moov.Append(Udta());
    moov.Close();
    return moov;
}

ZMp4Box ZMp4Muxer::Trak(const Track& t, DWORD now) const
{
    const LONGLONG duration = t.Duration();
    const LONGLONG late = t.start > m_earliest ? t.start - m_earliest : 0;
    // late is the delay after the earliest start; tkhd adds it, and a two-entry edit list puts an
    // empty edit (media time -1) of that length first.
    const DWORD lateMs = (DWORD)(late / 10000);
    const DWORD timescale = t.Timescale();
    ZMp4Box trak;
    trak.OpenBox("trak");
    // Flag 1 only, or 15 in ZMP4_MODE_QUICKTIME, which adds the in-movie, in-preview and in-poster
    // bits.
    trak.OpenFullBox("tkhd", 0, m_mode == ZMP4_MODE_QUICKTIME ? 15 : 1);
    trak.U32(now);
    trak.U32(now);
    trak.U32(t.trackId);
    trak.U32(0);
    trak.U32(Milliseconds(duration) + (late ? lateMs : 0));
    trak.Zeros(8);
    trak.U16(0);
    trak.U16(0);
    // Volume 1.0 in 8.8 for audio, 0 for video.
    trak.U16(t.IsVideo() ? 0 : 0x100);
    trak.U16(0);
    UnityMatrix(trak);
    trak.U32(t.IsVideo() ? (DWORD)t.bitmap.biWidth << 16 : 0);
    trak.U32(t.IsVideo() ? (DWORD)std::abs(t.bitmap.biHeight) << 16 : 0);
    trak.Close();

    trak.OpenBox("edts");
    trak.OpenFullBox("elst", 0, 0);
    trak.U32(late ? 2 : 1);
    if (late) {
        trak.U32(lateMs);
        trak.U32(0xFFFFFFFF);
        trak.U32(0x10000);
    }
    trak.U32(Milliseconds(duration));
    trak.U32(0);
    trak.U32(0x10000);
    trak.Close();
    trak.Close();

    trak.OpenBox("mdia");
    trak.OpenFullBox("mdhd", 0, 0);
    trak.U32(now);
    trak.U32(now);
    trak.U32(timescale);
    // The end of the whole track, rounded with the same EndUnits used for sample ends in Stbl.
    trak.U32((DWORD)EndUnits(std::max(duration, 0LL), timescale));
    trak.U16(0);
    trak.U16(0);
    trak.Close();
    trak.OpenFullBox("hdlr", 0, 0);
    // The component type is mhlr in ZMP4_MODE_QUICKTIME and zero otherwise; the name is a counted
    // string of 12 bytes.
    if (m_mode == ZMP4_MODE_QUICKTIME)
        trak.Fourcc("mhlr");
    else
        trak.U32(0);
    trak.Fourcc(t.IsVideo() ? "vide" : "soun");
    trak.Zeros(12);
    trak.U8(12);
    trak.Bytes(t.IsVideo() ? "VideoHandler" : "SoundHandler", 12);
    trak.Close();
    trak.OpenBox("minf");
    if (t.IsVideo()) {
        trak.OpenFullBox("vmhd", 0, 1);
        trak.Zeros(8);
    } else {
        trak.OpenFullBox("smhd", 0, 0);
        trak.Zeros(4);
    }
    trak.Close();
    trak.OpenBox("dinf");
    trak.OpenFullBox("dref", 0, 0);
    trak.U32(1);
    // One data reference with flag 1: the media is in this same file.
    trak.OpenFullBox("url ", 0, 1);
    trak.Close();
    trak.Close();
    trak.Close();
    trak.Append(Stbl(t));
    trak.Close();  // minf
    trak.Close();  // mdia
    trak.Append(MetadataUuid(false));
    trak.Close();
    return trak;
}

ZMp4Box ZMp4Muxer::Stbl(const Track& t) const
{
    ZMp4Box stbl;
    stbl.OpenBox("stbl");
    stbl.OpenFullBox("stsd", 0, 0);
    stbl.U32(1);
    stbl.Append(SampleEntry(t));
    stbl.Close();

    // Each sample's units are its end time in units less what was already given out, so that
    // rounding never adds up over a long recording. The end is rounded to the nearest unit: the
    // encoders' times are truncated to 100 ns, and a floor would turn 1024-sample frames into
    // 1023 and 1025 by turns.
    const LONGLONG timescale = t.Timescale();
    std::vector<std::pair<DWORD, DWORD>> runs;
    LONGLONG before = 0, emitted = 0;
    for (const Sample& s : t.samples) {
        before += s.duration;
        // At 44100 Hz with 232199-unit durations, the ends round to 1024, 2048, 3072, ..., so
        // every sample gets 1024 units.
        LONGLONG units = EndUnits(before, timescale) - emitted;
        // A backward step would give negative units; it is clamped to 0, and later samples absorb
        // the shortfall.
        if (units < 0)
            units = 0;
        emitted += units;
        // Equal consecutive durations share one stts run of {count, units}.
        if (!runs.empty() && runs.back().second == (DWORD)units)
            runs.back().first++;
        else
            runs.emplace_back(1, (DWORD)units);
    }
    stbl.OpenFullBox("stts", 0, 0);
    stbl.U32((DWORD)runs.size());
    for (const auto& run : runs) {
        stbl.U32(run.first);
        stbl.U32(run.second);
    }
    stbl.Close();

    // stss is written only for video with a sync sample; without stss every sample counts as a
    // sync sample.
    if (t.IsVideo() && std::any_of(t.samples.begin(), t.samples.end(), [](const Sample& s) { return s.sync; })) {
        stbl.OpenFullBox("stss", 0, 0);
        const size_t countAt = stbl.Size();
        stbl.U32(0);
        DWORD count = 0;
        for (size_t i = 0; i < t.samples.size(); i++) {
            if (t.samples[i].sync) {
                // Sample numbers are 1-based.
                stbl.U32((DWORD)i + 1);
                count++;
            }
        }
        stbl.Put32(countAt, count);
        stbl.Close();
    }

    // Chunks: runs of samples that follow each other in the file.
    std::vector<ULONGLONG> chunkOffsets;
    std::vector<DWORD> chunkSamples;
    for (size_t i = 0; i < t.samples.size(); i++) {
        const Sample& s = t.samples[i];
        // A sample joins the current chunk only when it starts where the track's previous sample
        // ended, so a sample from another track between them starts a new chunk.
        if (i > 0 && t.samples[i - 1].offset + t.samples[i - 1].size == s.offset) {
            chunkSamples.back()++;
        } else {
            chunkOffsets.push_back(s.offset);
            chunkSamples.push_back(1);
        }
    }
    stbl.OpenFullBox("stsc", 0, 0);
    const size_t stscCountAt = stbl.Size();
    stbl.U32(0);
    DWORD stscEntries = 0;
    for (size_t c = 0; c < chunkSamples.size(); c++) {
        // An entry is written only when a chunk's sample count differs from the one before; it
        // holds until the next entry, and all chunks use sample description 1.
        if (c == 0 || chunkSamples[c] != chunkSamples[c - 1]) {
            stbl.U32((DWORD)c + 1);
            stbl.U32(chunkSamples[c]);
            stbl.U32(1);
            stscEntries++;
        }
    }
    stbl.Put32(stscCountAt, stscEntries);
    stbl.Close();

    stbl.OpenFullBox("stsz", 0, 0);
    // A default size of 0 means one size per sample follows.
    stbl.U32(0);
    stbl.U32((DWORD)t.samples.size());
    for (const Sample& s : t.samples)
        stbl.U32(s.size);
    stbl.Close();

    // m_position is the end of the data here, so if it passes 4 GiB every offset goes into a
    // 64-bit co64.
    const bool wide = ((ULONGLONG)m_position >> 32) != 0;
    stbl.OpenFullBox(wide ? "co64" : "stco", 0, 0);
    stbl.U32((DWORD)chunkOffsets.size());
    for (ULONGLONG offset : chunkOffsets) {
        if (wide)
            stbl.U64(offset);
        else
            stbl.U32((DWORD)offset);
    }
    stbl.Close();
    stbl.Close();
    return stbl;
}

ZMp4Box ZMp4Muxer::SampleEntry(const Track& t) const
{
    ZMp4Box e;
    if (t.IsVideo()) {
        const DWORD fourcc = t.bitmap.biCompression;
        // For other codecs the FOURCC itself becomes the entry type, low byte first.
        char type[5] = {(char)fourcc, (char)(fourcc >> 8), (char)(fourcc >> 16), (char)(fourcc >> 24), 0};
        e.OpenBox(t.IsH264() ? "avc1" : t.IsMp4v() ? "mp4v" : type);
        // Six reserved bytes and data reference index 1, then version, revision, vendor, quality,
        // size, 72 dpi in 16.16, one frame per sample, an empty compressor name, depth 24 and -1.
        e.Zeros(6);
        e.U16(1);
        e.U16(0);
        e.U16(0);
        e.Fourcc("FFMP");
        e.U32(512);
        e.U32(512);
        e.U16((DWORD)t.bitmap.biWidth);
        e.U16((DWORD)std::abs(t.bitmap.biHeight));
        e.U32(0x00480000);
        e.U32(0x00480000);
        e.U32(0);
        e.U16(1);
        e.Zeros(32);
        e.U16(24);
        e.U16(0xFFFF);
        if (t.IsH264())
            e.Append(AvcC(t));
        else if (t.IsMp4v())
            e.Append(Esds(t));
        e.Close();
        return e;
    }
    const bool quickTime = m_mode == ZMP4_MODE_QUICKTIME;
    const WORD tag = t.wave.wFormatTag;
    // Tag 0xFF gives mp4a; tag 0x55 gives mp4a too, except in ZMP4_MODE_QUICKTIME, where it gives
    // ".mp3" with no esds; any other tag gets a type of four spaces.
    const bool mp4a = tag == 0xFF || (tag == 0x55 && !quickTime);
    e.OpenBox(mp4a ? "mp4a" : tag == 0x55 ? ".mp3" : "    ");
    e.Zeros(6);
    e.U16(1);
    const bool version1 = quickTime && tag == 0xFF;
    e.U16(version1 ? 1 : 0);
    e.U16(0);
    e.U32(0);
    e.U16(t.wave.nChannels);
    // The sample size defaults to 16 bits when the format gives none.
    e.U16(t.wave.wBitsPerSample ? t.wave.wBitsPerSample : 16);
    e.U16(0xFFFE);
    e.U16(0);
    // Sample rate in 16.16 fixed point.
    e.U32(t.wave.nSamplesPerSec << 16);
    // Version 1 adds four 32-bit fields with fixed values.
    if (version1) {
        e.U32(768);
        e.U32(1536);
        e.U32(2);
        e.U32(2);
    }
    if (mp4a)
        e.Append(Esds(t));
    e.Close();
    return e;
}

ZMp4Box ZMp4Muxer::Esds(const Track& t) const
{
    ULONGLONG peak = 0;
    for (const Sample& s : t.samples)
        if (s.duration > 0)
            peak = std::max<ULONGLONG>(peak, (ULONGLONG)s.size * 8 * kUnits / (ULONGLONG)s.duration);
    // The peak is the highest bit rate of any single sample: 500 bytes over 232199 units is about
    // 172266 bps. A peak below 2, as with no timed samples, is written as 0x7FFFFFFF.
    const DWORD maxRate = peak < 2 ? 0x7FFFFFFF : (DWORD)std::min<ULONGLONG>(peak, 0xFFFFFFFF);
    const LONGLONG duration = t.Duration();
    const DWORD avgRate =
        duration > 0 ? (DWORD)std::min<ULONGLONG>(t.Bytes() * 8 * kUnits / (ULONGLONG)duration, 0xFFFFFFFF) : 0;
    BYTE objectType = 0;
    // Any track that none of these cases match keeps object type 0; for tag 0x55 the type depends
    // on whether the rate is at least 32000 Hz.
    if (t.IsVideo())
        objectType = t.IsMp4v() ? 0x20 : 0;
    else if (t.wave.wFormatTag == 0xFF)
        objectType = 0x40;
    else if (t.wave.wFormatTag == 0x55)
        objectType = t.wave.nSamplesPerSec >= 32000 ? 0x6B : 0x69;

    ZMp4Box config;
    config.U8(objectType);
    config.U8(t.IsVideo() ? 0x11 : 0x15);
    // A 24-bit buffer size of 0x100000, then the maximum and average bit rates.
    config.U24(0x100000);
    config.U32(maxRate);
    config.U32(avgRate);
    // The private data goes into the decoder-specific descriptor unchanged, and the descriptor is
    // left out when there is none.
    if (!t.privateData.empty()) {
        ZMp4Box specific;
        specific.Bytes(t.privateData.data(), t.privateData.size());
        config.Descriptor(5, specific);
    }
    ZMp4Box sl;
    sl.U8(2);
    ZMp4Box es;
    es.U16(t.trackId);
    es.U8(0x1F);
    es.Descriptor(4, config);
    es.Descriptor(6, sl);

    ZMp4Box esds;
    esds.OpenFullBox("esds", 0, 0);
    esds.Descriptor(3, es);
    esds.Close();
    return esds;
}

ZMp4Box ZMp4Muxer::AvcC(const Track& t) const
{
    ZMp4Box box;
    box.OpenBox("avcC");
    const std::vector<BYTE>& data = t.privateData;
    if (data.size() > 6) {
        // Private data that does not start with a four-byte start code is copied whole as a ready
        // avcC body; otherwise the last SPS (type 7, at least 4 bytes) and the last PPS (type 8)
        // are taken.
        if (!(data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)) {
            box.Bytes(data.data(), data.size());
        } else {
            const BYTE* sps = nullptr;
            const BYTE* pps = nullptr;
            size_t spsLength = 0, ppsLength = 0;
            for (const auto& unit : StartCodeUnits(data.data(), data.size())) {
                const BYTE* p = data.data() + unit.first + 4;
                if (unit.second == 0)
                    continue;
                if ((p[0] & 0x1F) == 7 && unit.second >= 4)
                    sps = p, spsLength = unit.second;
                else if ((p[0] & 0x1F) == 8)
                    pps = p, ppsLength = unit.second;
            }
            if (sps && pps) {
                // Version 1, then profile, compatibility and level from SPS bytes 1..3, 0xFF for
                // four-byte lengths to match StartCodesToLengths, and 0xE1 for one SPS. Without
                // both units the avcC box stays empty.
                box.U8(1);
                box.U8(sps[1]);
                box.U8(sps[2]);
                box.U8(sps[3]);
                box.U8(0xFF);
                box.U8(0xE1);
                box.U16((DWORD)spsLength);
                box.Bytes(sps, spsLength);
                box.U8(1);
                box.U16((DWORD)ppsLength);
                box.Bytes(pps, ppsLength);
            }
        }
    }
    box.Close();
    return box;
}

ZMp4Box ZMp4Muxer::MetadataUuid(bool psp) const
{
    ZMp4Box box;
    box.OpenBox("uuid");
    box.Fourcc("USMT");
    box.Bytes(kUserType, sizeof(kUserType));
    box.OpenBox("MTDT");
    // Each track gets a one-entry MTDT with fixed values; in ZMP4_MODE_PSP the movie gets four
    // entries, each sized at 10 header bytes plus its data.
    if (!psp) {
        box.U16(1);
        box.U16(18);
        box.U32(10);
        box.U16(0x55C4);
        box.U16(0);
        const BYTE data[8] = {0, 0, 0, 1, 0, 0, 0, 0};
        box.Bytes(data, sizeof(data));
    } else {
        box.U16(4);
        auto entry = [&box](DWORD type, DWORD language, DWORD encoding, const ZMp4Box& data) {
            box.U16((DWORD)(10 + data.Size()));
            box.U32(type);
            box.U16(language);
            box.U16(encoding);
            box.Append(data);
        };
        ZMp4Box value;
        value.U16(540);
        entry(11, 0x55C4, 0, value);
        ZMp4Box encoder;
        // The encoder name is widened byte by byte, without its terminator; Utf16BigEndian adds
        // one.
        Utf16BigEndian(encoder, std::wstring(kEncoder, kEncoder + sizeof(kEncoder) - 1));
        entry(4, 0x15C7, 1, encoder);
        ZMp4Box title;
        Utf16BigEndian(title, m_title);
        entry(1, 0x15C7, 1, title);
        ZMp4Box date;
        // The date is the muxer clock's time, as local text.
        Utf16BigEndian(date, LocalDateText(m_clock()));
        entry(3, 0x55C4, 1, date);
    }
    box.Close();
    box.Close();
    return box;
}

ZMp4Box ZMp4Muxer::Udta() const
{
    ZMp4Box box;
    box.OpenBox("udta");
    // Added only when some track's IsMp4v or IsAac holds.
    if (std::any_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return t.IsMp4v() || t.IsAac(); })) {
        box.OpenBox("\xA9req");
        box.U16(24);
        box.U16(0);
        box.Bytes("QuickTime 6.0 or greater", 24);
        box.Close();
    }
    // The literal is split so that the hex escape does not take in the "e" of "enc".
    box.OpenBox("\xA9" "enc");
    // A 16-bit text length, language 0, then the characters without a terminator.
    box.U16(sizeof(kEncoder) - 1);
    box.U16(0);
    box.Bytes(kEncoder, sizeof(kEncoder) - 1);
    box.Close();
    box.Close();
    return box;
}
