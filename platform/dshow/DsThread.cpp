/*
 * Maps CAMThread's request calls onto the request core, with E_FAIL as the value returned when no
 * worker can reply.
 */
#include "DsThread.h"

CAMThread::CAMThread(HRESULT* phr)
{
    if (phr && !EventsReady())
        *phr = E_OUTOFMEMORY;
}

CAMThread::~CAMThread() = default;

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    return CallWorkerCore(dwParam, static_cast<DWORD>(E_FAIL));
}

DWORD CAMThread::GetRequest()
{
    return WaitRequest();
}

BOOL CAMThread::CheckRequest(DWORD* pParam)
{
    return PeekRequest(pParam) ? TRUE : FALSE;
}

void CAMThread::Reply(DWORD dw)
{
    ReplyCore(dw);
}
