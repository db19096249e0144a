// The request/reply channel of a worker thread, written once for the filter layer's CAMThread (one
// request value) and the common library's ZThread (a code and two arguments).
//
// Owners start the worker with Create and talk to it with a synchronous call: the caller stores a
// request, sets the request event and waits for the reply. The worker takes the request (blocking or
// polling), answers with exactly one Reply, and the request event stays set until then. Callers are
// served one at a time under the access lock.
//
// Besides what the base classes promise, the channel never waits for something that cannot come:
//  - a call whose worker ends without replying returns the failure value instead of waiting forever
//    (the wait also watches a private duplicate of the thread handle);
//  - Close on the worker thread itself (a worker that releases its own handle before its last reply,
//    or the object's destructor running on its worker) closes the handle without waiting for itself;
//  - the worker starts only once its handle and id are stored, and a new worker starts only after the
//    previous one, which may have released its handle early, has really ended;
//  - every call carries a sequence number, and the worker's reply carries the number of the request
//    it took (GetRequest, CheckRequest): a reply to nothing it took, or a second reply to one it
//    already answered, is dropped, and a call returns only the reply to its own number. So a stray
//    reply, however late it comes, never answers a later call nor hides that call's request.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <process.h>

// A plain critical section for channels whose owners need no particular lock type.
class CRequestThreadLock {
public:
    CRequestThreadLock() { ::InitializeCriticalSection(&m_cs); }
    ~CRequestThreadLock() { ::DeleteCriticalSection(&m_cs); }
    CRequestThreadLock(const CRequestThreadLock&) = delete;
    CRequestThreadLock& operator=(const CRequestThreadLock&) = delete;
    void Lock() { ::EnterCriticalSection(&m_cs); }
    void Unlock() { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

// TRequest: what a caller hands over (copied in and out whole). TReply: the answer. TLock: anything
// with Lock() and Unlock().
template <class TRequest, class TReply, class TLock>
class CRequestThreadCore {
public:
    // The body of the worker; its result becomes the thread's exit code.
    virtual DWORD ThreadProc() = 0;
    virtual ~CRequestThreadCore();

    CRequestThreadCore(const CRequestThreadCore&) = delete;
    CRequestThreadCore& operator=(const CRequestThreadCore&) = delete;

    // Starts the worker; FALSE while one exists or when it cannot be started.
    BOOL Create();
    // Forgets the thread: waits for it to end (unless called on the worker itself) and closes the
    // handle. Owners call it after their stop request has been answered.
    void Close();
    BOOL ThreadExists() const { return m_hThread != nullptr; }
    // Signalled while a request waits for its reply: a worker may wait on it with other handles.
    HANDLE GetRequestHandle() const { return m_hRequest; }

    // The start routine of every worker: COM for the thread (when ole32 is loaded), then ThreadProc.
    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    // CoInitializeEx(nullptr, COINIT_DISABLE_OLE1DDE) looked up at run time in an already loaded
    // ole32.dll, so programs that never load COM do not need it; E_FAIL when it is not there.
    static HRESULT CoInitializeHelper();

    TLock m_AccessLock;  // serialises Create and the calls
    TLock m_WorkerLock;  // for derived classes

protected:
    CRequestThreadCore();

    // Owner side: posts request and waits for its reply. failure is returned at once when no worker
    // exists, and when the worker ends without answering.
    TReply CallWorkerCore(const TRequest& request, TReply failure);
    // Worker side.
    const TRequest& WaitRequest();
    bool PeekRequest(TRequest* request);
    void ReplyCore(TReply value);
    const TRequest& PendingRequest() const { return m_request; }
    bool EventsReady() const { return m_hRequest && m_hReply; }

    HANDLE m_hRequest;  // manual reset: set by a call, cleared only by the reply
    HANDLE m_hReply;    // auto reset
    TRequest m_request;
    TReply m_reply;
    // Written by the caller before the request event is set and read by the worker after it saw
    // it; the reply's number likewise the other way round, so the events order every access.
    DWORD m_callSequence;
    DWORD m_takenSequence;  // worker only: the request taken and not yet answered, 0 for none
    DWORD m_replySequence;
    HANDLE volatile m_hThread;  // null while no thread is held
    DWORD m_ThreadId;

private:
    static unsigned __stdcall StartRoutine(void* pv) { return static_cast<unsigned>(InitialThreadProc(pv)); }
    using PFNGENERIC = void (*)();
    static PFNGENERIC Ole32Proc(const char* name);
    // Waits for the previous worker to be gone, unless we are that worker.
    void WaitForPreviousWorker();

    class CGuard {
    public:
        explicit CGuard(TLock& lock) : m_lock(lock) { m_lock.Lock(); }
        ~CGuard() { m_lock.Unlock(); }
        CGuard(const CGuard&) = delete;
        CGuard& operator=(const CGuard&) = delete;

    private:
        TLock& m_lock;
    };

    // Ours alone (never handed to derived classes), so waits on it stay valid even when the worker
    // closes m_hThread early. Replaced by the next Create, closed by the destructor.
    HANDLE m_hWorker;
};

template <class TRequest, class TReply, class TLock>
CRequestThreadCore<TRequest, TReply, TLock>::CRequestThreadCore()
    : m_hRequest(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hReply(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_request(),
      m_reply(),
      m_callSequence(0),
      m_takenSequence(0),
      m_replySequence(0),
      m_hThread(nullptr),
      m_ThreadId(0),
      m_hWorker(nullptr)
{
}

template <class TRequest, class TReply, class TLock>
CRequestThreadCore<TRequest, TReply, TLock>::~CRequestThreadCore()
{
    Close();
    // A worker that let go of its handle may still be on its way out; it must not outlive the
    // events it touches.
    WaitForPreviousWorker();
    if (m_hWorker)
        ::CloseHandle(m_hWorker);
    if (m_hRequest)
        ::CloseHandle(m_hRequest);
    if (m_hReply)
        ::CloseHandle(m_hReply);
}

template <class TRequest, class TReply, class TLock>
void CRequestThreadCore<TRequest, TReply, TLock>::WaitForPreviousWorker()
{
    if (m_hWorker && ::GetCurrentThreadId() != m_ThreadId)
        ::WaitForSingleObject(m_hWorker, INFINITE);
}

template <class TRequest, class TReply, class TLock>
BOOL CRequestThreadCore<TRequest, TReply, TLock>::Create()
{
    CGuard guard(m_AccessLock);
    if (m_hThread)
        return FALSE;
    // Without both events no request could ever be answered.
    if (!EventsReady())
        return FALSE;
    WaitForPreviousWorker();
    if (m_hWorker) {
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    // What a worker left behind (a request it never took, a reply nobody asked for) is not the new
    // worker's business.
    ::ResetEvent(m_hRequest);
    ::ResetEvent(m_hReply);
    m_takenSequence = 0;

    unsigned id = 0;
    // Suspended until the handle and id are stored: the worker may look at both at once.
    HANDLE h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &StartRoutine, this, CREATE_SUSPENDED, &id));
    if (!h)
        return FALSE;
    HANDLE watch = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0))
        watch = nullptr;  // calls then wait for the reply alone, as the base classes do
    m_hWorker = watch;
    m_ThreadId = id;
    m_hThread = h;
    ::ResumeThread(h);
    return TRUE;
}

template <class TRequest, class TReply, class TLock>
void CRequestThreadCore<TRequest, TReply, TLock>::Close()
{
    HANDLE h = static_cast<HANDLE>(::InterlockedExchangePointer(&m_hThread, nullptr));
    if (!h)
        return;
    if (::GetCurrentThreadId() != m_ThreadId)
        ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
}

template <class TRequest, class TReply, class TLock>
TReply CRequestThreadCore<TRequest, TReply, TLock>::CallWorkerCore(const TRequest& request, TReply failure)
{
    CGuard guard(m_AccessLock);
    if (!m_hThread)
        return failure;
    ::ResetEvent(m_hReply);
    m_request = request;
    // 0 stands for "no request": it is skipped when the count wraps.
    if (++m_callSequence == 0)
        ++m_callSequence;
    const DWORD sequence = m_callSequence;
    ::SetEvent(m_hRequest);
    HANDLE waits[2] = {m_hReply, m_hWorker};
    for (;;) {
        // The reply comes first in the list: a worker that answers and then ends is an answer.
        const DWORD got = ::WaitForMultipleObjects(m_hWorker ? 2 : 1, waits, FALSE, INFINITE);
        if (got != WAIT_OBJECT_0)
            break;
        if (m_replySequence == sequence)
            return m_reply;
    }
    // The worker is gone without answering; nobody else will.
    ::ResetEvent(m_hRequest);
    return failure;
}

template <class TRequest, class TReply, class TLock>
const TRequest& CRequestThreadCore<TRequest, TReply, TLock>::WaitRequest()
{
    ::WaitForSingleObject(m_hRequest, INFINITE);
    m_takenSequence = m_callSequence;
    return m_request;
}

template <class TRequest, class TReply, class TLock>
bool CRequestThreadCore<TRequest, TReply, TLock>::PeekRequest(TRequest* request)
{
    if (::WaitForSingleObject(m_hRequest, 0) != WAIT_OBJECT_0)
        return false;
    m_takenSequence = m_callSequence;
    if (request)
        *request = m_request;
    return true;
}

template <class TRequest, class TReply, class TLock>
void CRequestThreadCore<TRequest, TReply, TLock>::ReplyCore(TReply value)
{
    const DWORD sequence = m_takenSequence;
    if (sequence == 0)
        return;  // nothing taken, or already answered
    m_takenSequence = 0;
    m_reply = value;
    m_replySequence = sequence;
    // Cleared before the reply is signalled, so the worker cannot see the same request twice.
    ::ResetEvent(m_hRequest);
    ::SetEvent(m_hReply);
}

template <class TRequest, class TReply, class TLock>
typename CRequestThreadCore<TRequest, TReply, TLock>::PFNGENERIC
CRequestThreadCore<TRequest, TReply, TLock>::Ole32Proc(const char* name)
{
    HMODULE ole32 = ::GetModuleHandleW(L"ole32.dll");
    FARPROC proc = ole32 ? ::GetProcAddress(ole32, name) : nullptr;
    // Through void(*)() so the later cast to the real type is a plain, warning-free one.
    return reinterpret_cast<PFNGENERIC>(proc);
}

template <class TRequest, class TReply, class TLock>
HRESULT CRequestThreadCore<TRequest, TReply, TLock>::CoInitializeHelper()
{
    auto init = reinterpret_cast<HRESULT(WINAPI*)(LPVOID, DWORD)>(Ole32Proc("CoInitializeEx"));
    return init ? init(nullptr, COINIT_DISABLE_OLE1DDE) : E_FAIL;
}

template <class TRequest, class TReply, class TLock>
DWORD WINAPI CRequestThreadCore<TRequest, TReply, TLock>::InitialThreadProc(LPVOID pv)
{
    auto* self = static_cast<CRequestThreadCore*>(pv);
    const HRESULT hrCom = CoInitializeHelper();
    // Nothing of the object is touched after ThreadProc: it may have dropped the last reference to
    // its own object.
    const DWORD result = self->ThreadProc();
    if (SUCCEEDED(hrCom)) {
        if (auto uninit = reinterpret_cast<void(WINAPI*)()>(Ole32Proc("CoUninitialize")))
            uninit();
    }
    return result;
}
