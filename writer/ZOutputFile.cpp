/*
 * Wraps one Win32 file handle together with a running byte position. Create opens the file, Write
 * and Seek keep the position in step with the handle, and Close releases it, so the position can
 * be used later to patch headers.
 */
#include "ZOutputFile.h"

ZOutputFile::~ZOutputFile()
{
    Close();
}

HRESULT ZOutputFile::Create(LPCWSTR name)
{
    Close();
    if (!name || !*name)
        return E_FAIL;
    m_file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    m_position = 0;
    return IsOpen() ? S_OK : E_FAIL;
}

bool ZOutputFile::Write(const void* data, DWORD length)
{
    if (!IsOpen())
        return false;
    DWORD done = 0;
    const bool ok = WriteFile(m_file, data, length, &done, nullptr) && done == length;
    // Only the bytes that actually went out are counted, even on a short write, so Position still
    // matches what the file holds.
    m_position += done;
    return ok;
}

bool ZOutputFile::Seek(LONGLONG position)
{
    if (!IsOpen() || position < 0)
        return false;
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN))
        return false;
    m_position = position;
    return true;
}

bool ZOutputFile::Close()
{
    if (!IsOpen())
        return true;
    const bool ok = CloseHandle(m_file) != FALSE;
    m_file = INVALID_HANDLE_VALUE;
    return ok;
}
