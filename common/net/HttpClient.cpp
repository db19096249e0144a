#include "HttpClient.h"

#include <string.h>

const char* const CHttpClient::BOUNDARY = "AaBbCc-HttpClient-Boundary";
const char* const CHttpClient::DEFAULT_USER_AGENT = "HttpClient/1.0";
const char* const CHttpClient::DEFAULT_CONTENT_TYPE = "application/x-www-form-urlencoded";

namespace {

const int HEADER_SCAN = 10240;      // a header end is looked for within this many bytes
const int HEADER_GIVE_UP = 20480;   // more than this without one ends the wait as well
const int RESPONSE_STEP_MS = 100;
const DWORD SEND_WAIT_STEP_MS = 100;  // longest single wait for room in the socket
// The most SendAll hands the socket at once. Wine takes a whole send on a non-blocking socket
// and queues what the kernel did not, so a large one would count as progress the peer never made.
const int SEND_PIECE = 16 * 1024;

// Texts that go into the request head come from outside (a URL the session server names, a
// cast id in a cookie): a control character could end a line early and add lines of its own.
bool IsHeadText(const char* p, int n)
{
    for (int i = 0; i < n; i++)
    {
        unsigned char c = (unsigned char)p[i];
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The extra headers are one header line. A line break a caller ends it with stands for the one
// the head adds anyway: sent as well, it would end the head early.
bool ExtraHeaderLine(const CStringA& strText, CStringA& strLine)
{
    int n = strText.GetLength();
    if (n > 0 && strText[n - 1] == '\n')
    {
        n--;
        if (n > 0 && strText[n - 1] == '\r')
            n--;
    }
    if (!IsHeadText(strText, n))
        return false;
    strLine = strText.Left(n);
    return true;
}

bool HoldsHeaderEnd(const char* p, int n)
{
    for (int i = 0; i + 1 < n; i++)
    {
        if (p[i] == '\n' && p[i + 1] == '\n')
            return true;
        if (i + 3 < n && p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n')
            return true;
    }
    return false;
}

} // namespace

CHttpClient::CHttpClient()
    : m_pSocket(NULL), m_bHasUserAgent(false), m_bHasExtraHeaders(false), m_bPosting(false),
      m_bHasContentType(false), m_nContentLength(-1), m_nConnectTimeout(5000),
      m_nResponseWait(4000), m_nResponseDeadline(DEFAULT_RESPONSE_DEADLINE_MS), m_nStatus(0),
      m_hCancel(NULL)
{
}

CHttpClient::~CHttpClient()
{
    Reset();
}

void CHttpClient::SetUserAgent(const wchar_t* pszUserAgent)
{
    m_strUserAgent.Empty();
    m_bHasUserAgent = false;
    if (!pszUserAgent)
        return;
    int nBytes = WideCharToMultiByte(CP_THREAD_ACP, 0, pszUserAgent, -1, NULL, 0, NULL, NULL);
    if (nBytes <= 0)
        return;
    char* psz = m_strUserAgent.GetBufferSetLength(nBytes);
    if (WideCharToMultiByte(CP_THREAD_ACP, 0, pszUserAgent, -1, psz, nBytes, NULL, NULL) <= 0)
    {
        m_strUserAgent.ReleaseBufferSetLength(0);
        return;
    }
    m_strUserAgent.ReleaseBuffer();
    m_bHasUserAgent = true;
}

void CHttpClient::SetExtraHeaders(const char* pszHeaders)
{
    m_bHasExtraHeaders = pszHeaders != NULL;
    m_strExtraHeaders = pszHeaders ? pszHeaders : "";
}

void CHttpClient::Reset()
{
    delete m_pSocket;   // closes it
    m_pSocket = NULL;
    m_strUrl.Empty();
    m_nStatus = 0;
    m_responseHeaders.RemoveAll();
}

bool CHttpClient::QueueText(const char* pszText)
{
    int nLength = (int)strlen(pszText);
    return m_pSocket && m_pSocket->Write(pszText, nLength) == nLength;
}

bool CHttpClient::SendHead()
{
    // The host connected to must be the host the caller's allow-list saw: a URL whose host part
    // ends at '?' or '#', or carries an '@', reads as another host to another URL reader.
    if (!HasPlainHttpAuthority(m_strUrl))
        return false;
    char* pszHost = NULL;
    char* pszPath = NULL;
    int nPort = 80;
    SplitHttpUrl(m_strUrl, NULL, NULL, &pszHost, &nPort, &pszPath);
    CStringA strHost(pszHost ? pszHost : "");
    CStringA strPath(pszPath ? pszPath : "");
    delete[] pszHost;
    delete[] pszPath;
    if (strHost.GetLength() > HOST_MAX)
        strHost = strHost.Left(HOST_MAX);
    if (strPath.GetLength() > PATH_MAX_CHARS)
        strPath = strPath.Left(PATH_MAX_CHARS);

    // Everything is checked before the connection: a refused request sends nothing at all.
    CStringA strExtraLine;
    if (nPort < 1 || nPort > 65535 || strHost.IsEmpty() ||
        !IsHeadText(strHost, strHost.GetLength()) || !IsHeadText(strPath, strPath.GetLength()) ||
        !IsHeadText(m_strUserAgent, m_strUserAgent.GetLength()) ||
        !IsHeadText(m_strContentType, m_strContentType.GetLength()) ||
        !ExtraHeaderLine(m_strExtraHeaders, strExtraLine))
        return false;

    if (!m_pSocket)
    {
        m_pSocket = new CTcpSocket;
        if (!m_pSocket->Create(nPort) ||
            m_pSocket->Connect(strHost, nPort, true, true, m_nConnectTimeout) != 1)
        {
            delete m_pSocket;
            m_pSocket = NULL;
            return false;
        }
    }

    CStringA strHead;
    strHead.Format("%s /%s %s\r\n", m_bPosting ? "POST" : "GET", strPath.GetString(), "HTTP/1.1");
    strHead.AppendFormat("User-Agent: %s\r\n",
                         m_bHasUserAgent ? m_strUserAgent.GetString() : DEFAULT_USER_AGENT);
    strHead += "Connection: close\r\n";
    strHead.AppendFormat("Host: %s\r\n", strHost.GetString());
    strHead += "Cache-Control: no-cache\r\n";
    if (m_bPosting)
    {
        strHead.AppendFormat("Content-Type: %s\r\n",
                             m_bHasContentType ? m_strContentType.GetString() : DEFAULT_CONTENT_TYPE);
        if (m_nContentLength >= 0)
            strHead.AppendFormat("Content-Length: %d\r\n", m_nContentLength);
    }
    if (m_bHasExtraHeaders && !strExtraLine.IsEmpty())
    {
        strHead += strExtraLine;
        strHead += "\r\n";
    }
    return QueueText(strHead);
}

bool CHttpClient::Begin(const char* pszUrl, const char* pszContentType, int nContentLength)
{
    Reset();
    m_strUrl = pszUrl ? pszUrl : "";
    m_bPosting = true;
    m_bHasContentType = pszContentType != NULL;
    m_strContentType = pszContentType ? pszContentType : "";
    m_nContentLength = nContentLength;
    return SendHead() && QueueText("\r\n");
}

bool CHttpClient::BeginPost(const char* pszUrl, const char* pszContentType, int nContentLength)
{
    if (!Begin(pszUrl, pszContentType, nContentLength))
        return false;
    m_pSocket->Poll();
    return true;
}

bool CHttpClient::BeginFileUpload(const char* pszUrl, int nDataSize, const char* pszFieldName,
                                  const char* pszFileName)
{
    CStringA strBoundaryLine, strDisposition, strContentType;
    strBoundaryLine.Format("--%s", BOUNDARY);
    strDisposition.Format("Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"",
                          pszFieldName ? pszFieldName : "", pszFileName ? pszFileName : "");
    strContentType.Format("multipart/form-data; boundary=%s", BOUNDARY);
    const char* pszTypeLine = "Content-Type: application/octet-stream";

    // Every byte that goes out after the head: the boundary, disposition and type lines, the
    // data and the closing boundary line, with the eight CRLFs around them (EndFileUpload sends
    // the last four).
    long long nLength = 2LL * strBoundaryLine.GetLength() + strDisposition.GetLength() +
                        (long long)strlen(pszTypeLine) + nDataSize + 16;
    if (nLength < 0 || nLength > 0x7FFFFFFF)
        return false;

    if (!Begin(pszUrl, strContentType, (int)nLength))
        return false;
    bool bQueued = QueueText(strBoundaryLine + "\r\n") && QueueText(strDisposition + "\r\n") &&
                   QueueText(CStringA(pszTypeLine) + "\r\n") && QueueText("\r\n");
    m_pSocket->Poll();
    return bQueued;
}

int CHttpClient::Send(const void* pData, int nBytes)
{
    if (!m_bPosting || !m_pSocket)
        return -1;
    if (m_pSocket->GetSendPending() > 0)
    {
        m_pSocket->Poll();
        if (m_pSocket->GetSendPending() > 0)
            return 0;
    }
    return m_pSocket->SendDirect(pData, nBytes);
}

bool CHttpClient::Cancelled() const
{
    return m_hCancel && WaitForSingleObject(m_hCancel, 0) == WAIT_OBJECT_0;
}

int CHttpClient::SendAll(const void* pData, int nBytes, DWORD nTimeoutMs)
{
    if (!m_bPosting || !m_pSocket)
        return -1;
    const char* p = static_cast<const char*>(pData);
    int nDone = 0;
    DWORD dwLastProgress = GetTickCount();
    while (nDone < nBytes)
    {
        if (Cancelled())
            return -1;
        // Room first, in short waits: the cancel and the limit are looked at between them, and
        // Send is asked only when the socket takes bytes, so that it never waits long inside.
        DWORD dwWaited = GetTickCount() - dwLastProgress;
        DWORD dwWait = dwWaited < nTimeoutMs ? nTimeoutMs - dwWaited : 0;
        if (m_pSocket->WaitWritable((dwWait < SEND_WAIT_STEP_MS ? dwWait : SEND_WAIT_STEP_MS) + 1))
        {
            int nPiece = nBytes - nDone < SEND_PIECE ? nBytes - nDone : SEND_PIECE;
            int nSent = Send(p + nDone, nPiece);
            if (nSent < 0)
                return -1;
            if (nSent > 0)
            {
                nDone += nSent;
                dwLastProgress = GetTickCount();
                continue;
            }
        }
        else if (m_pSocket->GetHandle() == INVALID_SOCKET)
            return -1;
        if (GetTickCount() - dwLastProgress > nTimeoutMs)
            return -1;
    }
    return nBytes;
}

bool CHttpClient::QueueSend(const void* pData, int nBytes)
{
    return m_pSocket && m_pSocket->Write(pData, nBytes) == nBytes;
}

bool CHttpClient::Pump()
{
    return m_pSocket && m_pSocket->Poll() != 0;
}

bool CHttpClient::EndFileUpload()
{
    if (!m_pSocket)
        return false;
    CStringA strClosing;
    strClosing.Format("--%s--", BOUNDARY);
    QueueText("\r\n");
    QueueText(strClosing);
    QueueText("\r\n");
    QueueText("\r\n");
    m_pSocket->Poll();
    return ReadResponseHeaders();
}

bool CHttpClient::ReadLine(CStringA& strLine)
{
    char szLine[HEADER_LINE_MAX + 1];
    int nPeek = sizeof(szLine);
    if (!m_pSocket->Read(szLine, &nPeek, false))
        return false;
    const char* pEnd = static_cast<const char*>(memchr(szLine, '\n', nPeek));
    if (!pEnd)
        return false;
    int nLength = (int)(pEnd - szLine);
    m_pSocket->Consume(nLength + 1);
    if (nLength > 0 && szLine[nLength - 1] == '\r')
        nLength--;
    strLine.SetString(szLine, nLength);
    return true;
}

bool CHttpClient::ReadResponseHeaders()
{
    if (!m_pSocket)
        return false;

    char* pScan = new char[HEADER_SCAN];
    int nWaited = 0;
    bool bHeader = false;
    // Each byte of the answer starts the silence wait again: a peer that trickles its head is
    // held to the deadline instead.
    const DWORD dwStart = GetTickCount();
    for (;;)
    {
        int nHeld = m_pSocket->GetReceivedSize();
        int nAlive = m_pSocket->Poll();
        // Only an answer coming in is worth waiting longer for; bytes of the request leaving
        // are not.
        bool bReceived = m_pSocket->GetReceivedSize() > nHeld;
        int nScan = HEADER_SCAN;
        if (m_pSocket->GetReceivedSize() > HEADER_GIVE_UP ||
            (m_pSocket->Read(pScan, &nScan, false) && HoldsHeaderEnd(pScan, nScan)))
        {
            bHeader = true;
            break;
        }
        if (!nAlive || GetTickCount() - dwStart > (DWORD)m_nResponseDeadline)
            break;
        if (bReceived)
            nWaited = 0;
        else if ((nWaited += RESPONSE_STEP_MS) > m_nResponseWait)
            break;
        if (m_hCancel && WaitForSingleObject(m_hCancel, RESPONSE_STEP_MS) == WAIT_OBJECT_0)
            break;
        if (!m_hCancel)
            Sleep(RESPONSE_STEP_MS);
    }
    delete[] pScan;
    if (!bHeader)
        return false;

    CStringA strLine;
    if (!ReadLine(strLine) || _strnicmp(strLine, "HTTP", 4) != 0)
        return false;
    int nSpace = strLine.Find(' ');
    m_nStatus = nSpace < 0 ? 0 : atoi(strLine.Mid(nSpace + 1));

    for (;;)
    {
        if (!ReadLine(strLine))
            return false;
        if (strLine.IsEmpty())
            break;
        CNameValue header;
        int nColon = strLine.Find(':');
        CStringA strName = nColon < 0 ? strLine : strLine.Left(nColon);
        CStringA strValue = nColon < 0 ? CStringA() : strLine.Mid(nColon + 1);
        header.m_strName = CodePageToWide(strName.Trim(), CP_THREAD_ACP);
        header.m_strValue = CodePageToWide(strValue.Trim(), CP_THREAD_ACP);
        m_responseHeaders.Add(header);
    }
    return m_nStatus / 100 == 2;
}

bool CHttpClient::FindResponseHeader(const wchar_t* pszName, CString& strValue) const
{
    for (INT_PTR i = 0; i < m_responseHeaders.GetSize(); i++)
    {
        if (m_responseHeaders[i].m_strName.CompareNoCase(pszName) == 0)
        {
            strValue = m_responseHeaders[i].m_strValue;
            return true;
        }
    }
    return false;
}
