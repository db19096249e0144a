// CAMThread: a worker thread driven by synchronous requests that carry one value.
#pragma once

#include <windows.h>

#include "DsSync.h"
#include "RequestThread.h"

class CAMThread : public CRequestThreadCore<DWORD, DWORD, CCritSec> {
public:
    // phr receives E_OUTOFMEMORY when the events could not be made (Create then refuses to start).
    explicit CAMThread(HRESULT* phr = nullptr);
    ~CAMThread() override;

    // Sends dwParam and waits for the reply; E_FAIL at once when no thread exists, and when the
    // thread ends without replying.
    DWORD CallWorker(DWORD dwParam);
    // Worker side: waits for a request and returns its value; the request stays pending until Reply.
    DWORD GetRequest();
    // Worker side: TRUE (and the value, when pParam is not null) while a request is pending.
    BOOL CheckRequest(DWORD* pParam);
    // Worker side: answers the pending request.
    void Reply(DWORD dw);
    // The value of the latest request, without waiting.
    DWORD GetRequestParam() const { return PendingRequest(); }
};
