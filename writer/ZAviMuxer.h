// Encoded chunks to a RIFF AVI file: the header area padded to 4096 bytes, a legacy idx1 index
// and, past one gigabyte, further RIFF AVIX segments with OpenDML super and standard indexes. The
// MP3 audio can also go to an MP3 file beside it, with a Xing header when the rate varies, or to
// that file alone. The header is written when the file opens and rewritten in the same space when
// it is finished.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <memory>
#include <vector>

#include "ZMp3SideFile.h"
#include "ZOutputFile.h"

enum : int {
    ZAVI_VIDEO = 0,
    ZAVI_AUDIO = 1,
};

// The WriteChunk flag of a key frame, and the idx1 flag it becomes.
inline constexpr DWORD ZAVI_KEY_FRAME = 0x10;

struct ZAviStream {
    int kind;
    int streamId;
    int number;
    DWORD chunkId;  // "00dc", "01wb", ...
    LONGLONG totalBytes = 0;
    LONGLONG firstTime = 0, lastTime = 0, duration = 0;
    LONGLONG chunkCount = 0;
    // The strh body, as written.
    DWORD fccType = 0, fccHandler = 0, flags = 0;
    WORD priority = 0, language = 0;
    DWORD initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0, suggestedBufferSize = 0;
    DWORD quality = 0xFFFFFFFF, sampleSize = 0;
    LONG frame[4] = {};
    // The BITMAPINFOHEADER (biSize bytes) or WAVEFORMATEX (18 + cbSize bytes).
    std::vector<BYTE> format;

    struct Chunk {
        LONGLONG position;  // of the chunk header
        DWORD size;
        DWORD flags;        // 0x80000000: not a key frame
    };
    std::vector<Chunk> chunks;
    struct IndexRef {
        LONGLONG position;  // of an ix## chunk
        DWORD size;
        DWORD duration;
    };
    std::vector<IndexRef> indexes;

    const BITMAPINFOHEADER* BitmapHeader() const { return (const BITMAPINFOHEADER*)format.data(); }
    WAVEFORMATEX* WaveFormat() { return (WAVEFORMATEX*)format.data(); }
};

class ZAviMuxer {
public:
    static constexpr int kMaxStreams = 20;
    static constexpr LONGLONG kSegmentLimit = 0x40000000;
    static constexpr DWORD kGroupDistance = 0x3FFFFFFF;

    // opener: where the files come from (none: plain files).
    explicit ZAviMuxer(ZOutputFileOpener* opener = nullptr);
    ~ZAviMuxer();
    ZAviMuxer(const ZAviMuxer&) = delete;
    ZAviMuxer& operator=(const ZAviMuxer&) = delete;

    // format: a BITMAPINFOHEADER (video) or WAVEFORMATEX (audio), whole as it declares itself.
    // variable: audio whose chunks are one frame each (sample size 0).
    HRESULT AddStream(int kind, int streamId, const void* format, BOOL variable);
    HRESULT SetOptions(BOOL sideFile, BOOL mp3Only, BOOL vbr);
    // With a name: opens the files and writes the first header (E_INVALIDARG without a name,
    // E_FAIL when a file cannot be created). Without: rewrites the header of the open file.
    HRESULT WriteHeader(LPCWSTR name);
    // S_OK; 1 when no stream has that id; E_FAIL when the chunk did not reach the file, or the
    // file is full (its rewritten header would no longer fit before the movi list).
    HRESULT WriteChunk(const BYTE* data, LONG length, int streamId, REFERENCE_TIME time, DWORD flags);
    // Completes and closes the files; E_FAIL when they could not be completed.
    HRESULT Finish();

    // Test seams: the largest RIFF segment and the farthest a standard index reaches.
    void SetLimits(LONGLONG segmentLimit, DWORD groupDistance)
    {
        m_segmentLimit = segmentLimit;
        m_groupDistance = groupDistance;
    }

    int StreamCount() const { return (int)m_streams.size(); }
    const ZAviStream& Stream(int i) const { return *m_streams[i]; }
    int SegmentCount() const { return (int)m_segmentStarts.size(); }
    // The entries per standard index chunk for these chunk positions.
    static size_t IndexGroupSize(const std::vector<ZAviStream::Chunk>& chunks, DWORD distance);

private:
    struct LegacyEntry {
        DWORD chunkId, flags, offset, size;
    };

    ZAviStream* FindStream(int streamId);
    ZOutputFile* NewFile();
    bool WriteAt(LONGLONG position, const void* data, DWORD length);
    bool Put(const void* data, DWORD length);
    bool WriteLegacyIndex();
    bool WriteStandardIndexes();
    bool OpenSegment();
    // The header as it stands, to the JUNK chunk's start; its size with odml indexes of these
    // entry counts when counts is given.
    void BuildHeader(std::vector<BYTE>& out, bool odml);
    LONGLONG OdmlHeaderEnd(const std::vector<size_t>& indexCounts) const;
    void UpdateMainHeader();
    void UpdateStreamHeader(ZAviStream& s);
    HRESULT RewriteHeader();

    ZOutputFileOpener* m_opener;
    std::unique_ptr<ZOutputFile> m_file;
    ZMp3SideFile m_side;
    BOOL m_sideOption = FALSE, m_mp3Only = FALSE, m_vbr = FALSE;

    // avih
    DWORD m_microSecPerFrame = 0, m_avihFlags = 0, m_totalFrames = 0, m_width = 0, m_height = 0;
    std::vector<std::unique_ptr<ZAviStream>> m_streams;
    std::vector<LegacyEntry> m_legacy;
    std::vector<LONGLONG> m_segmentStarts;
    LONGLONG m_moviListPos = 0;    // of the first movi list's "LIST"
    LONGLONG m_moviDataStart = 0;  // just after its 'movi'
    LONGLONG m_legacyIndexPos = 0;
    LONGLONG m_end = 0;
    LONGLONG m_firstHeaderEnd = 0; // where the first header's JUNK chunk starts
    LONGLONG m_segmentLimit = kSegmentLimit;
    DWORD m_groupDistance = kGroupDistance;
    bool m_full = false;
    bool m_failed = false;
};
