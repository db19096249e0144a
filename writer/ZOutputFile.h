// The file every muxer writes into: created anew with write access while others may read it,
// written front to back, with seeks only to patch sizes and headers. Every failure is reported, so
// that a full or removed drive ends a recording with an error instead of a silently broken file.
#pragma once

#include <windows.h>

class ZOutputFile {
public:
    ZOutputFile() = default;
    virtual ~ZOutputFile();
    ZOutputFile(const ZOutputFile&) = delete;
    ZOutputFile& operator=(const ZOutputFile&) = delete;

    // An open file is closed first. E_FAIL when the file cannot be created.
    HRESULT Create(LPCWSTR name);
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // False when not every byte reached the file.
    virtual bool Write(const void* data, DWORD length);
    bool Seek(LONGLONG position);
    LONGLONG Position() const { return m_position; }
    // False when the file could not be completed; a file that is not open closes without fault.
    virtual bool Close();

protected:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    LONGLONG m_position = 0;
};

// Where a muxer gets its files: tests hand in one that makes another kind.
class ZOutputFileOpener {
public:
    virtual ~ZOutputFileOpener() {}
    virtual ZOutputFile* NewFile() = 0;
};
