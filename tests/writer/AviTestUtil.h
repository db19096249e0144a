// Reading back what the AVI muxer wrote: the RIFF tree with every chunk's place, and the formats
// the muxer's streams are made from.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

inline DWORD Fcc(const char* s)
{
    return (DWORD)(BYTE)s[0] | (DWORD)(BYTE)s[1] << 8 | (DWORD)(BYTE)s[2] << 16 | (DWORD)(BYTE)s[3] << 24;
}

inline DWORD U32At(const std::vector<BYTE>& f, size_t at)
{
    DWORD v = 0;
    memcpy(&v, f.data() + at, 4);
    return v;
}

inline ULONGLONG U64At(const std::vector<BYTE>& f, size_t at)
{
    ULONGLONG v = 0;
    memcpy(&v, f.data() + at, 8);
    return v;
}

inline std::vector<BYTE> ReadWholeFile(const std::wstring& path)
{
    std::vector<BYTE> out;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return out;
    fseek(f, 0, SEEK_END);
    out.resize((size_t)ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(out.data(), 1, out.size(), f) != out.size())
        out.clear();
    fclose(f);
    return out;
}

struct RiffChunk {
    std::string path;  // "RIFF:AVI /LIST:hdrl/avih"
    size_t offset;     // of the chunk's id
    DWORD size;
};

// Every chunk and list of the file in file order; false when a size runs past its parent.
inline bool WalkRiff(const std::vector<BYTE>& f, size_t begin, size_t end, const std::string& prefix,
                     std::vector<RiffChunk>& out)
{
    size_t at = begin;
    while (at + 8 <= end) {
        std::string id((const char*)f.data() + at, 4);
        const DWORD size = U32At(f, at + 4);
        if (at + 8 + size > end)
            return false;
        const bool list = id == "RIFF" || id == "LIST";
        std::string path = prefix + id;
        if (list)
            path += ":" + std::string((const char*)f.data() + at + 8, 4);
        out.push_back({path, at, size});
        if (list && !WalkRiff(f, at + 12, at + 8 + size, path + "/", out))
            return false;
        at += 8 + size + (size & 1);
    }
    return at == end;
}

inline const RiffChunk* FindChunk(const std::vector<RiffChunk>& chunks, const std::string& path, int nth = 0)
{
    for (const RiffChunk& c : chunks)
        if (c.path == path && nth-- == 0)
            return &c;
    return nullptr;
}

inline int CountChunks(const std::vector<RiffChunk>& chunks, const std::string& path)
{
    int n = 0;
    for (const RiffChunk& c : chunks)
        n += c.path == path;
    return n;
}

inline BITMAPINFOHEADER XvidHeader(LONG width, LONG height)
{
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = Fcc("XVID");
    bih.biSizeImage = (DWORD)(width * height * 3);
    return bih;
}

// The 30-byte MP3 format: average bytes per second from kbps (0: unknown, as with VBR).
inline MPEGLAYER3WAVEFORMAT Mp3Format(DWORD rate, WORD channels, DWORD kbps)
{
    MPEGLAYER3WAVEFORMAT mp3 = {};
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = channels;
    mp3.wfx.nSamplesPerSec = rate;
    mp3.wfx.nAvgBytesPerSec = kbps * 125;
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    mp3.nBlockSize = 1;
    mp3.nFramesPerBlock = 1;
    return mp3;
}
