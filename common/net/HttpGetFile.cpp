#include "HttpGetFile.h"

#include <wininet.h>
#include <process.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

const UINT WM_HTTPGETFILE_START = RegisterWindowMessageW(L"WM_HTTPGETFILE_START");
const UINT WM_HTTPGETFILE_PROGRESS = RegisterWindowMessageW(L"WM_HTTPGETFILE_PROGRESS");
const UINT WM_HTTPGETFILE_COMPLETE = RegisterWindowMessageW(L"WM_HTTPGETFILE_COMPLETE");

namespace
{

const DWORD kOpenUrlFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;  // 0x84000300
const DWORD kConnectTimeout = 10000;
// One send or receive that makes no progress for this long fails the download.
const DWORD kTransferTimeout = 30000;
const DWORD kReadSize = 10240;
const int kUrlCapacity = 1024;
const int kAgentCapacity = 512;
const int kIdModulus = 0x7FFFFFFF;

struct HttpGetFileRequest
{
    BOOL bToFile = FALSE;
    WCHAR szUrl[kUrlCapacity] = {};
    HANDLE hFile = INVALID_HANDLE_VALUE;   // invalid in file mode without a name: the body is dropped
    std::wstring strTempPath;              // what hFile writes, moved onto strTargetPath on success
    std::wstring strTargetPath;
    WCHAR szUserAgent[kAgentCapacity] = {};
    int nByteLimit = -1;
    char** ppBuffer = nullptr;
    int* pnByteCount = nullptr;
    int nThreadPriority = THREAD_PRIORITY_NORMAL;
    int* pnContentLength = nullptr;
    BOOL bSynchronous = FALSE;
    std::wstring strExtraHeaders;
    bool bHasExtraHeaders = false;
    int nRequestId = 0;
    HWND hNotifyWnd = nullptr;
    HttpUrlFilter pfnUrlFilter = nullptr;
    ULONGLONG nDeadline = 0;               // GetTickCount64 by which the download must end; 0: none
    struct SyncJob* pJob = nullptr;        // a synchronous download with a deadline: its worker's
    bool bFollowOnly = false;              // only where the redirects lead: no body is read
    std::wstring* pstrFinalUrl = nullptr;  // the URL that answered, when a redirect led there
    bool* pbRedirectRefused = nullptr;     // set when a redirect was not followed
};

// A synchronous download with a deadline runs on a worker while its caller waits: WinInet's
// synchronous open reads the whole response head before it returns, and a server that trickles
// the head byte by byte is never silent long enough for a receive time-out. The caller gives up at
// the deadline; the worker owns everything it writes (the body, the results, the session) and
// lets go of it when it ends, whenever that is. One reference each for the caller and the worker.
struct SyncJob
{
    LONG nRefs = 2;
    CRITICAL_SECTION cs;
    HANDLE hDone = nullptr;               // set by the worker when its results are in
    bool bAbandoned = false;              // the caller has given up: the results are the worker's
    bool bFinishing = false;              // the worker hands its results over: the caller waits
    bool bOpened = false;                 // an answer came
    HINTERNET hInternet = nullptr;        // the worker's session, while it runs
    bool bSessionClosed = false;          // closed by the caller to cancel a blocking call
    BOOL bSuccess = FALSE;
    char* pBuffer = nullptr;
    int nByteCount = 0;
    int nContentLength = -1;
    BOOL bOpenFailed = FALSE;
    std::wstring strFinalUrl;
    bool bRedirectRefused = false;
    HMODULE hModule = nullptr;            // held by the worker: a leaked one must not outlive its code

