/*
 * Opens local files for the media probes with read and write sharing, so a file another process is
 * still writing can be probed, and reads them by 64-bit position. Each read seeks before reading,
 * so calls may come in any order on the one handle.
 */
#include "MediaProbeFile.h"

namespace mediakind {

bool ReadAt(HANDLE hFile, LONGLONG position, void* buffer, DWORD count)
{
    LARGE_INTEGER at;
    at.QuadPart = position;
    DWORD read = 0;
    // A negative position, such as one from a damaged size, fails before any seek.
    return position >= 0 && SetFilePointerEx(hFile, at, nullptr, FILE_BEGIN) &&
           ReadFile(hFile, buffer, count, &read, nullptr) && read == count;
}

LONGLONG FileSize(HANDLE hFile)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(hFile, &size) ? size.QuadPart : -1;
}

}  // namespace mediakind

CMediaProbeFile::CMediaProbeFile(LPCWSTR pszPath)
    : m_hFile(CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
}

CMediaProbeFile::~CMediaProbeFile()
{
    if (IsOpen())
        CloseHandle(m_hFile);
}

LONGLONG CMediaProbeFile::Size() const
{
    return IsOpen() ? mediakind::FileSize(m_hFile) : -1;
}

std::string CMediaProbeFile::Head(DWORD count) const
{
    std::string head;
    if (!IsOpen())
        return head;
    head.resize(count);
    LARGE_INTEGER start = {};
    DWORD read = 0;
    if (!SetFilePointerEx(m_hFile, start, nullptr, FILE_BEGIN) ||
        !ReadFile(m_hFile, &head[0], count, &read, nullptr))
        read = 0;
    head.resize(read);
    return head;
}
