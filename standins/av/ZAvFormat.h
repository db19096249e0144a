// Media types between our source, video and audio filters and FFmpeg's codec identities: what a
// source announces for a stream, and what a decoder reads back from the type it is given.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

class CMediaType;

// The FourCC (video) or format tag (audio) a codec travels under; 0 when we deliver none for it.
DWORD ZAvVideoFourCC(AVCodecID id);
WORD ZAvAudioTag(AVCodecID id, int bitsPerSample);
AVCodecID ZAvVideoCodecFromFourCC(DWORD fourcc);
AVCodecID ZAvAudioCodecFromTag(DWORD tag, int bitsPerSample);

// A compressed stream's type: VIDEOINFOHEADER under its FourCC subtype; WAVEFORMATEX under its tag
// subtype; Vorbis in the Ogg stream buffer's type. The codec's extra data follows the format block.
// False when the stream's codec is not one we deliver.
bool ZAvStreamMediaType(const AVCodecParameters* par, AVRational frameRate, const uint8_t* extra, int extraSize,
                        CMediaType* mt);

// What a decoder needs from an input type.
struct ZAvCodecInput {
    AVCodecID id = AV_CODEC_ID_NONE;
    std::vector<uint8_t> extradata;
    int width = 0, height = 0;          // video
    REFERENCE_TIME frameTime = 0;       // video, 0 when unknown
    int sampleRate = 0, channels = 0;   // audio
    int blockAlign = 0, bitRate = 0, bitsPerSample = 0;
};
bool ZAvCodecFromMediaType(const AM_MEDIA_TYPE* mt, ZAvCodecInput* out);

// A decoder context for the input with its extra data (padded as FFmpeg wants), not yet opened;
// null when there is no decoder for it or no memory.
AVCodecContext* ZAvDecoderFor(const ZAvCodecInput& input);

// Uncompressed video subtypes and FFmpeg's pixel formats.
AVPixelFormat ZAvRawPixelFormat(const GUID& subtype);
const GUID* ZAvRawSubtype(AVPixelFormat format);
int ZAvRawBitCount(AVPixelFormat format);

// 100-ns units and FFmpeg's time bases.
REFERENCE_TIME ZAvToRefTime(int64_t value, AVRational timeBase);
int64_t ZAvFromRefTime(REFERENCE_TIME value, AVRational timeBase);
