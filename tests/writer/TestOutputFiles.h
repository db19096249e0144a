// Output files for the muxers' tests: a sparse one, in which all-zero payloads are skipped by a
// seek, so that a file of several gigabytes costs no disk; and one that fails like a full disk.
#pragma once

#include <string.h>

#include "ZOutputFile.h"

class SparseOutputFile : public ZOutputFile {
public:
    ~SparseOutputFile() override { Close(); }
    bool Write(const void* data, DWORD length) override
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        if (length >= kHole && p[0] == 0 && memcmp(p, p + 1, length - 1) == 0) {
            if (!Seek(m_position + length))
                return false;
        } else if (!ZOutputFile::Write(data, length)) {
            return false;
        }
        if (m_position > m_furthest)
            m_furthest = m_position;
        return true;
    }
    bool Close() override
    {
        // A skipped payload at the end still counts to the file's length.
        const bool ok = !IsOpen() || (Seek(m_furthest) && SetEndOfFile(m_file));
        return ZOutputFile::Close() && ok;
    }

private:
    static constexpr DWORD kHole = 4096;
    LONGLONG m_furthest = 0;
};

// Takes the first `room` bytes written (wherever they go), then refuses every write.
class FullDiskFile : public ZOutputFile {
public:
    explicit FullDiskFile(LONGLONG room) : m_room(room) {}
    bool Write(const void* data, DWORD length) override
    {
        if (m_written + length > m_room)
            return false;
        m_written += length;
        return ZOutputFile::Write(data, length);
    }

private:
    LONGLONG m_room;
    LONGLONG m_written = 0;
};

template <class File> class TestFileOpener : public ZOutputFileOpener {
public:
    ZOutputFile* NewFile() override { return new File; }
};

class FullDiskOpener : public ZOutputFileOpener {
public:
    explicit FullDiskOpener(LONGLONG room) : m_room(room) {}
    ZOutputFile* NewFile() override { return new FullDiskFile(m_room); }

private:
    LONGLONG m_room;
};
