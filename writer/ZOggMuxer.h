// Encoded packets to Ogg pages: Vorbis, Theora and FLAC streams with their own headers, every
// other stream in the OGM framing. Pages go to a file, to a stream sink, or to both; a sink that
// already carries a running broadcast is continued with its serial numbers and time line.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <ogg/ogg.h>

#include <vector>

#include "ZOggStream.h"

enum : int {
    ZOGG_VIDEO = 0,
    ZOGG_AUDIO = 1,
};

// WriteData results.
enum : int {
    ZOGG_WRITTEN = 0,
    ZOGG_NOTHING = 1,       // no stream of that id, or no bytes
    ZOGG_WRITE_FAILED = -1, // a page could not be written to the file or the sink
};

struct ZOggMuxStream {
    enum Codec { OGM, VORBIS, FLAC, THEORA };

    int kind;  // ZOGG_VIDEO or ZOGG_AUDIO
    int streamId;
    LONG serial;
    Codec codec;
    std::vector<BYTE> format;  // the wave format or the bitmap header, extra bytes included
    const WAVEFORMATEX* WaveFormat() const { return (const WAVEFORMATEX*)format.data(); }
    const BITMAPINFOHEADER* BitmapHeader() const { return (const BITMAPINFOHEADER*)format.data(); }
    size_t extraOffset;        // where the extra bytes start in format
    const BYTE* Extra() const { return format.data() + extraOffset; }
    LONG ExtraLength() const { return (LONG)(format.size() - extraOffset); }
    std::vector<BYTE> ogmHeader;  // the stream header packet; empty for Vorbis, Theora, FLAC
    LONG rateNumerator, rateDenominator;
    LONGLONG timeUnit;         // OGM video: 100-ns units per frame
    int granuleShift;          // Theora
    ogg_stream_state state;
    bool stateInit;
    bool matched;              // taken by a stream of the sink while continuing
    // Each stream's latest packet is held back until the next one comes, so that the last one
    // can carry the end-of-stream flag: a separate empty end packet of granule -1 reaches decoders
    // as a broken packet without a time.
    std::vector<BYTE> held;
    ogg_int64_t heldGranule;
    LONGLONG heldTime;
    bool heldKey;
    bool holding;
    // The time of the oldest packet not yet on a page; -1 when every packet is on one.
    LONGLONG pageSince;
};

class ZOggMuxer {
public:
    static constexpr int kMaxStreams = 20;
    // A continued stream's time line starts this far behind the sink's last time.
    static constexpr LONGLONG kContinueGap = 1000000;
    // A page closes once it spans this much of its stream, however few bytes it holds: a player
    // reads the streams from one page sequence, and a page of one stream that covers seconds makes
    // it starve the other stream's queue while that one runs full.
    static constexpr LONGLONG kPageSpan = 5000000;

    ZOggMuxer();
    ~ZOggMuxer();
    ZOggMuxer(const ZOggMuxer&) = delete;
    ZOggMuxer& operator=(const ZOggMuxer&) = delete;

    // format: a WAVEFORMATEX (audio) or a BITMAPINFOHEADER (video), each with its extra bytes.
    // numerator / denominator: the video frame rate.
    HRESULT AddStream(int kind, int streamId, const void* format, LONG numerator, LONG denominator);
    ZOggMuxStream* FindStream(const AM_MEDIA_TYPE* type);
    HRESULT Start(LPCWSTR fileName, IZOggStream* sink);
    int WriteData(const BYTE* data, LONG length, int streamId, REFERENCE_TIME start,
                  REFERENCE_TIME stop, BOOL key);
    // Flushes every stream and ends it, unless a sink that does not end here may be continued by
    // the next run (Start); end: the streams end whatever the sink says. E_FAIL when a page could
    // not be written.
    HRESULT Finish(bool end = false);
    // The page's length, or 0 when the file or the sink refused it.
    LONG WritePage(const ogg_page* page);

    int StreamCount() const { return m_count; }
    const ZOggMuxStream* Stream(int index) const { return m_streams[index]; }
    LONGLONG TimeOffset() const { return m_timeOffset; }

private:
    ZOggMuxStream* FindStreamFrom(const AM_MEDIA_TYPE* type, bool unmatchedOnly);
    ogg_int64_t Granule(const ZOggMuxStream& s, LONGLONG time) const;
    bool PutAndFlush(ZOggMuxStream& s, const BYTE* data, long length, ogg_int64_t granule,
                     bool bos, bool eos);
    bool PutAndPageOut(ZOggMuxStream& s, const BYTE* data, long length, ogg_int64_t granule,
                       LONGLONG time, bool key);
    bool EndsStreams() const;
    HRESULT Continue(IZOggStreamInfo* info);
    HRESULT StartNew();
    void CloseFile();

    HANDLE m_file;
    IZOggStream* m_sink;  // the writer holds the reference
    ZOggMuxStream* m_streams[kMaxStreams];
    int m_count;
    LONG m_nextSerial;
    LONGLONG m_timeOffset;
    std::vector<BYTE> m_packet;
};
