// The muxer's SWF mode: an uncompressed Flash movie with one embedded video stream, advanced a
// frame per movie frame, and the MP3 audio as streaming sound sent out with the frames.
#include <stdlib.h>

#include <new>

#include "ZFlvBytes.h"
#include "ZFlvMuxer.h"

namespace {

// SWF tag codes; PutSwfTag shifts each one into the upper ten bits of the 16-bit tag header.
enum : int {
    SWF_END = 0,
    SWF_SHOW_FRAME = 1,
    SWF_SOUND_STREAM_BLOCK = 19,
    SWF_PLACE_OBJECT2 = 26,
    SWF_SOUND_STREAM_HEAD2 = 45,
    SWF_DEFINE_VIDEO_STREAM = 60,
    SWF_VIDEO_FRAME = 61,
};
// The single video character is defined once under this id at this depth; after that, PlaceObject2
// tags refer to it by depth alone.
const WORD kVideoDepth = 1;
const WORD kVideoCharacter = 0;
// Without video the stage is 320 × 200 and the movie runs at 10 frames a second, so WriteSwfAudio
// sends a frame for every 100 ms of audio.
const double kAudioOnlyFrameRate = 10;
const LONG kAudioOnlyWidth = 320, kAudioOnlyHeight = 200;
// The first reservation for the pending sound; WriteSwfAudio doubles it as needed.
const size_t kAudioBufferStart = 65535;

// SWF's sound rate code (in the bits 2..3 of its format byte), 0 where it has none.
BYTE SwfRateCode(DWORD rate)
{
    // Each value already sits in bits 2..3 (11025 → 1 << 2, 22050 → 2 << 2, 44100 → 3 << 2), ready
    // to be ORed into the format byte.
    switch (rate) {
    case 11025: return 4;
    case 22050: return 8;
    case 44100: return 12;
    default: return 0;
    }
}

// 1152 samples per frame at 32000 Hz and above, otherwise 576. Each call to WriteSwfAudio is
// counted as one such frame.
LONG SamplesPerMp3Frame(DWORD rate)
{
    return rate >= 32000 ? 1152 : 576;
}

}  // namespace

bool ZFlvMuxer::PutSwfTag(int code, const std::vector<BYTE>& body, bool longHeader)
{
    ZFlvBytes tag;
    // The short form keeps the length in the low six bits, so it holds bodies of 0..62 bytes; a 63
    // there means a 32-bit length follows. Example: code 1 with a 10-byte body gives 74.
    if (longHeader || body.size() >= 63) {
        tag.Le16((WORD)(code * 64 + 63));
        tag.Le32((DWORD)body.size());
    } else {
        tag.Le16((WORD)(code * 64 + body.size()));
    }
    tag.Bytes(body.data(), body.size());
    return Put(tag.Data());
}

HRESULT ZFlvMuxer::OpenSwf()
{
    // With nothrow, a failed allocation comes back as E_OUTOFMEMORY.
    m_swfState.reset(new (std::nothrow) SwfState);
    if (!m_swfState)
        return E_OUTOFMEMORY;
    const ZFlvTrack* video = VideoTrack();
    const ZFlvTrack* audio = AudioTrack();
    LONG width = kAudioOnlyWidth, height = kAudioOnlyHeight;
    double rate = kAudioOnlyFrameRate;
    if (video) {
        width = video->BitmapHeader()->biWidth;
        // A negative biHeight describes a top-down bitmap; labs keeps only the size.
        height = labs(video->BitmapHeader()->biHeight);
        rate = video->FrameRate();
    }
    // Checked before anything is written, so an unsupported audio rate leaves the file empty.
    if (audio && !SwfRateCode(audio->WaveFormat()->nSamplesPerSec))
        return E_FAIL;

    ZFlvBytes head;
    head.Text("FWS");
    head.U8(video ? 6 : 4);
    // FinishSwf patches the file length written at this offset.
    m_swfState->lengthPosition = (LONGLONG)head.Size();
    head.Le32(0);
    ZSwfBits frame;
    // The frame rectangle is in twips, 20 per pixel, with every coordinate in one shared bit
    // width: 320 × 200 becomes 6400 × 4000.
    const int bits = ZSwfBits::SignedBits(width * 20, height * 20);
    frame.Put((DWORD)bits, 5);
    for (LONG v : {0L, width * 20, 0L, height * 20})
        frame.Put((DWORD)v, bits);
    head.Bytes(frame.Data().data(), frame.Data().size());
    // 8.8 fixed point: 25 fps gives 6400, and 29.97 gives 7672.
    head.Le16((WORD)(int)(rate * 256));
    // Offset of the frame count, which FinishSwf patches.
    m_swfState->frameCountPosition = (LONGLONG)head.Size();
    head.Le16(0);
    if (!Put(head.Data()))
        return E_FAIL;
    if (!audio)
        return S_OK;

    const WAVEFORMATEX* wf = audio->WaveFormat();
    m_swfState->audio.reserve(kAudioBufferStart);
    // Rate code, bit 1 for 16-bit samples and bit 0 for stereo: 44100 Hz stereo gives 12 | 2 | 1 =
    // 15.
    const BYTE format = (BYTE)(SwfRateCode(wf->nSamplesPerSec) | 2 | (wf->nChannels == 2 ? 1 : 0));
    ZFlvBytes body;
    body.U8(format);
    body.U8((BYTE)(format | 0x20));  // MP3
    // Average samples per movie frame, rounded: 44100 Hz at 25 fps gives 1764, and alone at 10 fps
    // 4410.
    body.Le16((WORD)(int)(wf->nSamplesPerSec / rate + 0.5));
    body.Le16(0);  // latency seek
    return PutSwfTag(SWF_SOUND_STREAM_HEAD2, body.Data(), false) ? S_OK : E_FAIL;
}

