/*
 * Writes an FLV file, or an SWF movie through the Swf methods, from coded samples. Tracks are
 * registered first, followed by options and key-frame capacity, and then Open writes the FLV
 * header and an onMetaData tag. That tag holds zero placeholders whose file offsets are kept in
 * m_at, plus a zero-filled reserve for the key-frame index. WriteSample turns each sample into one
 * FLV tag, records key-frame positions, and can copy audio to a side MP3 file. Finish writes the
 * final values into the placeholders, thins the key-frame list to fit the reserve, and closes the
 * files. Put and PutAt record any write failure in m_failed, which Open clears and Finish checks.
 */
#include "ZFlvMuxer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <new>

#include "ZFlvBytes.h"

namespace {

// These are the FLV tag-type codes for audio, video and script data.
enum : BYTE {
    TAG_AUDIO = 8,
    TAG_VIDEO = 9,
    TAG_SCRIPT = 18,
};
// This is FLV's video codec id for Sorenson H.263.
const BYTE kSorensonH263 = 2;
// These are FLV audio flag bits: MP3 in the upper nibble, with the 16-bit and stereo flags in the
// two lowest bits.
const BYTE kFlvMp3 = 0x20, kFlvSixteenBits = 0x02, kFlvStereo = 0x01;
// The frame type sits in the upper nibble, 1 for a key frame and 2 for an inter frame, and the
// codec id 2 sits in the lower nibble.
const BYTE kKeyFrameFlags = 0x12, kInterFrameFlags = 0x22;

class SystemClock : public ZFlvClock {
public:
    double NowMs() override
    {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        const ULONGLONG ticks = (ULONGLONG)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
        // Subtracting the 1601-to-1970 offset and dividing by 10000 gives milliseconds since 1970.
        return (double)((ticks - 116444736000000000ULL) / 10000);  // FILETIME counts from 1601
    }
    int TimeZoneMinutes() override
    {
        _tzset();
        // The sign is flipped so that zones east of UTC come out positive.
        return (int)(-_timezone / 60);  // _timezone: seconds west of UTC
    }
};

// The FLV rate code of a sample rate; the others have none and say 0. FLV has no code for 48000
// Hz: players take the rate from the MP3 frames, and the nearest code, 44 kHz, is what writers
// put there.
BYTE FlvRateCode(DWORD rate)
{
    switch (rate) {
    case 11025: return 0x04;
    case 22050: return 0x08;
    case 44100:
    case 48000: return 0x0C;
    default: return 0;
    }
}

}  // namespace

// A null opener or clock falls back to a plain ZOutputFile or the system clock.
ZFlvMuxer::ZFlvMuxer(ZOutputFileOpener* opener, ZFlvClock* clock) : m_opener(opener), m_clock(clock) {}

ZFlvMuxer::~ZFlvMuxer()
{
    CloseFiles();
}

// The caller owns the returned file, and it may be null when allocation fails.
ZOutputFile* ZFlvMuxer::NewFile()
{
    return m_opener ? m_opener->NewFile() : new (std::nothrow) ZOutputFile;
}

void ZFlvMuxer::CloseFiles()
{
    m_side.Finish();
    if (m_file)
        m_file->Close();
    m_file.reset();
}

// A failure is sticky: m_failed stays set until the next Open, and Finish turns it into E_FAIL.
bool ZFlvMuxer::Put(const std::vector<BYTE>& bytes)
{
    if (m_file && m_file->Write(bytes.data(), (DWORD)bytes.size()))
        return true;
    m_failed = true;
    return false;
}

// After a PutAt the file position is left just past the patched bytes, which is why FinishFlv
// seeks back to the end.
bool ZFlvMuxer::PutAt(LONGLONG position, const std::vector<BYTE>& bytes)
{
    if (m_file && m_file->Seek(position) && m_file->Write(bytes.data(), (DWORD)bytes.size()))
        return true;
    m_failed = true;
    return false;
}