    SyncJob() { InitializeCriticalSection(&cs); }
    ~SyncJob()
    {
        delete[] pBuffer;
        if (hDone)
            CloseHandle(hDone);
        DeleteCriticalSection(&cs);
    }
    void Release()
    {
        if (InterlockedDecrement(&nRefs) == 0)
            delete this;
    }
    // False when the caller has already given up: the session is not worth opening.
    bool Publish(HINTERNET hSession)
    {
        EnterCriticalSection(&cs);
        bool bWanted = !bAbandoned;
        if (bWanted)
            hInternet = hSession;
        LeaveCriticalSection(&cs);
        return bWanted;
    }
    // True when the session (and every handle under it) is still the worker's to close.
    bool Withdraw()
    {
        EnterCriticalSection(&cs);
        bool bOwn = !bSessionClosed;
        hInternet = nullptr;
        LeaveCriticalSection(&cs);
        return bOwn;
    }
    // A handle under the session, closed under the lock: once the caller has closed the session
    // the handle went with it, and its number may already name another.
    void CloseChild(HINTERNET hChild)
    {
        EnterCriticalSection(&cs);
        if (!bSessionClosed)
            InternetCloseHandle(hChild);
        LeaveCriticalSection(&cs);
    }
    void SetOpened()
    {
        EnterCriticalSection(&cs);
        bOpened = true;
        LeaveCriticalSection(&cs);
    }
    // The worker's side before it touches the caller's target: false when the caller has given up
    // (a file the caller was told failed must stay as it was).
    bool Finish()
    {
        EnterCriticalSection(&cs);
        bool bWanted = !bAbandoned;
        bFinishing = bWanted;
        LeaveCriticalSection(&cs);
        return bWanted;
    }
    // The caller's side at the deadline; false when the worker is already handing over. Closing
    // the session is how WinInet lets another thread cancel a blocking call; where it does not,
    // the worker ends with its own time-outs. *pbOpened: whether an answer had come.
    bool Abandon(bool* pbOpened)
    {
        EnterCriticalSection(&cs);
        bool bGiveUp = !bFinishing;
        if (bGiveUp)
        {
            bAbandoned = true;
            if (hInternet)
            {
                InternetCloseHandle(hInternet);
                hInternet = nullptr;
                bSessionClosed = true;
            }
        }
        *pbOpened = bOpened;
        LeaveCriticalSection(&cs);
        return bGiveUp;
    }
};

void CloseUrlHandle(const HttpGetFileRequest& r, HINTERNET hUrl)
{
    if (r.pJob)
        r.pJob->CloseChild(hUrl);
    else
        InternetCloseHandle(hUrl);
}

bool PastDeadline(const HttpGetFileRequest& r)
{
    return r.nDeadline != 0 && GetTickCount64() >= r.nDeadline;
}

// Every wait of the session is bounded: a server that accepts and then stalls fails the download
// instead of holding its thread (the studio's start-up, a page's thread) for good.
void SetTimeouts(HINTERNET hInternet)
{
    DWORD nTimeout = kConnectTimeout;
    InternetSetOptionW(hInternet, INTERNET_OPTION_CONNECT_TIMEOUT, &nTimeout, sizeof(nTimeout));
    nTimeout = kTransferTimeout;
    for (DWORD nOption : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                          INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        InternetSetOptionW(hInternet, nOption, &nTimeout, sizeof(nTimeout));
}

// One per module: the studio's and the launcher's copies keep their own ids and requests.
struct DownloadState
{
    CRITICAL_SECTION cs;
    int nLastRequestId = 0;
    int nRunning = 0;
    BOOL bLastOpenFailed = FALSE;
    BOOL bCancelRequested = FALSE;
    int nCancelId = -1;

    DownloadState() { InitializeCriticalSection(&cs); }
};

// Never destroyed: a download thread may still be running while the process exits.
DownloadState& State()
{
    static DownloadState* state = new DownloadState;
    return *state;
}

class StateLock
{
public:
    StateLock() { EnterCriticalSection(&State().cs); }
    ~StateLock() { LeaveCriticalSection(&State().cs); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

void SetLastOpenFailed(BOOL bFailed)
{
    StateLock lock;
    State().bLastOpenFailed = bFailed;
}

// A pending cancel that applies to this download; one naming it is used up here.
bool TakeCancel(int nRequestId)
{
    StateLock lock;
    DownloadState& s = State();
    if (!s.bCancelRequested)
        return false;
    if (s.nCancelId == -1)
        return true;
    if (s.nCancelId != nRequestId)
        return false;
    s.bCancelRequested = FALSE;
    return true;
}

void Notify(const HttpGetFileRequest& r, UINT nMessage, LPARAM lParam)
{
    if (r.hNotifyWnd)
        PostMessageW(r.hNotifyWnd, nMessage, (WPARAM)r.nRequestId, lParam);
}

int QueryContentLength(HINTERNET hUrl)
{
    DWORD nLength = 0;
    DWORD nSize = sizeof(nLength);
    if (!HttpQueryInfoW(hUrl, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &nLength, &nSize,
                        nullptr))
        return -1;
    return (int)nLength;
}

// Only HTTP answers carry a status; the body of any other kind of URL (ftp, file) is taken.
bool StatusAllowsBody(HINTERNET hUrl)
{
    WCHAR szStatus[32] = {};
    DWORD nSize = sizeof(szStatus);
    if (!HttpQueryInfoW(hUrl, HTTP_QUERY_STATUS_CODE, szStatus, &nSize, nullptr))
        return true;
    return szStatus[0] == L'2';
}

// The body so far in memory: grows by doubling, so a large body is not copied on every read.
class BodyBlock
{
public:
    ~BodyBlock() { delete[] m_pData; }
    bool Append(const char* pBytes, size_t nBytes)
    {
        if (m_nLength + nBytes + 1 > m_nCapacity)
        {
            size_t nCapacity = m_nCapacity ? m_nCapacity * 2 : kReadSize + 1;
            while (nCapacity < m_nLength + nBytes + 1)
                nCapacity *= 2;
            char* pData = new (std::nothrow) char[nCapacity];
            if (!pData)
                return false;
            if (m_nLength)
                memcpy(pData, m_pData, m_nLength);
            delete[] m_pData;
            m_pData = pData;
            m_nCapacity = nCapacity;
        }
        memcpy(m_pData + m_nLength, pBytes, nBytes);
        m_nLength += nBytes;
        return true;
    }
    // Hands the block over, zero-terminated; an empty body still gets its one zero byte, so a
    // caller that reads the text never meets NULL after success.
    char* Release()
    {
        if (!m_pData)
        {
            m_pData = new (std::nothrow) char[1];
            if (!m_pData)
                return nullptr;
        }
        m_pData[m_nLength] = 0;
        char* pData = m_pData;
        m_pData = nullptr;
        m_nLength = m_nCapacity = 0;
        return pData;
    }

private:
    char* m_pData = nullptr;
    size_t m_nLength = 0;
    size_t m_nCapacity = 0;
};

bool ReceiveBody(HttpGetFileRequest& r, HINTERNET hUrl, int nContentLength, BodyBlock& body)
{
    static_assert(kReadSize <= 0x7FFFFFFF);
    char chunk[kReadSize];
    long long nTotal = 0;
    // "Data available" means the query succeeded: at the end of the body it still succeeds and
    // reports 0, and the empty read that follows ends the download.
    DWORD nAvailable = 0;
    while (InternetQueryDataAvailable(hUrl, &nAvailable, 0, 0))
    {
        // Only what has arrived is read, so a body that trickles in is looked at after every
        // piece and the deadline holds.
        if (PastDeadline(r))
            return false;
        const DWORD nWant = nAvailable && nAvailable < kReadSize ? nAvailable : kReadSize;
        DWORD nRead = 0;
        if (!InternetReadFile(hUrl, chunk, nWant, &nRead))
            return false;
        if (r.bToFile)
        {
            DWORD nWritten = 0;
            if (nRead && r.hFile != INVALID_HANDLE_VALUE &&
                (!WriteFile(r.hFile, chunk, nRead, &nWritten, nullptr) || nWritten != nRead))
                return false;
        }
        else
        {
            if (nRead == 0)
                return nContentLength < 0 || nTotal >= nContentLength;
            if (r.ppBuffer && !body.Append(chunk, nRead))
                return false;
        }
        nTotal += nRead;
        if (r.pnByteCount)
            *r.pnByteCount = (int)nTotal;
        Notify(r, WM_HTTPGETFILE_PROGRESS, (LPARAM)(int)nTotal);
        if (TakeCancel(r.nRequestId))
            return false;
        if (nRead == 0)
            // WinInet ends a body that the connection cut short like a whole one: a body shorter
            // than announced is a failure, not a short file.
            return nContentLength < 0 || nTotal >= nContentLength;
        if (r.nByteLimit != -1 && nTotal >= r.nByteLimit)
            return true;
    }
    return false;
}

const int kMaxRedirects = 5;

bool IsRedirectStatus(HINTERNET hUrl)
{
    DWORD nCode = 0;
    DWORD nSize = sizeof(nCode);
    if (!HttpQueryInfoW(hUrl, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &nCode, &nSize, nullptr))
        return false;
    return nCode == 301 || nCode == 302 || nCode == 303 || nCode == 307 || nCode == 308;
}

bool IsHttpsUrl(LPCWSTR szUrl)
{
    return _wcsnicmp(szUrl, L"https:", 6) == 0;
}

std::wstring QueryLocation(HINTERNET hUrl)
{
    WCHAR szLocation[kUrlCapacity] = {};
    DWORD nSize = sizeof(szLocation) - sizeof(WCHAR);
    if (!HttpQueryInfoW(hUrl, HTTP_QUERY_LOCATION, szLocation, &nSize, nullptr))
        return std::wstring();
    return szLocation;
}

void RefuseRedirect(const HttpGetFileRequest& r)
{
    if (r.pbRedirectRefused)
        *r.pbRedirectRefused = true;
}

// Opens the URL; with a filter, every redirect is looked at before it is followed.
HINTERNET OpenUrl(HttpGetFileRequest& r, HINTERNET hInternet)
{
    LPCWSTR szHeaders = r.bHasExtraHeaders ? r.strExtraHeaders.c_str() : nullptr;
    const DWORD nHeaders = r.bHasExtraHeaders ? (DWORD)-1 : 0;
    // With no filter to judge a target, a redirect is not followed: it is the answer, and a
    // status that carries no body fails the download.
    if (!r.pfnUrlFilter)
        return InternetOpenUrlW(hInternet, r.szUrl, szHeaders, nHeaders,
                                kOpenUrlFlags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    std::wstring strUrl = r.szUrl;
    for (int nHop = 0; !PastDeadline(r); ++nHop)
    {
        HINTERNET hUrl = InternetOpenUrlW(hInternet, strUrl.c_str(), szHeaders, nHeaders,
                                          kOpenUrlFlags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
        if (!hUrl)
            return nullptr;
        // A redirect that names no target is an answer of its own: there is nowhere to go.
        const std::wstring strLocation = IsRedirectStatus(hUrl) ? QueryLocation(hUrl) : std::wstring();
        if (strLocation.empty())
        {
            if (nHop > 0 && r.pstrFinalUrl)
                *r.pstrFinalUrl = strUrl;
            return hUrl;
        }
        std::wstring strNext;
        if (nHop < kMaxRedirects)
            strNext = HttpRedirectTarget(strUrl.c_str(), strLocation.c_str(), r.pfnUrlFilter);
        CloseUrlHandle(r, hUrl);
        if (strNext.empty())
        {
            RefuseRedirect(r);
            return nullptr;
        }
        strUrl = strNext;
    }
    return nullptr;
}

bool Transfer(HttpGetFileRequest& r, BodyBlock& body)
{
    bool bSuccess = false;
    HINTERNET hInternet = InternetOpenW(r.szUserAgent[0] ? r.szUserAgent : nullptr,
                                        INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (hInternet && r.pJob && !r.pJob->Publish(hInternet))
    {
        InternetCloseHandle(hInternet);
        hInternet = nullptr;
    }
    HINTERNET hUrl = nullptr;
    if (hInternet)
    {
        SetTimeouts(hInternet);
        hUrl = OpenUrl(r, hInternet);
    }
    if (hUrl && r.pJob)
        r.pJob->SetOpened();
    if (!hUrl)
    {
        if (r.pJob)
            r.pJob->bOpenFailed = TRUE;
        else if (r.bSynchronous)
            SetLastOpenFailed(TRUE);
    }
    else if (r.bFollowOnly)
    {
        bSuccess = true;
        CloseUrlHandle(r, hUrl);
    }
    else
    {
        int nContentLength = QueryContentLength(hUrl);
        if (r.pnContentLength)
            *r.pnContentLength = nContentLength;
        Notify(r, WM_HTTPGETFILE_START, (LPARAM)nContentLength);
        if (StatusAllowsBody(hUrl))
            bSuccess = ReceiveBody(r, hUrl, nContentLength, body);
        CloseUrlHandle(r, hUrl);
    }
    if (hInternet && (!r.pJob || r.pJob->Withdraw()))
        InternetCloseHandle(hInternet);
    return bSuccess;
}

int RunDownload(HttpGetFileRequest* pRequest)
{
    HttpGetFileRequest& r = *pRequest;
    {
        StateLock lock;
        ++State().nRunning;
    }
    HANDLE hThread = GetCurrentThread();
    // A synchronous download borrows the caller's thread: give its priority back afterwards.
    int nOldPriority = GetThreadPriority(hThread);
    SetThreadPriority(hThread, r.nThreadPriority);

    BodyBlock body;
    bool bSuccess = Transfer(r, body);
    if (r.pJob && !r.pJob->Finish())
        bSuccess = false;

    if (r.hFile != INVALID_HANDLE_VALUE)
    {
        CloseHandle(r.hFile);
        if (bSuccess && !MoveFileExW(r.strTempPath.c_str(), r.strTargetPath.c_str(),
                                     MOVEFILE_REPLACE_EXISTING))
            bSuccess = false;
        if (!bSuccess)
            DeleteFileW(r.strTempPath.c_str());
    }
    if (!r.bToFile && r.ppBuffer)
    {
        char* pData = bSuccess ? body.Release() : nullptr;
        if (bSuccess && !pData)
            bSuccess = false;
        *r.ppBuffer = pData;
    }
    Notify(r, WM_HTTPGETFILE_COMPLETE, bSuccess ? 1 : 0);
    if (r.bSynchronous && nOldPriority != THREAD_PRIORITY_ERROR_RETURN)
        SetThreadPriority(hThread, nOldPriority);
    delete pRequest;
    {
        StateLock lock;
        --State().nRunning;
    }
    return bSuccess ? 1 : 0;
}

void __cdecl WorkerThread(void* pRequest)
{
    RunDownload(static_cast<HttpGetFileRequest*>(pRequest));
}

// Any object of this module: its address names the module a worker holds.
const char kModuleAnchor = 0;

DWORD WINAPI SyncWorkerThread(void* pParameter)
{
    auto* pRequest = static_cast<HttpGetFileRequest*>(pParameter);
    SyncJob* pJob = pRequest->pJob;
    HMODULE hModule = pJob->hModule;
    pJob->bSuccess = RunDownload(pRequest);
    SetEvent(pJob->hDone);
    pJob->Release();
    if (hModule)
        FreeLibraryAndExitThread(hModule, 0);
    return 0;
}

void DiscardOutputFile(HttpGetFileRequest& r);

// The caller waits for the worker until the deadline; past it the download has failed for the
// caller, whatever the worker still does.
BOOL RunWithDeadline(HttpGetFileRequest* pRequest)
{
    HttpGetFileRequest& r = *pRequest;
    SyncJob* pJob = new (std::nothrow) SyncJob;
    if (pJob)
        pJob->hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pJob || !pJob->hDone)
    {
        delete pJob;
        DiscardOutputFile(r);
        delete pRequest;
        return FALSE;
    }
    const ULONGLONG nDeadline = r.nDeadline;  // r is the worker's once it runs
    char** ppBuffer = r.ppBuffer;
    int* pnByteCount = r.pnByteCount;
    int* pnContentLength = r.pnContentLength;
    std::wstring* pstrFinalUrl = r.pstrFinalUrl;
    bool* pbRedirectRefused = r.pbRedirectRefused;
    r.pJob = pJob;
    r.ppBuffer = ppBuffer ? &pJob->pBuffer : nullptr;
    r.pnByteCount = &pJob->nByteCount;
    r.pnContentLength = &pJob->nContentLength;
    r.pstrFinalUrl = &pJob->strFinalUrl;
    r.pbRedirectRefused = &pJob->bRedirectRefused;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&kModuleAnchor), &pJob->hModule))
        pJob->hModule = nullptr;
    HANDLE hThread = CreateThread(nullptr, 0, SyncWorkerThread, pRequest, 0, nullptr);
    if (!hThread)
    {
        if (pJob->hModule)
            FreeLibrary(pJob->hModule);
        delete pJob;
        DiscardOutputFile(r);
        delete pRequest;
        return FALSE;
    }
    CloseHandle(hThread);

    const ULONGLONG nNow = GetTickCount64();
    const DWORD nWait = nDeadline > nNow ? (DWORD)(nDeadline - nNow) : 0;
    bool bOpened = true;
    if (WaitForSingleObject(pJob->hDone, nWait) != WAIT_OBJECT_0 && pJob->Abandon(&bOpened))
    {
        SetLastOpenFailed(!bOpened);
        pJob->Release();
        return FALSE;
    }
    // Done, or handing over right now (a file move, a block handed out): that is quick.
    WaitForSingleObject(pJob->hDone, INFINITE);
    BOOL bSuccess = pJob->bSuccess;
    if (ppBuffer)
    {
        *ppBuffer = pJob->pBuffer;
        pJob->pBuffer = nullptr;
    }
    if (pnByteCount)
        *pnByteCount = pJob->nByteCount;
    if (pnContentLength)
        *pnContentLength = pJob->nContentLength;
    if (pstrFinalUrl)
        *pstrFinalUrl = pJob->strFinalUrl;
    if (pbRedirectRefused)
        *pbRedirectRefused = pJob->bRedirectRefused;
    SetLastOpenFailed(pJob->bOpenFailed);
    pJob->Release();
    return bSuccess;
}

// The folder part of a path, with its separator; "" for a bare name (the current folder).
std::wstring FolderOf(const std::wstring& strPath)
{
    size_t nSlash = strPath.find_last_of(L"\\/");
    return nSlash == std::wstring::npos ? std::wstring() : strPath.substr(0, nSlash + 1);
}

// Opens the file the body is written to: a new temporary file in the target's folder, so that
// the final move stays on one volume and the target is touched only by a finished download.
bool CreateOutputFile(LPCWSTR szTarget, HttpGetFileRequest& r)
{
    DWORD nAttributes = GetFileAttributesW(szTarget);
    if (nAttributes != INVALID_FILE_ATTRIBUTES &&
        (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    std::wstring strFolder = FolderOf(szTarget);
    WCHAR szTemp[MAX_PATH];
    if (!GetTempFileNameW(strFolder.empty() ? L"." : strFolder.c_str(), L"zcd", 0, szTemp))
        return false;
    HANDLE hFile = CreateFileW(szTemp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        DeleteFileW(szTemp);
        return false;
    }
    r.hFile = hFile;
    r.strTempPath = szTemp;
    r.strTargetPath = szTarget;
    return true;
}

void DiscardOutputFile(HttpGetFileRequest& r)
{
    if (r.hFile != INVALID_HANDLE_VALUE)
    {
        CloseHandle(r.hFile);
        DeleteFileW(r.strTempPath.c_str());
        r.hFile = INVALID_HANDLE_VALUE;
    }
}

// The URL in its canonical form, the agent and the filter; false when the URL cannot be
// canonicalised, the agent is too long or the filter refuses the URL in either form.
bool PrepareRequest(HttpGetFileRequest& r, LPCWSTR url, LPCWSTR userAgent, HttpUrlFilter urlFilter)
{
    DWORD nUrlLength = kUrlCapacity;
    if (!InternetCanonicalizeUrlW(url, r.szUrl, &nUrlLength, 0) ||
        (userAgent && wcslen(userAgent) >= (size_t)kAgentCapacity) ||
        (urlFilter && (!urlFilter(url) || !urlFilter(r.szUrl))))
        return false;
    r.pfnUrlFilter = urlFilter;
    if (userAgent)
        wcscpy(r.szUserAgent, userAgent);
    return true;
}

std::wstring FromAnsi(LPCSTR szText)
{
    if (!szText)
        return std::wstring();
    int nLength = MultiByteToWideChar(CP_ACP, 0, szText, -1, nullptr, 0);
    if (nLength <= 0)
        return std::wstring();
    std::wstring strText(nLength, L'\0');
    MultiByteToWideChar(CP_ACP, 0, szText, -1, strText.data(), nLength);
    strText.resize(nLength - 1);
    return strText;
}

}  // namespace

BOOL HttpGetFile(LPCWSTR url, LPCWSTR fileName, HWND notifyWindow, int* requestId, BOOL synchronous,
                 LPCWSTR userAgent, int byteLimit, BOOL toFile, char** buffer, int* byteCount,
                 int threadPriority, int* contentLength, LPCWSTR extraHeaders, HttpUrlFilter urlFilter,
                 DWORD deadlineMs)
{
    if (synchronous)
        SetLastOpenFailed(FALSE);

    HttpGetFileRequest* pRequest = new (std::nothrow) HttpGetFileRequest;
    if (!pRequest || !url)
    {
        delete pRequest;
        return FALSE;
    }
    HttpGetFileRequest& r = *pRequest;
    if (!PrepareRequest(r, url, userAgent, urlFilter))
    {
        delete pRequest;
        return FALSE;
    }
    if (toFile && fileName && *fileName && !CreateOutputFile(fileName, r))
    {
        delete pRequest;
        return FALSE;
    }

    {
        StateLock lock;
        State().nLastRequestId = (State().nLastRequestId + 1) % kIdModulus;
        r.nRequestId = State().nLastRequestId;
    }
    if (requestId)
        *requestId = r.nRequestId;

    r.bToFile = toFile;
    r.nByteLimit = byteLimit;
    r.ppBuffer = buffer;
    r.pnByteCount = byteCount;
    r.nThreadPriority = threadPriority;
    r.pnContentLength = contentLength;
    r.bSynchronous = synchronous;
    r.bHasExtraHeaders = extraHeaders != nullptr;
    if (extraHeaders)
        r.strExtraHeaders = extraHeaders;
    r.hNotifyWnd = notifyWindow;
    if (deadlineMs != INFINITE)
        r.nDeadline = GetTickCount64() + deadlineMs;
    if (buffer)
        *buffer = nullptr;
    if (byteCount)
        *byteCount = 0;
    if (contentLength)
        *contentLength = -1;

    if (synchronous && deadlineMs != INFINITE)
        return RunWithDeadline(pRequest);
    if (synchronous)
        return RunDownload(pRequest);
    if (_beginthread(WorkerThread, 0, pRequest) == (uintptr_t)-1)
    {
        DiscardOutputFile(r);
        delete pRequest;
        return FALSE;
    }
    return TRUE;
}

BOOL HttpGetFile(LPCSTR url, LPCSTR fileName, HWND notifyWindow, int* requestId, BOOL synchronous,
                 LPCSTR userAgent, int byteLimit, BOOL toFile, char** buffer, int* byteCount,
                 int threadPriority, int* contentLength, LPCSTR extraHeaders, HttpUrlFilter urlFilter,
                 DWORD deadlineMs)
{
    if (!url)
    {
        if (synchronous)
            SetLastOpenFailed(FALSE);
        return FALSE;
    }
    std::wstring strUrl = FromAnsi(url), strFile = FromAnsi(fileName);
    std::wstring strAgent = FromAnsi(userAgent), strHeaders = FromAnsi(extraHeaders);
    return HttpGetFile(strUrl.c_str(), fileName ? strFile.c_str() : nullptr, notifyWindow, requestId,
                       synchronous, userAgent ? strAgent.c_str() : nullptr, byteLimit, toFile, buffer,
                       byteCount, threadPriority, contentLength,
                       extraHeaders ? strHeaders.c_str() : nullptr, urlFilter, deadlineMs);
}

std::wstring HttpRedirectTarget(LPCWSTR from, LPCWSTR location, HttpUrlFilter urlFilter)
{
    if (!from || !location || !*location)
        return std::wstring();
    WCHAR szTarget[kUrlCapacity] = {};
    DWORD nTarget = kUrlCapacity;
    if (!InternetCombineUrlW(from, location, szTarget, &nTarget, 0))
        return std::wstring();
    if (IsHttpsUrl(from) && !IsHttpsUrl(szTarget))
        return std::wstring();
    if (urlFilter && !urlFilter(szTarget))
        return std::wstring();
    return szTarget;
}

EHttpRedirects HttpFollowRedirects(LPCWSTR url, LPCWSTR userAgent, HttpUrlFilter urlFilter, DWORD deadlineMs,
                                   std::wstring* finalUrl)
{
    if (finalUrl)
        finalUrl->clear();
    SetLastOpenFailed(FALSE);
    HttpGetFileRequest* pRequest = new (std::nothrow) HttpGetFileRequest;
    if (!pRequest || !url || !urlFilter || !PrepareRequest(*pRequest, url, userAgent, urlFilter))
    {
        delete pRequest;
        return HTTPREDIRECTS_NO_ANSWER;
    }
    HttpGetFileRequest& r = *pRequest;
    {
        StateLock lock;
        State().nLastRequestId = (State().nLastRequestId + 1) % kIdModulus;
        r.nRequestId = State().nLastRequestId;
    }
    std::wstring strFinal;
    bool bRefused = false;
    r.bFollowOnly = true;
    r.bSynchronous = TRUE;
    r.pstrFinalUrl = &strFinal;
    r.pbRedirectRefused = &bRefused;
    if (deadlineMs != INFINITE)
        r.nDeadline = GetTickCount64() + deadlineMs;
    const BOOL bAnswered = deadlineMs != INFINITE ? RunWithDeadline(pRequest) : RunDownload(pRequest);
    if (!bAnswered)
        return bRefused ? HTTPREDIRECTS_REFUSED : HTTPREDIRECTS_NO_ANSWER;
    if (finalUrl)
        *finalUrl = strFinal.empty() ? std::wstring(url) : strFinal;
    return HTTPREDIRECTS_FINAL;
}

BOOL HttpGetFileLastOpenFailed()
{
    StateLock lock;
    return State().bLastOpenFailed;
}

int HttpGetStatusCode(LPCWSTR url, LPCWSTR userAgent, LPCWSTR extraHeaders)
{
    WCHAR szCanonical[kUrlCapacity];
    DWORD nLength = kUrlCapacity;
    // Canonicalised only to test it: the request goes out with the URL as given.
    if (!url || !InternetCanonicalizeUrlW(url, szCanonical, &nLength, 0) ||
        (userAgent && wcslen(userAgent) >= (size_t)kAgentCapacity))
        return 0;
    int nStatus = -1;
    HINTERNET hInternet = InternetOpenW(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!hInternet)
        return -1;
    SetTimeouts(hInternet);
    // The status of the URL itself: a redirect's target is never asked.
    HINTERNET hUrl = InternetOpenUrlW(hInternet, url, extraHeaders, extraHeaders ? (DWORD)-1 : 0,
                                      kOpenUrlFlags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    if (hUrl)
    {
        DWORD nCode = 0;
        DWORD nSize = sizeof(nCode);
        if (HttpQueryInfoW(hUrl, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &nCode, &nSize,
                           nullptr))
            nStatus = (int)nCode;
        InternetCloseHandle(hUrl);
    }
    InternetCloseHandle(hInternet);
    return nStatus;
}

int HttpGetFileCancel(int requestId)
{
    {
        StateLock lock;
        State().bCancelRequested = TRUE;
        State().nCancelId = requestId;
    }
    bool bReached = false;
    if (requestId == -1)
    {
        for (int i = 0; i < 100 && !bReached; ++i)
        {
            {
                StateLock lock;
                bReached = State().nRunning == 0;
            }
            if (!bReached)
                Sleep(100);
        }
    }
    else
    {
        for (int i = 0; i < 10 && !bReached; ++i)
        {
            {
                StateLock lock;
                bReached = !State().bCancelRequested;
            }
            if (!bReached)
                Sleep(100);
        }
    }
    Sleep(100);
    {
        StateLock lock;
        State().bCancelRequested = FALSE;
    }
    return bReached ? 1 : 0;
}