HRESULT ZFlvMuxer::WriteSwfAudio(const ZFlvTrack& track, const BYTE* data, LONG length)
{
    if (!m_swfState)
        return E_FAIL;
    std::vector<BYTE>& buffer = m_swfState->audio;
    // Grows by doubling from the current capacity until the data fits: 60000 held plus 10000 more
    // goes from 65535 to 131070.
    if (buffer.size() + (size_t)length > buffer.capacity()) {
        size_t capacity = buffer.capacity() ? buffer.capacity() : kAudioBufferStart;
        while (buffer.size() + (size_t)length > capacity)
            capacity *= 2;
        buffer.reserve(capacity);
    }
    buffer.insert(buffer.end(), data, data + length);
    m_swfState->audioSamples += SamplesPerMp3Frame(track.WaveFormat()->nSamplesPerSec);
    // With a picture the sound goes out with the next video frame; alone, ten frames a second.
    if (VideoTrack() || track.accumulator / 100.0 / (m_swfState->movieFrames + 1) < 1)
        return S_OK;
    // Audio alone: a frame goes out only once the track's accumulated time reaches (movieFrames +
    // 1) × 100 ms, so after 2 frames the third waits until 300 ms.
    return WriteSwfFrame(nullptr, 0);
}

HRESULT ZFlvMuxer::WriteSwfFrame(const BYTE* data, LONG length)
{
    SwfState* s = m_swfState.get();
    if (!s)
        return E_FAIL;
    bool ok = true;
    const ZFlvTrack* video = VideoTrack();
    // Calls with no data (sound alone, or the flush in FinishSwf) write only the sound block and
    // ShowFrame.
    if (video && data) {
        // The ratio is the video frame's index, cut to 16 bits.
        const WORD ratio = (WORD)s->videoFrames;
        ZFlvBytes place;
        // The first video frame also defines the stream and places it with a name and matrix;
        // later frames only move its ratio.
        if (s->videoFrames == 0) {
            const BITMAPINFOHEADER* bih = video->BitmapHeader();
            ZFlvBytes define;
            define.Le16(kVideoCharacter);
            define.Le16(15000);
            define.Le16((WORD)bih->biWidth);
            define.Le16((WORD)labs(bih->biHeight));
            define.U8(0);
            define.U8(2);  // Sorenson H.263
            ok = PutSwfTag(SWF_DEFINE_VIDEO_STREAM, define.Data(), false);

            place.U8(0x36);  // name, ratio, matrix, character
            place.Le16(kVideoDepth);
            place.Le16(kVideoCharacter);
            // Scale 1.0 both ways (16.16), no rotation or skew, no translation.
            ZSwfBits matrix;
            const LONG one = 0x10000;
            const int scaleBits = ZSwfBits::SignedBits(one, one);
            matrix.Put(1, 1);
            matrix.Put((DWORD)scaleBits, 5);
            matrix.Put((DWORD)one, scaleBits);
            matrix.Put((DWORD)one, scaleBits);
            matrix.Put(1, 1);
            matrix.Put(0, 5);
            matrix.Put(0, 5);
            place.Bytes(matrix.Data().data(), matrix.Data().size());
            place.Le16(ratio);
            // "video" with its terminating zero byte.
            place.Bytes("video", 6);
        } else {
            place.U8(0x11);  // move, ratio
            place.Le16(kVideoDepth);
            place.Le16(ratio);
        }
        ok = ok && PutSwfTag(SWF_PLACE_OBJECT2, place.Data(), false);
        ZFlvBytes frame;
        // Character id, then the frame number, then the coded picture.
        frame.Le16(0);
        frame.Le16((WORD)s->videoFrames);
        frame.Bytes(data, length);
        s->videoFrames++;
        ok = ok && PutSwfTag(SWF_VIDEO_FRAME, frame.Data(), true);
    }
    // Counted for every movie frame, with or without a picture; FinishSwf writes this count into
    // the header.
    s->movieFrames++;
    // One block carries all sound gathered since the last frame, headed by its sample count; the
    // count restarts with each block.
    if (AudioTrack() && !s->audio.empty()) {
        ZFlvBytes block;
        block.Le16((WORD)s->audioSamples);
        block.Le16(0);
        block.Bytes(s->audio.data(), s->audio.size());
        s->audio.clear();
        s->audioSamples = 0;
        ok = ok && PutSwfTag(SWF_SOUND_STREAM_BLOCK, block.Data(), true);
    }
    // ShowFrame closes every movie frame.
    ok = ok && PutSwfTag(SWF_SHOW_FRAME, {}, false);
    return ok ? S_OK : E_FAIL;
}

bool ZFlvMuxer::FinishSwf()
{
    SwfState* s = m_swfState.get();
    if (!s)
        return false;
    // Sound still waiting for a frame would be lost with the end of the movie.
    bool ok = s->audio.empty() || SUCCEEDED(WriteSwfFrame(nullptr, 0));
    ok = ok && PutSwfTag(SWF_END, {}, false);
    // The length is the whole file up to and including the End tag. Seeking back to it after the
    // two patches leaves the file positioned at the end.
    const LONGLONG end = m_file->Position();
    ZFlvBytes length, frames;
    length.Le32((DWORD)end);
    frames.Le16((WORD)s->movieFrames);
    ok = ok && PutAt(s->lengthPosition, length.Data()) && PutAt(s->frameCountPosition, frames.Data());
    return ok && m_file->Seek(end);
}
