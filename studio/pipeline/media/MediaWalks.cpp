// The AVI and ASF walks. Both read sizes that the file claims, so both move strictly forward and
// stop at the end of the file: a hostile or damaged size can end a walk early, never loop it.
#include "MediaKind.h"

#include "MediaProbeFile.h"

#include "Win32Util.h"

#include <cstring>

namespace {

using mediakind::ReadAt;

bool Is(const BYTE* bytes, const char* tag)
{
    return memcmp(bytes, tag, 4) == 0;
}

DWORD Le32(const BYTE* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((DWORD)bytes[3] << 24);
}

ULONGLONG Le64(const BYTE* bytes)
{
    return Le32(bytes) | ((ULONGLONG)Le32(bytes + 4) << 32);
}

// The chunks of one RIFF's body, [from, end): an index found there decides; otherwise the walk
// ends where the next header no longer fits in the RIFF or cannot be read.
EMediaKind WalkRiffChunks(HANDLE hFile, LONGLONG from, LONGLONG end, LONGLONG fileSize)
{
    for (LONGLONG at = from; at + 8 <= end;)
    {
        BYTE header[8];
        if (!ReadAt(hFile, at, header, sizeof(header)))
            break;
        const DWORD size = Le32(header + 4);
        if (Is(header, "idx1"))
            return fileSize - (at + 8) < (LONGLONG)size ? MEDIAKIND_AVI_INCOMPLETE : MEDIAKIND_AVI;
        BYTE list[8];
        // An OpenDML file's standard index stands at the head of its movie list.
        if (Is(header, "LIST") && ReadAt(hFile, at + 8, list, sizeof(list)) && Is(list, "movi") &&
            Is(list + 4, "ix00"))
            return MEDIAKIND_AVI;
        at += 8 + (LONGLONG)size + (size & 1);
    }
    return MEDIAKIND_UNKNOWN;
}

const BYTE kAsfIndexGuids[4][16] = {
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x3C},
};

bool IsAsfIndex(const BYTE* guid)
{
    for (const BYTE* index : kAsfIndexGuids)
        if (memcmp(guid, index, 16) == 0)
            return true;
    return false;
}

}  // namespace

namespace mediakind {

const BYTE kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const BYTE kAsfDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool IsAsfObjectStart(const BYTE* bytes)
{
    return memcmp(bytes, kAsfHeaderGuid, 16) == 0 || memcmp(bytes, kAsfDataGuid, 16) == 0;
}

EMediaKind WalkAvi(HANDLE hFile)
{
    BYTE riff[12];
    if (!ReadAt(hFile, 0, riff, sizeof(riff)) || !Is(riff, "RIFF") || !Is(riff + 8, "AVI "))
        return MEDIAKIND_UNKNOWN;
    const LONGLONG fileSize = FileSize(hFile);
    LONGLONG at = 8 + (LONGLONG)Le32(riff + 4);
    EMediaKind kind = WalkRiffChunks(hFile, 12, at, fileSize);
    // After the first RIFF: the old-style index, or OpenDML's extension RIFFs one after another.
    while (kind == MEDIAKIND_UNKNOWN)
    {
        BYTE header[12];
        if (!ReadAt(hFile, at, header, 8))
            return MEDIAKIND_AVI_INCOMPLETE;
        const LONGLONG next = at + 8 + (LONGLONG)Le32(header + 4);
        if (Is(header, "idx1"))
            return next > fileSize ? MEDIAKIND_AVI_INCOMPLETE : MEDIAKIND_AVI;
        if (!Is(header, "RIFF") || !ReadAt(hFile, at, header, 12) || !Is(header + 8, "AVIX") ||
            next > fileSize)
            return MEDIAKIND_AVI_INCOMPLETE;
        if (next == fileSize)
            return MEDIAKIND_AVI;
        kind = WalkRiffChunks(hFile, at + 12, next, fileSize);
        at = next;
    }
    return kind;
}

EMediaKind WalkAsf(HANDLE hFile, LPCWSTR pszPath)
{
    const LONGLONG fileSize = FileSize(hFile);
    EMediaKind kind = MEDIAKIND_UNKNOWN;
    for (LONGLONG at = 0; at < fileSize;)
    {
        BYTE object[24];
        if (!ReadAt(hFile, at, object, sizeof(object)))
            break;
        const ULONGLONG size = Le64(object + 16);
        // No object is smaller than its own header.
        if (size < sizeof(object))
            break;
        const bool within = size <= (ULONGLONG)(fileSize - at);
        if (IsAsfObjectStart(object))
        {
            if (kind == MEDIAKIND_UNKNOWN)
                kind = MEDIAKIND_ASF_INCOMPLETE;
        }
        else if (IsAsfIndex(object))
        {
            if (within)
            {
                // Recorded television keeps its own source.
                kind = GetFileExtension(pszPath) == L".dvr-ms" ? MEDIAKIND_UNKNOWN : MEDIAKIND_ASF;
                break;
            }
        }
        else
        {
            break;
        }
        if (!within)
            break;
        at += (LONGLONG)size;
    }
    if (kind == MEDIAKIND_ASF_INCOMPLETE && FileExists(pszPath))
    {
        // A file still being written cannot be opened by a reader that allows no writer.
        HANDLE hAgain = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        if (hAgain != INVALID_HANDLE_VALUE)
            CloseHandle(hAgain);
        else if (GetLastError() == ERROR_SHARING_VIOLATION)
            kind = MEDIAKIND_ASF_WRITING;
    }
    return kind;
}

}  // namespace mediakind
