// What the asynchronous socket writes to the trace channel. Its own program: the test owns the
// desktop's one trace viewer window while it runs (ctest resource lock zc_trace_viewer).
#include "net/ZASocket.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nettest::WaitFor;

namespace {

// Stands in for the trace viewer: a window of class "RECV_CLASS" titled "RECV" that keeps the
// texts it is sent.
std::vector<std::string> g_traces;

LRESULT CALLBACK ViewerProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_COPYDATA)
    {
        const COPYDATASTRUCT* pData = (const COPYDATASTRUCT*)lParam;
        if (pData->cbData)
            g_traces.emplace_back((const char*)pData->lpData, pData->cbData - 1);
        return 1;
    }
    return DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

TEST(ZASocketTrace, SendTracesTheCommandWordNotThePayload)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"RECV_CLASS";
    RegisterClassW(&wc);
    // Another viewer would take the trace; wait until none is up.
    ASSERT_TRUE(WaitFor([] { return FindWindowW(L"RECV_CLASS", L"RECV") == NULL; }, 10000));
    HWND hViewer = CreateWindowW(L"RECV_CLASS", L"RECV", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                 GetModuleHandleW(NULL), NULL);
    ASSERT_NE(nullptr, hViewer);

    g_traces.clear();
    ZASocket sock;
    sock.Send("Auth,1,SECRET-SESSION-KEY,member\r\n");
    DestroyWindow(hViewer);

    bool bCommand = false;
    for (const std::string& t : g_traces)
    {
        EXPECT_EQ(std::string::npos, t.find("SECRET")) << t;
        EXPECT_EQ(std::string::npos, t.find("member")) << t;
        if (t.rfind(">>Auth", 0) == 0)
            bCommand = true;
    }
    EXPECT_TRUE(bCommand) << "no \">>Auth\" trace among " << g_traces.size();
}

} // namespace
