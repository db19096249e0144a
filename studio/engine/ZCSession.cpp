#include "ZCSession.h"

#include <string>

#include "CsvSplitter.h"
#include "DebugTrace.h"
#include "ServiceHosts.h"
#include "SettingRecords.h"
#include "Utf8.h"

namespace {

const struct {
    const wchar_t* pszWord;
    int nCode;
} kResultWords[] = {
    {L"err_ok", SESSION_ERR_OK},
    {L"err_invalidKey", SESSION_ERR_INVALID_KEY},
    {L"err_prohibitedUser", SESSION_ERR_PROHIBITED_USER},
    {L"err_tooManyCast", SESSION_ERR_TOO_MANY_CAST},
    {L"err_invalidParam", SESSION_ERR_INVALID_PARAM},
    {L"err_server#", SESSION_ERR_SERVER},
};

const int kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

void AppendNumber(CStringA& s, long long n)
{
    s += std::to_string(n).c_str();
}

void AppendText(CStringA& s, const CString& text)
{
    s += QuoteCsvField(WideToUtf8(text.GetString()).GetString());
}

// Thousandths of a frame per second, rounded to the nearest; a rate without a valid scale is 0.
long long FrameRateMillis(int nRate, int nScale)
{
    if (nScale <= 0)
        return 0;
    long long n = (long long)nRate * 1000;
    long long half = nScale / 2;
    return n >= 0 ? (n + half) / nScale : -((-n + half) / nScale);
}

// The 14 fields StartCast and SetCastInfo carry.
CStringA CastInfoPayload(const CZCSCastInfo& info)
{
    CStringA s;
    AppendText(s, info.sCastName);
    s += ',';
    AppendNumber(s, info.nCastCategoryID);
    s += ',';
    AppendText(s, info.sCastComment);
    s += ',';
    AppendText(s, info.sCastLangID);
    s += ',';
    AppendNumber(s, info.nCastStyle);
    s += ',';
    // A password the cast does not use stays at home.
    if (info.nCastStyle & CAST_STYLE_PRIVATE)
        AppendText(s, info.sCastPwd);
    const long long numbers[] = {info.nCastLimitView, info.nVideoSizeW, info.nVideoSizeH,
                                 FrameRateMillis(info.nVideoFrameRate, info.nVideoFrameScale),
                                 info.nVideoBps, info.nAudioChannels, info.nAudioSRate, info.nAudioQual};
    for (long long n : numbers)
    {
        s += ',';
        AppendNumber(s, n);
    }
    return s;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

CStringA QuoteCsvField(const char* pszText)
{
    CStringA s(pszText ? pszText : "");
    if (s.IsEmpty() || (s.FindOneOf(",\r\n") < 0 && s[0] != '"'))
        return s;
    s.Replace("\\", "\\\\");
    s.Replace("\"", "\\\"");
    s.Replace("\n", "\\n");
    s.Replace("\r", "\\r");
    return "\"" + s + "\"";
}

int SessionResultCode(LPCWSTR pszWord)
{
    if (!pszWord)
        return SESSION_ERR_UNKNOWN;
    for (const auto& w : kResultWords)
        if (_wcsicmp(pszWord, w.pszWord) == 0)
            return w.nCode;
    return SESSION_ERR_UNKNOWN;
}

CZCSession::CZCSession()
    : m_pReceiver(NULL), m_nSequence(1), m_pending(10), m_bDiscarding(false), m_nCloses(0), m_nConnectError(0)
{
    m_pending.InitHashTable(17);
}

CZCSession::~CZCSession()
{
    m_socket.Close();
}

int CZCSession::Create(HINSTANCE hInstance, CZCSessionRcvr* pReceiver)
{
    if (!pReceiver)
        return 0;
    m_pReceiver = pReceiver;
    ResetConnection();
    m_nSequence = 1;
    return ZASocket::InitManagerWindow(hInstance) ? 1 : 0;
}

void CZCSession::ResetConnection()
{
    m_pending.RemoveAll();
    m_sBuffer.Empty();
    m_bDiscarding = false;
    m_nCloses++;
}

int CZCSession::Connect(LPCWSTR pszHost, int nPort)
{
    m_nConnectError = 0;
    if (!pszHost || !*pszHost)
    {
        m_nConnectError = WSAEINVAL;
        return 0;
    }
    // The session key goes to this server: a host that only a downloaded cast description named is
    // not enough.
    if (!IsServiceHost(pszHost, SERVICE_SESSION_HOST))
    {
        DebugTrace(L"CZCSession::Connect - not a session host: %s", pszHost);
        m_nConnectError = WSAEACCES;
        WSASetLastError(WSAEACCES);
        return 0;
    }
    ResetConnection();
    m_socket.SetReceiver(this);
    if (!m_socket.Create(0, SOCK_STREAM, kAllEvents) || !m_socket.Connect(pszHost, nPort))
    {
        m_nConnectError = m_socket.GetSocketError();
        if (m_nConnectError <= 0)
            m_nConnectError = WSAGetLastError();
        return 0;
    }
    return 1;
}

void CZCSession::Close()
{
    m_socket.Close();
    ResetConnection();
}

int CZCSession::SendRequest(const char* pszCommand, const CStringA* pPayload, bool bPending)
{
    if (!m_socket.IsConnected())
        return 0;
    bool bPing = strcmp(pszCommand, "Ping") == 0;
    int nSequence = bPing ? 0 : ++m_nSequence;
    CStringA sLine(pszCommand);
    sLine += ',';
    AppendNumber(sLine, nSequence);
    if (pPayload)
    {
        sLine += ',';
        sLine += *pPayload;
    }
    sLine += "\r\n";
    if (!m_socket.Send(sLine.GetString()))
        return 0;
    if (bPending)
        m_pending.SetAt(nSequence, pszCommand);
    return 1;
}

int CZCSession::Auth(LPCWSTR pszUserID, LPCWSTR pszSessionKey)
{
    CStringA sPayload;
    AppendText(sPayload, pszSessionKey);
    sPayload += ',';
    AppendText(sPayload, pszUserID);
    return SendRequest("Auth", &sPayload, true);
}

int CZCSession::StartCast(const CZCSCastInfo& info)
{
    CStringA sPayload = CastInfoPayload(info);
    return SendRequest("StartCast", &sPayload, true);
}

int CZCSession::SetCastInfo(const CZCSCastInfo& info)
{
    CStringA sPayload = CastInfoPayload(info);
    return SendRequest("SetCastInfo", &sPayload, true);
}

int CZCSession::StopCast()
{
    return SendRequest("StopCast", NULL, false);
}

int CZCSession::Ping()
{
    return SendRequest("Ping", NULL, false);
}

int CZCSession::OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent)
{
    if (pSocket != &m_socket || !pEvent || !m_pReceiver)
        return 0;
    switch (pEvent->nEvent)
    {
    case ZASOCKET_CONNECT:
        m_pReceiver->OnConnect((int)pEvent->nError);
        break;
    case ZASOCKET_CLOSE:
        m_pReceiver->OnClose((int)pEvent->nError);
        break;
    case ZASOCKET_RECEIVE:
        OnData((int)pEvent->nError);
        break;
    default:
        break;
    }
    return 0;
}

// A zero byte cuts the line that holds it (its rest, up to the line end, is dropped), and a line is
// kept only up to MAX_LINE bytes: neither a stray zero nor a server that never ends its line can
// take the lines after it, nor grow the buffer without end.
void CZCSession::AppendReceived(const char* pData, int nLength)
{
    int nLineLength = m_sBuffer.GetLength();
    int nLastEnd = m_sBuffer.ReverseFind('\n');
    int nLastCR = m_sBuffer.ReverseFind('\r');
    if (nLastCR > nLastEnd)
        nLastEnd = nLastCR;
    nLineLength -= nLastEnd + 1;

    const char* pRun = pData;
    for (int i = 0; i < nLength; i++)
    {
        char c = pData[i];
        bool bKeep;
        if (IsLineEnd(c))
        {
            m_bDiscarding = false;
            nLineLength = 0;
            bKeep = true;
        }
        else if (m_bDiscarding)
            bKeep = false;
        else if (c == '\0' || nLineLength >= MAX_LINE)
        {
            if (c != '\0')
                DebugTrace(L"CZCSession - a line longer than %d bytes is cut", (int)MAX_LINE);
            m_bDiscarding = true;
            bKeep = false;
        }
        else
        {
            nLineLength++;
            bKeep = true;
        }
        if (!bKeep)
        {
            m_sBuffer.Append(pRun, (int)(pData + i - pRun));
            pRun = pData + i + 1;
        }
    }
    m_sBuffer.Append(pRun, (int)(pData + nLength - pRun));
}

void CZCSession::OnData(int nError)
{
    int nWaiting = m_socket.GetReceivedSize();
    std::string bytes;
    if (nWaiting > 0)
    {
        bytes.resize(nWaiting);
        int nRead = m_socket.Receive(&bytes[0], nWaiting, true);
        bytes.resize(nRead > 0 ? nRead : 0);
    }
    TakeReceived(bytes.data(), (int)bytes.size(), nError);
}

void CZCSession::TakeReceived(const char* pData, int nBytes, int nError)
{
    if (nBytes > 0)
        AppendReceived(pData, nBytes);

    // Every complete line is handled now: a second one that came in the same read (a server StopCast
    // behind a reply) may get no further data notification to wake it. A receiver may close the
    // session from its call, which ends the lines of this connection. Lines are found by an index
    // and the handled ones leave the buffer in one cut: a burst of tiny lines costs its own length,
    // not its length times the buffer's.
    unsigned nCloses = m_nCloses;
    int nLength = m_sBuffer.GetLength();
    int nStart = 0;
    // A trace costs a look for the viewer's window: a flood of stray lines gets one, not one each.
    int nDropped = 0;
    while (nCloses == m_nCloses)
    {
        while (nStart < nLength && IsLineEnd(m_sBuffer[nStart]))
            nStart++;
        int nEnd = nStart;
        while (nEnd < nLength && !IsLineEnd(m_sBuffer[nEnd]))
            nEnd++;
        if (nEnd == nLength)
            break;
        CStringA sLine = m_sBuffer.Mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (Dispatch(sLine, nError, nDropped == 0))
            nDropped++;
    }
    if (nDropped > 1)
        DebugTrace(L"CZCSession - %d more lines dropped", nDropped - 1);
    // A receiver that closed or reconnected has emptied the buffer already.
    if (nCloses == m_nCloses)
        m_sBuffer.Delete(0, nStart);
}

bool CZCSession::Dispatch(const CStringA& sLine, int nError, bool bTrace)
{
    // The line is split as a whole, so that a quoted field may hold commas.
    CCsvSplitter splitter;
    if (splitter.Parse(sLine.GetString()) != 0)
    {
        if (bTrace)
            DebugTrace(L"CZCSession - a malformed line of %d bytes is dropped", sLine.GetLength());
        return true;
    }
    int nCount = splitter.GetCount();
    if (nCount < 2)
        return false;
    CStringArray fields;
    fields.SetSize(nCount);
    for (int i = 0; i < nCount; i++)
        fields[i] = Utf8ToWide(splitter.GetFieldA(i));

    const CString& sCommand = fields[0];
    int nSequence = _wtoi(fields[1]);
    if (sCommand.CompareNoCase(L"StopCast") != 0)
    {
        CStringA sPending;
        if (!m_pending.Lookup(nSequence, sPending) || CString(sPending).CompareNoCase(sCommand) != 0)
        {
            if (bTrace)
                DebugTrace(L"CZCSession - no request %d waits for this %s", nSequence, sCommand.GetString());
            return true;
        }
    }
    m_pending.RemoveKey(nSequence);
    if (nCount < 3)
        return false;

    if (sCommand.CompareNoCase(L"Auth") == 0)
        m_pReceiver->OnAuth(SessionResultCode(fields[2]), nError);
    else if (sCommand.CompareNoCase(L"StartCast") == 0)
    {
        int nResult = SessionResultCode(fields[2]);
        if (nResult != SESSION_ERR_OK)
            m_pReceiver->OnStartCast(L"", L"", 0, nResult, nError);
        else if (nCount >= 6)
            m_pReceiver->OnStartCast(fields[3], fields[4], _wtoi(fields[5]), SESSION_ERR_OK, nError);
    }
    else if (sCommand.CompareNoCase(L"SetCastInfo") == 0)
        m_pReceiver->OnSetCastInfo(SessionResultCode(fields[2]), nError);
    else if (sCommand.CompareNoCase(L"StopCast") == 0)
    {
        int nCode = _wtoi(fields[2]);
        if (nCode != 1)
            m_pReceiver->OnStopCast(nCode, L"", nError);
        else if (nCount >= 4)
            m_pReceiver->OnStopCast(nCode, fields[3], nError);
    }
    return false;
}