void ZFlvMuxer::SetKeyframeCapacity(LONG expectedSeconds, LONG keyframeSeconds)
{
    // Worked example: an expected 3600 seconds with a key frame every 10 seconds asks for 1800
    // entries. A result below 30, including the case where no interval is given, becomes 50.
    const double wanted = keyframeSeconds > 0 ? (double)expectedSeconds / keyframeSeconds * 5 : 0;
    if (wanted < 30)
        m_capacity = 50;
    else
        m_capacity = wanted > kMaxKeyframeCapacity ? kMaxKeyframeCapacity : (LONG)wanted;
}

HRESULT ZFlvMuxer::AddTrack(int kind, int streamId, const void* format, LONG numerator, LONG denominator)
{
    if (!format)
        return E_INVALIDARG;
    // Duplicates of a kind are accepted, and m_videoTrack or m_audioTrack then names the last one
    // added.
    if ((kind != ZFLV_VIDEO && kind != ZFLV_AUDIO) || (int)m_tracks.size() >= kMaxTracks)
        return E_FAIL;
    std::unique_ptr<ZFlvTrack> track(new (std::nothrow) ZFlvTrack);
    if (!track)
        return E_OUTOFMEMORY;
    track->kind = kind;
    track->streamId = streamId;
    track->index = (int)m_tracks.size();
    track->numerator = numerator;
    track->denominator = denominator;
    const BYTE* bytes = (const BYTE*)format;
    size_t size, base;
    if (kind == ZFLV_VIDEO) {
        // A video format's length comes from biSize. An audio format's length is the base struct
        // plus cbSize. privateData is whatever follows the base struct.
        size = ((const BITMAPINFOHEADER*)format)->biSize;
        base = sizeof(BITMAPINFOHEADER);
        if (size < base)
            return E_INVALIDARG;
    } else {
        base = sizeof(WAVEFORMATEX);
        size = base + ((const WAVEFORMATEX*)format)->cbSize;
    }
    track->format.assign(bytes, bytes + size);
    track->privateData.assign(bytes + base, bytes + size);
    if (kind == ZFLV_VIDEO)
        m_videoTrack = track->index;
    else
        m_audioTrack = track->index;
    m_tracks.push_back(std::move(track));
    return S_OK;
}

ZFlvTrack* ZFlvMuxer::FindTrack(int streamId)
{
    // The search is linear, and the first track with the stream id wins.
    for (auto& track : m_tracks)
        if (track->streamId == streamId)
            return track.get();
    return nullptr;
}

HRESULT ZFlvMuxer::Open(LPCWSTR name)
{
    // Earlier files and counters are reset before the name is checked, so a failed Open leaves no
    // file open.
    CloseFiles();
    m_failed = false;
    m_lastTagTime = 0;
    m_at = {};
    m_swfState.reset();
    if (!name || !*name)
        return E_FAIL;
    m_file.reset(NewFile());
    if (!m_file || FAILED(m_file->Create(name)))
        return E_FAIL;
    // The side MP3 file is created beside the main one, and its failure fails the whole Open.
    if (m_sideOption && FAILED(m_side.Create(name, NewFile(), m_vbr)))
        return E_FAIL;
    return m_swf ? OpenSwf() : OpenFlv();
}

