// Encoded Sorenson H.263 video and MP3 audio to Flash: an FLV file whose onMetaData tag gets its
// sizes, times and key-frame index when the file is finished, or an uncompressed SWF movie with
// the video placed on the stage and the audio as streaming sound. The MP3 audio can also go to a
// file beside it.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <memory>
#include <vector>

#include "ZMp3SideFile.h"
#include "ZOutputFile.h"

enum : int {
    ZFLV_VIDEO = 0,
    ZFLV_AUDIO = 1,
};

struct ZFlvTrack {
    int kind;
    int streamId;
    int index;
    LONGLONG totalBytes = 0;
    LONGLONG current = 0, previous = 0;  // ms
    LONGLONG accumulator = 0;            // ms: the sum of the steps between samples
    LONG numerator = 0, denominator = 1;
    // The BITMAPINFOHEADER (biSize bytes) or WAVEFORMATEX (18 + cbSize bytes) as given.
    std::vector<BYTE> format;
    // What follows the 40-byte bitmap header or the wave format's 18 bytes.
    std::vector<BYTE> privateData;

    const BITMAPINFOHEADER* BitmapHeader() const { return (const BITMAPINFOHEADER*)format.data(); }
    const WAVEFORMATEX* WaveFormat() const { return (const WAVEFORMATEX*)format.data(); }
    double FrameRate() const { return denominator ? (double)numerator / denominator : 0; }
};

// The metadata's creation date: now and the local time zone, unless a test gives its own.
class ZFlvClock {
public:
    virtual ~ZFlvClock() {}
    virtual double NowMs() = 0;         // since 1970, UTC
    virtual int TimeZoneMinutes() = 0;  // east of UTC positive
};

class ZFlvMuxer {
public:
    static constexpr int kMaxTracks = 256;
    // The index holds a position and a time per entry, each a marker and a double.
    static constexpr LONG kKeyframeEntryBytes = 18;
    // The metadata tag's size is a 24-bit field: the reserve must leave room for the rest of it.
    static constexpr LONG kMaxKeyframeCapacity = (0xFFFFFF - 4096) / kKeyframeEntryBytes;

    // opener: where the files come from (none: plain files); clock: none for the system's.
    explicit ZFlvMuxer(ZOutputFileOpener* opener = nullptr, ZFlvClock* clock = nullptr);
    ~ZFlvMuxer();
    ZFlvMuxer(const ZFlvMuxer&) = delete;
    ZFlvMuxer& operator=(const ZFlvMuxer&) = delete;

    void SetSwfMode(BOOL swf) { m_swf = swf; }
    void SetOptions(BOOL sideFile, BOOL vbr)
    {
        m_sideOption = sideFile;
        m_vbr = vbr;
    }
    // Entries the key-frame index can hold: expected ÷ key-frame seconds × 5, at least 50.
    void SetKeyframeCapacity(LONG expectedSeconds, LONG keyframeSeconds);
    LONG KeyframeCapacity() const { return m_capacity; }
    // format: a BITMAPINFOHEADER (video) or WAVEFORMATEX (audio), whole as it declares itself.
    HRESULT AddTrack(int kind, int streamId, const void* format, LONG numerator, LONG denominator);
    // Creates the files and writes the FLV header and metadata, or the SWF header. E_FAIL when a
    // file cannot be created or written, or (SWF) the audio's rate has no SWF code.
    HRESULT Open(LPCWSTR name);
    // time: 100 ns; sync: a key frame. S_OK; 1 (S_FALSE) for an empty sample or an unknown
    // stream; E_FAIL when it did not reach the file.
    HRESULT WriteSample(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, BOOL sync);
    // Completes and closes the files; E_FAIL when they could not be completed.
    HRESULT Finish();

    // Thins a key-frame list to fewer than capacity entries, as the index keeps it.
    struct Keyframe {
        LONGLONG position;  // of the video tag's first byte
        LONGLONG time;      // ms
    };
    static void ThinKeyframes(std::vector<Keyframe>& list, size_t capacity);
    const std::vector<Keyframe>& Keyframes() const { return m_keyframes; }

private:
    struct SwfState {
        LONGLONG lengthPosition = 0, frameCountPosition = 0;
        LONG videoFrames = 0;
        std::vector<BYTE> audio;
        LONG audioSamples = 0;
        LONG movieFrames = 0;
    };

    ZFlvTrack* FindTrack(int streamId);
    ZFlvTrack* VideoTrack() { return m_videoTrack >= 0 ? m_tracks[m_videoTrack].get() : nullptr; }
    ZFlvTrack* AudioTrack() { return m_audioTrack >= 0 ? m_tracks[m_audioTrack].get() : nullptr; }
    ZOutputFile* NewFile();
    bool Put(const std::vector<BYTE>& bytes);
    bool PutAt(LONGLONG position, const std::vector<BYTE>& bytes);
    void CloseFiles();

    HRESULT OpenFlv();
    HRESULT WriteFlvTag(const ZFlvTrack& track, const BYTE* data, LONG length, LONGLONG ms, BOOL sync);
    bool FinishFlv();
    bool WriteKeyframeIndex();

    HRESULT OpenSwf();
    HRESULT WriteSwfAudio(const ZFlvTrack& track, const BYTE* data, LONG length);
    HRESULT WriteSwfFrame(const BYTE* data, LONG length);
    bool FinishSwf();
    bool PutSwfTag(int code, const std::vector<BYTE>& body, bool longHeader);

    ZOutputFileOpener* m_opener;
    ZFlvClock* m_clock;
    std::unique_ptr<ZOutputFile> m_file;
    ZMp3SideFile m_side;
    BOOL m_sideOption = FALSE, m_vbr = FALSE, m_swf = FALSE;
    LONG m_capacity = 50;
    int m_videoTrack = -1, m_audioTrack = -1;
    std::vector<std::unique_ptr<ZFlvTrack>> m_tracks;
    // Where Finish patches the metadata: each value's 8 bytes (a boolean's one byte); 0 = none.
    struct {
        LONGLONG duration = 0, filesize = 0, lasttimestamp = 0, audiosize = 0, canSeekToEnd = 0,
                 haskeyframes = 0, videosize = 0, lastkeyframetimestamp = 0, keyframeCount = 0;
    } m_at;
    LONGLONG m_lastTagTime = 0;
    std::vector<Keyframe> m_keyframes;
    std::unique_ptr<SwfState> m_swfState;
    bool m_failed = false;
};
