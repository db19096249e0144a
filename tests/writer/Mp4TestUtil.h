// Reading back what the MP4 box writer wrote: every box with its place, and big-endian values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "AviTestUtil.h"

inline DWORD Be16(const std::vector<BYTE>& f, size_t at)
{
    return (DWORD)f[at] << 8 | f[at + 1];
}

inline DWORD Be32(const std::vector<BYTE>& f, size_t at)
{
    return Be16(f, at) << 16 | Be16(f, at + 2);
}

inline ULONGLONG Be64(const std::vector<BYTE>& f, size_t at)
{
    return (ULONGLONG)Be32(f, at) << 32 | Be32(f, at + 4);
}

struct Mp4Atom {
    std::string path;  // "moov/trak/mdia/minf/stbl/stsd/avc1/avcC"
    size_t offset;     // of the box's size field
    ULONGLONG size;
    size_t header;     // 8, or 16 with a 64-bit size
    size_t Payload() const { return offset + header; }
};

// Where the children of a box start within its payload, or -1 for a box without children.
inline int Mp4ChildrenAt(const std::string& type, const std::vector<BYTE>& f, size_t payload)
{
    for (const char* container : {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl", "udta"})
        if (type == container)
            return 0;
    if (type == "stsd" || type == "dref")
        return 8;
    if (type == "uuid")  // the profile box has a version, flags and a count before its boxes
        return memcmp(f.data() + payload, "PROF", 4) == 0 ? 24 : 16;
    if (type == "avc1" || type == "mp4v" || type == "XVID" || type == "H264")
        return 78;
    if (type == "mp4a" || type == ".mp3")
        return Be16(f, payload + 8) == 1 ? 44 : 28;
    return -1;
}

// Every box in file order; false when a size runs past its parent.
inline bool WalkMp4(const std::vector<BYTE>& f, size_t begin, size_t end, const std::string& prefix,
                    std::vector<Mp4Atom>& out)
{
    size_t at = begin;
    while (at + 8 <= end) {
        ULONGLONG size = Be32(f, at);
        size_t header = 8;
        if (size == 1) {
            if (at + 16 > end)
                return false;
            size = Be64(f, at + 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end)
            return false;
        const std::string type((const char*)f.data() + at + 4, 4);
        out.push_back({prefix + type, at, size, header});
        const int children = Mp4ChildrenAt(type, f, at + header);
        if (children >= 0 && !WalkMp4(f, at + header + children, at + (size_t)size, prefix + type + "/", out))
            return false;
        at += (size_t)size;
    }
    return at == end;
}

inline const Mp4Atom* FindAtom(const std::vector<Mp4Atom>& atoms, const std::string& path, int nth = 0)
{
    for (const Mp4Atom& a : atoms)
        if (a.path == path && nth-- == 0)
            return &a;
    return nullptr;
}

// The top-level boxes' types, in order.
inline std::vector<std::string> TopLevel(const std::vector<Mp4Atom>& atoms)
{
    std::vector<std::string> types;
    for (const Mp4Atom& a : atoms)
        if (a.path.find('/') == std::string::npos)
            types.push_back(a.path);
    return types;
}

// A 40-byte bitmap header with the codec's private data after it.
inline std::vector<BYTE> Mp4VideoFormat(const char* fourcc, LONG width, LONG height, const std::vector<BYTE>& extra = {})
{
    std::vector<BYTE> f(sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER* bih = (BITMAPINFOHEADER*)f.data();
    bih->biSize = (DWORD)(sizeof(BITMAPINFOHEADER) + extra.size());
    bih->biWidth = width;
    bih->biHeight = height;
    bih->biPlanes = 1;
    bih->biBitCount = 24;
    bih->biCompression = Fcc(fourcc);
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

inline std::vector<BYTE> Mp4AudioFormat(WORD tag, DWORD rate, WORD channels, const std::vector<BYTE>& extra = {})
{
    std::vector<BYTE> f(sizeof(WAVEFORMATEX));
    WAVEFORMATEX* wf = (WAVEFORMATEX*)f.data();
    wf->wFormatTag = tag;
    wf->nChannels = channels;
    wf->nSamplesPerSec = rate;
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = 1;
    wf->cbSize = (WORD)extra.size();
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}