HRESULT ZFlvMuxer::OpenFlv()
{
    m_keyframes.clear();
    const ZFlvTrack* video = VideoTrack();
    const ZFlvTrack* audio = AudioTrack();
    ZFlvBytes head;
    head.Text("FLV");
    head.U8(1);
    // In the FLV header flags, bit 0 marks video and bit 2 marks audio. The header length is 9,
    // and a zero previous-tag size follows it.
    head.U8((BYTE)((video ? 1 : 0) | (audio ? 4 : 0)));
    head.U32(9);
    head.U32(0);  // no tag before the first

    // The metadata tag, with every position taken relative to its start.
    const LONGLONG tagStart = (LONGLONG)head.Size();
    ZFlvBytes tag;
    tag.U8(TAG_SCRIPT);
    tag.U24(0);  // its size, known at the end
    tag.U32(0);  // time 0 and its upper byte
    tag.U24(0);
    tag.AmfString("onMetaData");
    tag.U8(AMF_ECMA_ARRAY);
    // The count covers 9 common properties, 7 audio ones and 12 video ones, matching the names
    // written below.
    tag.U32(9 + (audio ? 7 : 0) + (video ? 12 : 0));
    auto at = [&](size_t offset) { return tagStart + (LONGLONG)offset; };
    tag.Name("hasAudio");
    tag.AmfBool(audio != nullptr);
    tag.Name("hasVideo");
    tag.AmfBool(video != nullptr);
    ZFlvClock* clock = m_clock;
    SystemClock system;
    if (!clock)
        clock = &system;
    tag.Name("metadatadate");
    tag.AmfDate(clock->NowMs(), (SHORT)clock->TimeZoneMinutes());
    tag.Name("hasmetadata");
    tag.AmfBool(true);
    tag.Name("duration");
    m_at.duration = at(tag.AmfNumber(0));
    tag.Name("filesize");
    m_at.filesize = at(tag.AmfNumber(0));
    tag.Name("datasize");
    // datasize is patched inside the buffer before writing, because the tag's length is known once
    // it is built.
    const size_t datasize = tag.AmfNumber(0);
    tag.Name("lasttimestamp");
    m_at.lasttimestamp = at(tag.AmfNumber(0));
    tag.Name("metadatacreator");
    tag.AmfString("Zev Encoder (ZFlv4Writer 1.0)");
    if (audio) {
        const WAVEFORMATEX* wf = audio->WaveFormat();
        tag.Name("stereo");
        tag.AmfBool(wf->nChannels > 1);
        tag.Name("audiocodecid");
        tag.AmfNumber(2);
        tag.Name("audiodatarate");
        // Worked example: 16 bits at 44100 Hz gives 705.6.
        tag.AmfNumber(wf->wBitsPerSample * (double)wf->nSamplesPerSec * 0.001);
        tag.Name("audiosamplerate");
        tag.AmfNumber(wf->nSamplesPerSec);
        tag.Name("audiosamplesize");
        tag.AmfNumber(wf->wBitsPerSample);
        tag.Name("audiosize");
        m_at.audiosize = at(tag.AmfNumber(0));
        tag.Name("audiodelay");
        tag.AmfNumber(0);
    }
    if (video) {
        const BITMAPINFOHEADER* bih = video->BitmapHeader();
        tag.Name("hasCuePoints");
        tag.AmfBool(true);
        tag.Name("canSeekToEnd");
        m_at.canSeekToEnd = at(tag.AmfBool(true));
        tag.Name("haskeyframes");
        m_at.haskeyframes = at(tag.AmfBool(true));
        tag.Name("videocodecid");
        tag.AmfNumber(kSorensonH263);
        tag.Name("width");
        tag.AmfNumber(bih->biWidth);
        tag.Name("height");
        // labs is used because a negative height only marks a top-down bitmap.
        tag.AmfNumber(labs(bih->biHeight));
        tag.Name("framerate");
        tag.AmfNumber(video->FrameRate());
        tag.Name("videodatarate");
        tag.AmfNumber(video->FrameRate());
        tag.Name("videosize");
        m_at.videosize = at(tag.AmfNumber(0));
        tag.Name("lastkeyframetimestamp");
        m_at.lastkeyframetimestamp = at(tag.AmfNumber(0));
        tag.Name("cuePoints");
        tag.U8(AMF_STRICT_ARRAY);
        tag.U32(0);
        tag.Name("keyframes");
        tag.U8(AMF_OBJECT);
        tag.Name("filepositions");
        tag.U8(AMF_STRICT_ARRAY);
        // WriteKeyframeIndex rewrites from this count field onward: both arrays, the times name
        // and both object ends. The rewrite may run into the zero reserve that follows.
        m_at.keyframeCount = at(tag.Size());
        tag.U32(0);
        // Empty until the end, and well formed meanwhile: the index grows into the reserve.
        tag.Name("times");
        tag.U8(AMF_STRICT_ARRAY);
        tag.U32(0);
        tag.ObjectEnd();
    }
    tag.ObjectEnd();
    // The reserve lies inside the tag but after the array's end marker, so readers skip it.
    if (video)
        tag.Zeros((size_t)m_capacity * kKeyframeEntryBytes);

    // The tag's data size excludes its 11-byte header, and the trailing U32 is the previous-tag
    // size of the whole tag.
    const DWORD total = (DWORD)tag.Size();
    tag.SetU24(1, total - 11);
    tag.SetNumber(datasize, total);
    tag.U32(total);
    head.Append(tag);
    return Put(head.Data()) ? S_OK : E_FAIL;
}

