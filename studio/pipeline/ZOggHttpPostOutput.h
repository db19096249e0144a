// Pushes the live Ogg stream of a broadcast to the cast source server as one open-ended HTTP POST
// body: the stream header, then every data page of the stream buffer in sequence, and "END " when
// the broadcast stops. The owner learns the outcome through WM_HTTPPOST_NOTIFY.
#pragma once

#include <windows.h>

#include "dsbase.h"
#include "framework.h"
#include "ZOggStream.h"

class CHttpClient;

class ZOggHttpPostOutput : public CAMThread {
public:
    enum Request : DWORD { RequestBegin = 0, RequestStop = 1 };
    enum Notify : WPARAM { NotifyConnected = 0, NotifyConnectFailed = 1, NotifySendFailed = 2, NotifyEnded = 3 };

    explicit ZOggHttpPostOutput(HWND owner);
    ~ZOggHttpPostOutput() override;
    ZOggHttpPostOutput(const ZOggHttpPostOutput&) = delete;
    ZOggHttpPostOutput& operator=(const ZOggHttpPostOutput&) = delete;

    // Stops a running push, then starts one from the first page the buffer holds. E_FAIL when the
    // object has no IZOggStreamBuffer or the thread cannot start.
    HRESULT Start(LPCWSTR url, LPCWSTR cookieSuffix, IUnknown* bufferObject);
    // Ends the push ("END " when the connection stands) and waits for the thread.
    void Stop();

private:
    DWORD ThreadProc() override;
    // Walks the buffer until a request comes; the notify code of a failure, or NotifyEnded.
    WPARAM Stream(CHttpClient& client);
    bool WaitForHeader(BYTE** header, LONG* length);
    static void DrainAndEnd(CHttpClient& client);

    HWND m_owner;
    CString m_url;
    CString m_cookieSuffix;
    IZOggStreamBuffer* m_buffer;
    POSITION m_position;
    LONGLONG m_nextSequence;
};
