// The MP3 file beside an AVI or FLV recording: the audio stream's frames as they come. When the
// rate varies it starts with a Xing frame, completed when the file is finished, so that players
// know the stream's length and can seek in it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ZOutputFile.h"

// What an MPEG audio Layer III frame header says.
struct ZMp3Header {
    int version;          // 1: MPEG-1, 2: MPEG-2, 3: MPEG-2.5
    int sampleRate;
    int bitRate;          // kbps
    int samplesPerFrame;  // 1152 or 576
    bool mono;
    int length;           // bytes of the frame, padding included
};

// False when the four bytes are not a Layer III header.
bool ParseMp3Header(const BYTE* b, ZMp3Header* header);

class ZMp3SideFile {
public:
    // Where the Xing tag's fields lie in the frame the side file starts with.
    static constexpr int kXingFlags = 4, kXingFrames = 8, kXingBytes = 12, kXingToc = 16,
                         kXingQuality = 116, kXingTagSize = 120;

    ZMp3SideFile() = default;
    // The output's drive, folder and base name with ".mp3".
    static std::wstring NameFor(LPCWSTR outputName);
    // A silent frame that holds the Xing tag, in the stream's own version, rate and mode: a
    // reader takes it as a frame of this stream and finds the tag where that header puts it.
    // Empty when the header is not a Layer III one. *tagOffset: where "Xing" starts.
    static std::vector<BYTE> XingFrame(const BYTE* firstHeader, size_t* tagOffset);

    // file: the file to create it as (owned). E_FAIL when it cannot be created.
    HRESULT Create(LPCWSTR outputName, ZOutputFile* file, BOOL vbr);
    bool IsOpen() const { return m_file && m_file->IsOpen(); }
    // One frame: false when it did not reach the file.
    bool WriteFrame(const BYTE* data, LONG length);
    // Completes the Xing tag and closes the file; false when that failed.
    bool Finish();
    LONG Frames() const { return m_frames; }

private:
    std::unique_ptr<ZOutputFile> m_file;
    BOOL m_vbr = FALSE;
    LONG m_frames = 0;
    LONGLONG m_tagPosition = -1;  // of "Xing", when a tag was written
};