HRESULT ZFlvMuxer::WriteSample(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, BOOL sync)
{
    ZFlvTrack* track = FindTrack(streamId);
    if (!track || length <= 0 || !data)
        return S_FALSE;
    // Reference time is in 100 ns units, so 15000000 becomes 1500 ms. accumulator adds the gap
    // since the track's previous sample.
    const LONGLONG t = time / 10000;
    track->totalBytes += length;
    track->accumulator += t - track->previous;
    track->current = track->previous = t;
    bool ok = true;
    // A failed side-file write still lets the container write go ahead, but the call then returns
    // E_FAIL.
    if (m_sideOption && track->kind == ZFLV_AUDIO && m_side.IsOpen() && !m_side.WriteFrame(data, length))
        ok = false;
    HRESULT hr;
    if (m_swf)
        hr = track->kind == ZFLV_AUDIO ? WriteSwfAudio(*track, data, length) : WriteSwfFrame(data, length);
    else
        hr = WriteFlvTag(*track, data, length, t, sync);
    return ok ? hr : E_FAIL;
}

HRESULT ZFlvMuxer::WriteFlvTag(const ZFlvTrack& track, const BYTE* data, LONG length, LONGLONG ms, BOOL sync)
{
    if (!m_file)
        return E_FAIL;
    m_lastTagTime = ms;
    const bool video = track.kind == ZFLV_VIDEO;
    const LONGLONG start = m_file->Position();
    ZFlvBytes tag;
    tag.U8(video ? TAG_VIDEO : TAG_AUDIO);
    // The data size counts the one flags byte before the payload. The timestamp's low 24 bits come
    // first, followed by its extended upper byte and a zero stream id.
    tag.U24((DWORD)length + 1);
    tag.U24((DWORD)ms & 0xFFFFFF);
    tag.U8((BYTE)((DWORD)ms >> 24));
    tag.U24(0);
    if (video) {
        tag.U8(sync ? kKeyFrameFlags : kInterFrameFlags);
        // The position recorded is where the tag starts, taken before it is written.
        if (sync)
            m_keyframes.push_back({start, ms});
    } else {
        const WAVEFORMATEX* wf = track.WaveFormat();
        // Worked example: 44100 Hz stereo gives 0x20 | 0x0C | 0x02 | 0x01 = 0x2F. The 16-bit flag
        // is always set.
        tag.U8((BYTE)(kFlvMp3 | FlvRateCode(wf->nSamplesPerSec) | kFlvSixteenBits |
                      (wf->nChannels == 2 ? kFlvStereo : 0)));
    }
    tag.Bytes(data, length);
    // The trailing size is 11 header bytes plus the flags byte plus the payload, so a 1000-byte
    // frame gives 1012.
    tag.U32((DWORD)length + 12);
    return Put(tag.Data()) ? S_OK : E_FAIL;
}

HRESULT ZFlvMuxer::Finish()
{
    bool ok = true;
    // The side file is finished first, and its failure is recorded without stopping the main file
    // from being completed.
    if (m_sideOption && !m_side.Finish())
        ok = false;
    if (!m_file || !m_file->IsOpen())
        ok = false;
    else if (!(m_swf ? FinishSwf() : FinishFlv()) || m_failed)
        ok = false;
    if (m_file && !m_file->Close())
        ok = false;
    // The file and SWF state are released even when finishing failed.
    m_file.reset();
    m_swfState.reset();
    return ok ? S_OK : E_FAIL;
}

