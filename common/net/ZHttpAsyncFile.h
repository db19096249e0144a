#pragma once

#include "ZFileBase.h"

#include <wininet.h>

#include <string>

// An HTTP or HTTPS resource read like a file: every Seek asks for the resource again from that
// byte on with a Range header. Positions and the length are 32-bit (files up to 2 GiB). One
// thread at a time; each WinInet step blocks at most for the time-out given.
class ZHttpAsyncFile : public ZFileBase
{
public:
    ZHttpAsyncFile(DWORD timeoutMs, LPCWSTR userAgent);
    ~ZHttpAsyncFile() override;
    ZHttpAsyncFile(const ZHttpAsyncFile&) = delete;
    ZHttpAsyncFile& operator=(const ZHttpAsyncFile&) = delete;

    // 1 once the resource answered the first range request, whatever its status but a redirect
    // (never followed); 0 otherwise, and closed again.
    BOOL Open(LPCWSTR url) override;
    int Read(void* buffer, int count) override;
    // From byte 0 any answer but a redirect is read (an error page too); past it only a 206
    // answer, anything else gives -1 and leaves no request to read from.
    LONGLONG Seek(LONGLONG position) override;
    // Whether the server spoke HTTP/1.1 and gave a length.
    BOOL SupportsRange() override;
    LONGLONG GetPosition() override { return m_nPosition; }
    LONGLONG GetLength() override { return m_nContentLength; }
    void Close() override;

    // The content type's length; it is copied when it fits with its terminator, else out is "".
    int GetContentType(LPWSTR out, int capacity) const;

private:
    void CloseRequest();

    DWORD m_nTimeout;
    std::wstring m_strUserAgent;
    std::wstring m_strScheme;
    std::wstring m_strHostName;
    INTERNET_PORT m_nPort = 0;
    std::wstring m_strObjectName;
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnect = nullptr;
    HINTERNET m_hRequest = nullptr;
    int m_nPosition = -1;        // -1 before the first request
    int m_nContentLength = 0;    // 0 when the server sends none
    WCHAR m_szContentType[64] = {};
};
