#include "ZHttpAsyncFile.h"

#include <climits>
#include <cstdio>
#include <cwchar>

namespace
{

const size_t kMaxUrlLength = 2048;
// No redirect is followed: its target was judged by no one (a redirect fails the request, below).
const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;

// Only spaces: the rest of a caller's URL may be escaped already, and escaping it again would
// turn each '%' into "%25".
std::wstring EscapeSpaces(LPCWSTR szUrl)
{
    std::wstring strEscaped;
    for (const WCHAR* p = szUrl; *p; ++p)
    {
        if (*p == L' ')
            strEscaped += L"%20";
        else
            strEscaped += *p;
    }
    return strEscaped;
}

}  // namespace

ZHttpAsyncFile::ZHttpAsyncFile(DWORD timeoutMs, LPCWSTR userAgent)
    : m_nTimeout(timeoutMs), m_strUserAgent(userAgent ? userAgent : L"")
{
}

ZHttpAsyncFile::~ZHttpAsyncFile()
{
    Close();
}

BOOL ZHttpAsyncFile::Open(LPCWSTR url)
{
    Close();
    if (!url || !*url)
        return FALSE;
    std::wstring strUrl = EscapeSpaces(url);
    if (strUrl.size() >= kMaxUrlLength)
        return FALSE;

    WCHAR szScheme[32], szHost[INTERNET_MAX_HOST_NAME_LENGTH], szPath[kMaxUrlLength],
        szExtra[kMaxUrlLength];
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = szScheme;
    parts.dwSchemeLength = ARRAYSIZE(szScheme);
    parts.lpszHostName = szHost;
    parts.dwHostNameLength = ARRAYSIZE(szHost);
    parts.lpszUrlPath = szPath;
    parts.dwUrlPathLength = ARRAYSIZE(szPath);
    parts.lpszExtraInfo = szExtra;
    parts.dwExtraInfoLength = ARRAYSIZE(szExtra);
    if (!InternetCrackUrlW(strUrl.c_str(), 0, 0, &parts))
        return FALSE;
    m_strScheme = szScheme;
    m_strHostName = szHost;
    m_strObjectName = szPath[0] ? std::wstring(szPath) + szExtra : std::wstring();
    if (parts.nPort)
        m_nPort = parts.nPort;
    else
        m_nPort = _wcsicmp(szScheme, L"https") == 0 ? INTERNET_DEFAULT_HTTPS_PORT
                                                    : INTERNET_DEFAULT_HTTP_PORT;

    m_hInternet = InternetOpenW(m_strUserAgent.empty() ? nullptr : m_strUserAgent.c_str(),
                                INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!m_hInternet)
        return FALSE;
    for (DWORD nOption : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                          INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                          INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        InternetSetOptionW(m_hInternet, nOption, &m_nTimeout, sizeof(m_nTimeout));
    m_hConnect = InternetConnectW(m_hInternet, m_strHostName.c_str(), m_nPort, nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, 0);
    if (!m_hConnect || Seek(0) != 0)
    {
        Close();
        return FALSE;
    }

    DWORD nLength = 0;
    DWORD nSize = sizeof(nLength);
    if (HttpQueryInfoW(m_hRequest, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &nLength,
                       &nSize, nullptr))
        m_nContentLength = (int)nLength;
    nSize = sizeof(m_szContentType);
    if (!HttpQueryInfoW(m_hRequest, HTTP_QUERY_CONTENT_TYPE, m_szContentType, &nSize, nullptr))
        m_szContentType[0] = 0;
    return TRUE;
}

LONGLONG ZHttpAsyncFile::Seek(LONGLONG position)
{
    // The Range header carries a signed 32-bit number: refuse what it cannot say rather than
    // read from a wrapped-around position.
    if (position < 0 || position > INT_MAX)
        return -1;
    if (m_hRequest && position == m_nPosition)
        return position;
    if (!m_hConnect)
        return -1;
    CloseRequest();

    WCHAR szRange[40];
    swprintf(szRange, ARRAYSIZE(szRange), L"Range: bytes=%d-", (int)position);
    DWORD nFlags = kRequestFlags;
    if (_wcsicmp(m_strScheme.c_str(), L"https") == 0)
        nFlags |= INTERNET_FLAG_SECURE;
    m_hRequest = HttpOpenRequestW(m_hConnect, L"GET", m_strObjectName.c_str(), L"HTTP/1.1", nullptr,
                                  nullptr, nFlags, 0);
    if (!m_hRequest)
        return -1;
    HttpAddRequestHeadersW(m_hRequest, szRange, (DWORD)-1, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    DWORD nStatus = 0;
    DWORD nSize = sizeof(nStatus);
    // From byte 0 any answer is the content: an error page is read as what the URL gives, and
    // the media-kind detection judges it by its bytes and its type. Further on, only a part
    // that starts where asked is: a 416 past the end, an error page or the whole resource from
    // a server that ignored Range would be read as bytes of the wrong place. A redirect is no
    // answer of the resource's at all: the request fails.
    if (!HttpSendRequestW(m_hRequest, nullptr, 0, nullptr, 0) ||
        !HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &nStatus, &nSize,
                        nullptr) ||
        (nStatus >= 300 && nStatus < 400) || (position > 0 && nStatus != HTTP_STATUS_PARTIAL_CONTENT))
    {
        CloseRequest();
        return -1;
    }
    m_nPosition = (int)position;
    return position;
}

int ZHttpAsyncFile::Read(void* buffer, int count)
{
    if (!m_hRequest || !buffer || count <= 0)
        return 0;
    // At the known end there is nothing to ask for: a request there only earns a 416.
    if (m_nContentLength > 0 && m_nPosition >= m_nContentLength)
        return 0;
    // Positions are what a Range header can say; a resource of unknown length ends there.
    if (count > INT_MAX - m_nPosition)
        count = INT_MAX - m_nPosition;
    if (count == 0)
        return 0;
    DWORD nRead = 0;
    if (!InternetReadFile(m_hRequest, buffer, (DWORD)count, &nRead))
        return 0;
    if ((int)nRead < count && m_nContentLength > 0 &&
        (long long)m_nPosition + nRead < m_nContentLength)
    {
        // The answer ended before the resource did (a dropped connection): ask again from the
        // same position and read the same span once more.
        int nAt = m_nPosition;
        CloseRequest();
        nRead = 0;
        if (Seek(nAt) != nAt || !InternetReadFile(m_hRequest, buffer, (DWORD)count, &nRead))
            return 0;
    }
    m_nPosition += (int)nRead;
    return (int)nRead;
}

BOOL ZHttpAsyncFile::SupportsRange()
{
    if (!m_hRequest)
        return FALSE;
    WCHAR szVersion[32] = {};
    DWORD nSize = sizeof(szVersion);
    if (!HttpQueryInfoW(m_hRequest, HTTP_QUERY_VERSION, szVersion, &nSize, nullptr))
        return FALSE;
    return wcscmp(szVersion, L"HTTP/1.1") == 0 && m_nContentLength != 0;
}

int ZHttpAsyncFile::GetContentType(LPWSTR out, int capacity) const
{
    int nLength = (int)wcslen(m_szContentType);
    if (out && capacity > 0)
    {
        if (nLength < capacity)
            wcscpy(out, m_szContentType);
        else
            out[0] = 0;
    }
    return nLength;
}

void ZHttpAsyncFile::CloseRequest()
{
    if (m_hRequest)
    {
        InternetCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
}

void ZHttpAsyncFile::Close()
{
    CloseRequest();
    if (m_hConnect)
    {
        InternetCloseHandle(m_hConnect);
        m_hConnect = nullptr;
    }
    if (m_hInternet)
    {
        InternetCloseHandle(m_hInternet);
        m_hInternet = nullptr;
    }
    m_nPosition = -1;
    m_nContentLength = 0;
    m_szContentType[0] = 0;
}
