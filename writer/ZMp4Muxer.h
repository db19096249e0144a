// The MP4 box writer: samples go into one 'mdat' as they come, and 'moov' is built at the end from
// the per-track sample lists, with 64-bit sizes and 'co64' once the file reaches 4 GiB. H.264
// samples are turned from start codes into lengths on the way; 'avcC' and 'esds' describe the
// codecs. Besides MP4 it writes QuickTime, 3GP, 3G2 and the handheld player's PSP profile.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <strmif.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZOutputFile.h"

// A growable buffer of big-endian values and boxes, where a box's size is written when it closes.
class ZMp4Box {
public:
    void OpenBox(const char* type);
    void OpenFullBox(const char* type, BYTE version, DWORD flags);
    // Writes the size of the innermost open box.
    void Close();
    void U8(DWORD v) { m_data.push_back((BYTE)v); }
    void U16(DWORD v);
    void U24(DWORD v);
    void U32(DWORD v);
    void U64(ULONGLONG v);
    void Fourcc(const char* type) { Bytes(type, 4); }
    void Bytes(const void* data, size_t length);
    void Zeros(size_t count) { m_data.insert(m_data.end(), count, 0); }
    void Append(const ZMp4Box& other) { Bytes(other.m_data.data(), other.m_data.size()); }
    // An MPEG-4 descriptor: the tag, its contents' length in 7-bit groups (as few as it takes),
    // then the contents. False, and nothing written, past the 28 bits the form can say.
    bool Descriptor(BYTE tag, const ZMp4Box& contents);
    // The value at a position already written.
    void Put32(size_t at, DWORD v);

    const std::vector<BYTE>& Data() const { return m_data; }
    size_t Size() const { return m_data.size(); }

private:
    std::vector<BYTE> m_data;
    std::vector<size_t> m_open;
};

enum : int {
    ZMP4_MODE_QUICKTIME = 0,
    ZMP4_MODE_MP4 = 1,
    ZMP4_MODE_3GP = 2,
    ZMP4_MODE_PSP = 3,
    ZMP4_MODE_3G2 = 4,
};

enum : int {
    ZMP4_TRACK_VIDEO = 0,
    ZMP4_TRACK_AUDIO = 1,
    ZMP4_MAX_TRACKS = 20,
};

class ZMp4Muxer {
public:
    // Seconds since 1970, for the boxes' creation and modification times.
    using Clock = std::function<LONGLONG()>;

    explicit ZMp4Muxer(ZOutputFileOpener* opener = nullptr);
    ~ZMp4Muxer();
    ZMp4Muxer(const ZMp4Muxer&) = delete;
    ZMp4Muxer& operator=(const ZMp4Muxer&) = delete;

    // Mode, title and tracks are set before Open.
    HRESULT SetMode(int mode);
    // E_POINTER for none or more than 259 characters.
    HRESULT SetTitle(LPCWSTR title);
    // format: a BITMAPINFOHEADER (video; the bytes past 40 up to biSize are the codec's private
    // data) or a WAVEFORMATEX (audio; its cbSize bytes). E_INVALIDARG without a format; E_FAIL for
    // another kind, a 21st track, or a frame rate that makes no video timescale.
    HRESULT AddTrack(int kind, int streamId, const void* format, LONG rateNumerator, LONG rateDenominator);
    // Creates the file (a null name keeps the one open), writes 'ftyp', the PSP profile box and the
    // 'mdat' placeholder. E_FAIL when the file cannot be made or, in PSP mode, there are not
    // exactly two tracks (then no file is touched).
    HRESULT Open(LPCWSTR name);
    // S_OK when written, S_FALSE for a stream no track has or an empty sample (ignored), E_FAIL
    // when the bytes did not reach the file.
    HRESULT WriteSample(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, BOOL sync);
    // Patches the 'mdat' header (and the PSP profile box) and writes 'moov'. E_FAIL when the file
    // could not be completed.
    HRESULT Finish();

    // The codec's private data, where it comes only after Open (x264's global headers).
    bool VideoTrackHasPrivateData() const;
    void SetVideoPrivateData(const BYTE* data, LONG length);
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Whether a FourCC is H.264 or MPEG-4 Part 2 to the box writer.
    static bool IsH264(DWORD fourcc);
    static bool IsMpeg4Video(DWORD fourcc);

private:
    struct Sample {
        ULONGLONG offset;
        DWORD size;
        LONGLONG duration;  // 100 ns
        bool sync;
    };
    struct Track {
        int kind;
        int streamId;
        DWORD trackId;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME previous = 0;
        bool started = false;
        LONG rateNumerator = 0;
        LONG rateDenominator = 0;
        BITMAPINFOHEADER bitmap = {};
        WAVEFORMATEX wave = {};
        std::vector<BYTE> privateData;
        std::vector<Sample> samples;

        bool IsVideo() const { return kind == ZMP4_TRACK_VIDEO; }
        bool IsH264() const { return IsVideo() && ZMp4Muxer::IsH264(bitmap.biCompression); }
        bool IsMp4v() const { return IsVideo() && ZMp4Muxer::IsMpeg4Video(bitmap.biCompression); }
        bool IsAac() const { return !IsVideo() && wave.wFormatTag == 0xFF; }
        DWORD Timescale() const;
        LONGLONG Duration() const;  // 100 ns, the sum of the sample durations
        ULONGLONG Bytes() const;
    };

    bool WriteBox(const ZMp4Box& box);
    ZMp4Box ProfileBox() const;
    ZMp4Box Moov() const;
    ZMp4Box Trak(const Track& track, DWORD now) const;
    ZMp4Box Stbl(const Track& track) const;
    ZMp4Box SampleEntry(const Track& track) const;
    ZMp4Box Esds(const Track& track) const;
    ZMp4Box AvcC(const Track& track) const;
    ZMp4Box MetadataUuid(bool psp) const;
    ZMp4Box Udta() const;
    DWORD Now1904() const;
    const Track* VideoTrack() const;
    const Track* AudioTrack() const;

    ZOutputFileOpener* m_opener;
    std::unique_ptr<ZOutputFile> m_file;
    Clock m_clock;
    int m_mode = ZMP4_MODE_MP4;
    LONGLONG m_profilePosition = 0;
    LONGLONG m_mdatPosition = 0;
    LONGLONG m_position = 0;
    REFERENCE_TIME m_earliest = 0;
    bool m_haveEarliest = false;
    bool m_failed = false;
    std::wstring m_title;
    std::vector<Track> m_tracks;
    std::vector<BYTE> m_scratch;
};

// Start codes (00 00 00 01) overwritten by the big-endian length of the unit each leads, in place.
void StartCodesToLengths(BYTE* data, size_t length);
