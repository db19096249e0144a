#pragma once

#include <windows.h>

#include <string>

// A local file as the media probes read it: shared with readers and writers (a recording may
// still grow), positions 64-bit. Reads count only when they return everything asked for.
class CMediaProbeFile
{
public:
    explicit CMediaProbeFile(LPCWSTR pszPath);
    ~CMediaProbeFile();
    CMediaProbeFile(const CMediaProbeFile&) = delete;
    CMediaProbeFile& operator=(const CMediaProbeFile&) = delete;

    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_hFile; }
    LONGLONG Size() const;
    // Up to `count` bytes from the start; fewer only when the file is shorter.
    std::string Head(DWORD count) const;

private:
    HANDLE m_hFile;
};

namespace mediakind {

// Reads exactly `count` bytes at `position`; false on a short read or a failure.
bool ReadAt(HANDLE hFile, LONGLONG position, void* buffer, DWORD count);
LONGLONG FileSize(HANDLE hFile);
// Whether the 16 bytes are the GUID of an ASF header or data object.
bool IsAsfObjectStart(const BYTE* bytes);

}  // namespace mediakind
