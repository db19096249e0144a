/*
 * Adapts the request-thread core to requests made of a code and two pointer-sized arguments. The
 * caller blocks in CallWorker while the worker takes the request with GetRequest, may peek at it
 * with CheckRequest, and answers it with Reply.
 */
#include "ZThread.h"

ZThread::ZThread() = default;

ZThread::~ZThread() = default;

bool ZThread::Create()
{
    return CRequestThreadCore::Create() != FALSE;
}

LONG ZThread::CallWorker(DWORD code, DWORD_PTR a, DWORD_PTR b)
{
    return CallWorkerCore(ZThreadRequest{code, a, b}, static_cast<LONG>(E_FAIL));
}

DWORD ZThread::GetRequest(DWORD_PTR* a, DWORD_PTR* b)
{
    const ZThreadRequest& request = WaitRequest();
    if (a)
        *a = request.a;
    if (b)
        *b = request.b;
    return request.code;
}

bool ZThread::CheckRequest(DWORD* code)
{
    ZThreadRequest request;
    if (!PeekRequest(&request))
        return false;
    if (code)
        *code = request.code;
    return true;
}

void ZThread::Reply(LONG value)
{
    ReplyCore(value);
}