bool ZFlvMuxer::FinishFlv()
{
    const ZFlvTrack* video = VideoTrack();
    const ZFlvTrack* audio = AudioTrack();
    // The end position is taken before any patch moves the file pointer.
    const LONGLONG fileSize = m_file->Position();
    LONGLONG longest = 0;
    for (const ZFlvTrack* track : {video, audio})
        if (track && track->accumulator > longest)
            longest = track->accumulator;
    // Duration is the longest track's accumulated milliseconds in seconds, so 90500 becomes 90.5.
    bool ok = PutAt(m_at.duration, ZFlvBytes::Double(longest * 0.001)) &&
              PutAt(m_at.filesize, ZFlvBytes::Double((double)fileSize)) &&
              PutAt(m_at.lasttimestamp, ZFlvBytes::Double(m_lastTagTime * 0.001));
    if (ok && audio)
        ok = PutAt(m_at.audiosize, ZFlvBytes::Double((double)audio->totalBytes));
    if (ok && video) {
        const bool any = !m_keyframes.empty();
        // Seeking to the end is marked possible only when the last key frame carries the same time
        // as the last tag of any track.
        const bool seekToEnd = any && m_keyframes.back().time == m_lastTagTime;
        ok = PutAt(m_at.videosize, ZFlvBytes::Double((double)video->totalBytes)) &&
             PutAt(m_at.canSeekToEnd, {(BYTE)(seekToEnd ? 1 : 0)}) && PutAt(m_at.haskeyframes, {(BYTE)(any ? 1 : 0)});
        if (ok && any)
            ok = PutAt(m_at.lastkeyframetimestamp, ZFlvBytes::Double(m_keyframes.back().time * 0.001)) &&
                 WriteKeyframeIndex();
    }
    // The seek returns to the end of the file, after the patches moved the position.
    return ok && m_file->Seek(fileSize);
}

void ZFlvMuxer::ThinKeyframes(std::vector<Keyframe>& list, size_t capacity)
{
    if (capacity == 0) {
        list.clear();
        return;
    }
    // Each pass removes every (e + 1)th entry, where e + 1 is the ratio of size to capacity
    // rounded up, until fewer than capacity remain. Worked example: 120 entries with capacity 50
    // drop to 80 with e = 2, then to 49 with e = 1.
    while (list.size() >= capacity) {
        const size_t e = (list.size() + capacity - 1) / capacity - 1;
        std::vector<Keyframe> kept;
        kept.reserve(list.size());
        size_t count = list.size();
        for (size_t i = 0; i < list.size(); i++) {
            // count tracks the survivors, so a pass stops removing once it would fall below
            // capacity.
            if (count >= capacity && i % (e + 1) == e) {
                count--;
                continue;
            }
            kept.push_back(list[i]);
        }
        list.swap(kept);
    }
}

bool ZFlvMuxer::WriteKeyframeIndex()
{
    // A copy is thinned so that m_keyframes keeps every key frame.
    std::vector<Keyframe> index = m_keyframes;
    ThinKeyframes(index, (size_t)m_capacity);
    ZFlvBytes out;
    out.U32((DWORD)index.size());
    for (const Keyframe& k : index)
        out.AmfNumber((double)k.position);
    out.Name("times");
    out.U8(AMF_STRICT_ARRAY);
    out.U32((DWORD)index.size());
    // Times are written in seconds, while positions are file byte offsets.
    for (const Keyframe& k : index)
        out.AmfNumber(k.time * 0.001);
    out.ObjectEnd();
    // The first end closes the keyframes object, and the second closes the onMetaData array.
    out.ObjectEnd();
    return PutAt(m_at.keyframeCount, out.Data());
}
