// Pushes the live Ogg stream of a broadcast to the cast source server as one open-ended HTTP POST
// body: the stream header, then every data page of the stream buffer in sequence, and "END " when
// the broadcast stops. The owner learns the outcome through WM_HTTPPOST_NOTIFY.
#pragma once

#include <windows.h>

#include "dsbase.h"
#include "framework.h"
#include "ZOggPageCursor.h"
#include "ZOggStream.h"
#include "ZTickSource.h"

class CHttpClient;

class ZOggHttpPostOutput : public CAMThread {
public:
    enum Request : DWORD { RequestBegin = 0, RequestStop = 1 };
    enum Notify : WPARAM { NotifyConnected = 0, NotifyConnectFailed = 1, NotifySendFailed = 2, NotifyEnded = 3 };

    explicit ZOggHttpPostOutput(HWND owner);
    // For an owner whose window exists only after the output was made; while no push runs.
    void SetOwner(HWND owner) { m_owner = owner; }
    ~ZOggHttpPostOutput() override;
    ZOggHttpPostOutput(const ZOggHttpPostOutput&) = delete;
    ZOggHttpPostOutput& operator=(const ZOggHttpPostOutput&) = delete;

    // Stops a running push, then starts one from the first page the buffer holds. E_FAIL when the
    // object has no IZOggStreamBuffer or the thread cannot start.
    HRESULT Start(LPCWSTR url, LPCWSTR cookieSuffix, IUnknown* bufferObject);
    // Ends the push (the pages the buffer still holds, then "END ", when the connection stands)
    // and waits for the thread.
    void Stop();

    // A relay that takes no byte for this long while bytes wait is a send failure.
    enum { STALL_LIMIT_MS = 30000 };
    // The clock of the stall limit (null: the system's); before Start.
    void SetTickSource(ZTickSource* ticks) { m_ticks = ticks ? ticks : ZSystemTickSource(); }

private:
    DWORD ThreadProc() override;
    // Walks the buffer until a request comes; the notify code of a failure, or NotifyEnded.
    WPARAM Stream(CHttpClient& client);
    // Queues pages while the socket holds little; false when the socket refused them.
    bool QueuePages(CHttpClient& client, int limit);
    // Sends and reads once: false when the relay went away or took nothing for too long.
    bool Pump(CHttpClient& client);
    bool WaitForHeader(BYTE** header, LONG* length);
    void DrainAndEnd(CHttpClient& client);

    HWND m_owner;
    CString m_url;
    CString m_cookieSuffix;
    IZOggStreamBuffer* m_buffer;
    ZOggPageCursor m_cursor;
    ZTickSource* m_ticks;
    DWORD m_lastProgress;  // when the relay last took bytes, or had nothing waiting
};
