#pragma once

#include <winsock2.h>
#include <windows.h>

#include "framework.h"
#include "IniFile.h"
#include "TcpSocket.h"

// Blocking HTTP/1.1 client for uploads over a CTcpSocket: it writes the request head itself and
// lets its owner stream a body of any length, either as a plain POST body or as one
// multipart/form-data file field. Every request says "Connection: close"; one object serves one
// request at a time and is reset between requests. Narrow texts are in the thread's ANSI code page.
class CHttpClient
{
public:
    static const char* const BOUNDARY;
    static const char* const DEFAULT_USER_AGENT;
    static const char* const DEFAULT_CONTENT_TYPE;
    enum { HEADER_LINE_MAX = 1023, HOST_MAX = 1023, PATH_MAX_CHARS = 2047 };
    enum { DEFAULT_RESPONSE_DEADLINE_MS = 30000 };

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    void SetUserAgent(const wchar_t* pszUserAgent);
    // Sent as given after the fixed headers, followed by "\r\n".
    void SetExtraHeaders(const char* pszHeaders);
    void SetConnectTimeout(int nMilliseconds) { m_nConnectTimeout = nMilliseconds; }
    // The longest silence while the response head comes.
    void SetResponseWait(int nMilliseconds) { m_nResponseWait = nMilliseconds; }
    // The longest the whole response head may take, however steadily its bytes come.
    void SetResponseDeadline(int nMilliseconds) { m_nResponseDeadline = nMilliseconds; }
    // A manual-reset event (or none): once it is set, SendAll and the wait for the response give
    // up within a wait step, so that an owner can end a request whatever the peer does.
    void SetCancelEvent(HANDLE hCancel) { m_hCancel = hCancel; }

    // A negative content length sends no Content-Length header.
    bool BeginPost(const char* pszUrl, const char* pszContentType, int nContentLength);
    bool BeginFileUpload(const char* pszUrl, int nDataSize, const char* pszFieldName,
                         const char* pszFileName);
    // Bytes sent, 0 when the socket takes nothing now, -1 when not posting or without a socket.
    int Send(const void* pData, int nBytes);
    // nBytes, or -1 on failure, on the cancel event, or after nTimeoutMs without progress. The
    // bytes go in pieces, each once the socket has room: no piece waits inside the socket layer.
    int SendAll(const void* pData, int nBytes, DWORD nTimeoutMs);
    bool QueueSend(const void* pData, int nBytes);
    bool Pump();
    bool EndFileUpload();
    // True for a 2xx status; the status and the header lines are kept until the next reset. The
    // head must come within the response deadline; the wait also ends once 20 KB have come, and
    // only what came by then is read: a head that has not ended there fails.
    bool ReadResponseHeaders();
    void Reset();
    void Close() { Reset(); }

    int GetStatus() const { return m_nStatus; }
    CTcpSocket* GetSocket() const { return m_pSocket; }
    INT_PTR GetResponseHeaderCount() const { return m_responseHeaders.GetSize(); }
    const CNameValue& GetResponseHeader(INT_PTR nIndex) const { return m_responseHeaders[nIndex]; }
    // The value of the first response header of that name (compared without case).
    bool FindResponseHeader(const wchar_t* pszName, CString& strValue) const;

private:
    bool Begin(const char* pszUrl, const char* pszContentType, int nContentLength);
    bool SendHead();
    bool QueueText(const char* pszText);
    bool ReadLine(CStringA& strLine);
    bool Cancelled() const;

    CTcpSocket* m_pSocket;
    CStringA m_strUrl;
    CStringA m_strUserAgent;
    CStringA m_strExtraHeaders;
    bool m_bHasUserAgent;
    bool m_bHasExtraHeaders;
    bool m_bPosting;
    CStringA m_strContentType;
    bool m_bHasContentType;
    int m_nContentLength;
    int m_nConnectTimeout;
    int m_nResponseWait;
    int m_nResponseDeadline;
    int m_nStatus;
    HANDLE m_hCancel;
    CArray<CNameValue> m_responseHeaders;
};
