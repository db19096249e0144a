// ZThread: a worker thread driven by synchronous requests that carry a code and two arguments.
#pragma once

#include <windows.h>

#include "RequestThread.h"

struct ZThreadRequest {
    DWORD code;
    DWORD_PTR a;
    DWORD_PTR b;
};

class ZThread : public CRequestThreadCore<ZThreadRequest, LONG, CRequestThreadLock> {
public:
    ZThread();
    ~ZThread() override;

    // Starts the worker; false while one exists.
    bool Create();
    // Sends the request and waits for the reply; E_FAIL at once when no thread exists, and when the
    // thread ends without replying.
    LONG CallWorker(DWORD code, DWORD_PTR a, DWORD_PTR b);
    // Worker side: waits for a request, writes its arguments through the pointers that are not null
    // and returns its code. The request stays pending until Reply.
    DWORD GetRequest(DWORD_PTR* a, DWORD_PTR* b);
    // Worker side: true (and the code, when code is not null) while a request is pending.
    bool CheckRequest(DWORD* code);
    // Worker side: answers the pending request.
    void Reply(LONG value);
};
