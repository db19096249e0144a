#include "DebugTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

const LRESULT kViewerAnswer = 0x5A17;

// A stand-in for the trace viewer: a top-level window of the given class and title on a thread
// of its own, recording every WM_COPYDATA it gets. With 'stall' set its thread stops pumping
// messages after creating the window, like a hung viewer.
class FakeViewer
{
public:
    struct Record {
        ULONG_PTR dwData;
        DWORD cbData;
        std::string bytes;
        WPARAM wParam;
    };

    FakeViewer(const wchar_t* className, const wchar_t* title, bool stall = false)
        : m_className(className), m_title(title), m_stall(stall)
    {
        m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, &FakeViewer::ThreadMain, this, 0, nullptr);
        WaitForSingleObject(m_ready, 10000);
    }
    ~FakeViewer()
    {
        SetEvent(m_release);
        if (m_hwnd)
            PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        WaitForSingleObject(m_thread, 20000);
        CloseHandle(m_thread);
        CloseHandle(m_ready);
        CloseHandle(m_release);
    }

    HWND Window() const { return m_hwnd; }
    int Count() const { return m_count.load(); }
    // The records whose text begins with this process's marker: other programs running at the
    // same time may trace to any viewer they find.
    std::vector<Record> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Record> mine;
        for (const Record& r : m_records) {
            if (r.bytes.compare(0, Marker().size(), Marker()) == 0)
                mine.push_back(r);
        }
        return mine;
    }

    static const std::string& Marker()
    {
        static const std::string marker = "zc" + std::to_string(GetCurrentProcessId()) + ":";
        return marker;
    }

private:
    static DWORD WINAPI ThreadMain(void* param)
    {
        static_cast<FakeViewer*>(param)->Run();
        return 0;
    }

    void Run()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &FakeViewer::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = m_className.c_str();
        RegisterClassW(&wc);  // fails harmlessly when an earlier viewer registered it
        m_hwnd = CreateWindowExW(0, m_className.c_str(), m_title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                 100, 100, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetEvent(m_ready);
        if (m_stall) {
            // Hung until released: long enough that an unbounded send would fail the test
            // instead of hanging it.
            WaitForSingleObject(m_release, 15000);
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<FakeViewer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (message) {
        case WM_COPYDATA: {
            if (!self)
                return 0;
            ++self->m_count;
            if (self->m_stall)
                return 0;  // the sender has given up by now; its record is gone
            const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            Record copy{record->dwData, record->cbData,
                        std::string(static_cast<const char*>(record->lpData), record->cbData), wParam};
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_records.push_back(copy);
            return kViewerAnswer;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    std::wstring m_className;
    std::wstring m_title;
    bool m_stall;
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    HANDLE m_thread = nullptr;
    HWND m_hwnd = nullptr;
    std::atomic<int> m_count{0};
    std::mutex m_mutex;
    std::vector<Record> m_records;
};

std::string Ansi(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

TEST(DebugTrace, ViewerReceivesAnAnsiRecordWithItsTerminator)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    ASSERT_NE(viewer.Window(), nullptr);

    const CString name = L"cast";
    const std::string& marker = FakeViewer::Marker();
    EXPECT_EQ(DebugTrace(L"%Sstate %d of %s: %s", marker.c_str(), 7, name, L"한국어"), kViewerAnswer);
    EXPECT_EQ(DebugTrace("%snarrow %s %u", marker.c_str(), "text", 5u), kViewerAnswer);

    const auto records = viewer.Records();
    ASSERT_EQ(records.size(), 2u);
    const std::string expected = marker + Ansi(L"state 7 of cast: 한국어");
    EXPECT_EQ(records[0].dwData, 0u);
    EXPECT_EQ(records[0].wParam, 0u);
    EXPECT_EQ(records[0].cbData, expected.size() + 1);
    EXPECT_EQ(records[0].bytes, expected + std::string(1, '\0'));
    EXPECT_EQ(records[1].dwData, 0u);
    EXPECT_EQ(records[1].bytes, marker + "narrow text 5" + '\0');
}

TEST(DebugTrace, LongTextsAreCutTo4095CharactersScriptTracesAreNot)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    ASSERT_NE(viewer.Window(), nullptr);

    // Lengths of the whole text, marker included.
    struct Case {
        size_t length;
        size_t sent;
    };
    const Case cases[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
    const std::string& marker = FakeViewer::Marker();
    const std::wstring wideMarker(marker.begin(), marker.end());
    for (const Case& c : cases) {
        DebugTrace(L"%s%s", wideMarker.c_str(), std::wstring(c.length - marker.size(), L'x').c_str());
        DebugTrace("%s%s", marker.c_str(), std::string(c.length - marker.size(), 'n').c_str());
    }
    ScriptDebugTrace(L"%s@@r%s", wideMarker.c_str(), std::wstring(5000, L'y').c_str());

    const auto records = viewer.Records();
    ASSERT_EQ(records.size(), 2 * (sizeof(cases) / sizeof(cases[0])) + 1);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "length " << cases[i].length);
        EXPECT_EQ(records[2 * i].cbData, cases[i].sent + 1);
        EXPECT_EQ(records[2 * i].bytes, marker + std::string(cases[i].sent - marker.size(), 'x') + '\0');
        EXPECT_EQ(records[2 * i + 1].cbData, cases[i].sent + 1);
        EXPECT_EQ(records[2 * i + 1].bytes, marker + std::string(cases[i].sent - marker.size(), 'n') + '\0');
    }
    EXPECT_EQ(records.back().cbData, marker.size() + 5004u);
    EXPECT_EQ(records.back().bytes, marker + "@@r" + std::string(5000, 'y') + '\0');
}

TEST(DebugTrace, WithoutAViewerNothingIsFormattedOrSent)
{
    // Windows that match only the class or only the title are not the viewer.
    FakeViewer otherTitle(L"RECV_CLASS", L"RECV2");
    FakeViewer otherClass(L"RECV_OTHER", L"RECV");
    ASSERT_EQ(FindDebugTraceWindow(), nullptr);

    // Formatting this argument would read through a bad pointer: it must not be looked at.
    const wchar_t* bad = reinterpret_cast<const wchar_t*>(static_cast<INT_PTR>(16));
    EXPECT_EQ(DebugTrace(L"%s", bad), 0);
    EXPECT_EQ(DebugTrace("%s", reinterpret_cast<const char*>(bad)), 0);
    ScriptDebugTrace(L"%s", bad);
    EXPECT_EQ(otherTitle.Count(), 0);
    EXPECT_EQ(otherClass.Count(), 0);
}

TEST(DebugTrace, HungViewerDoesNotStallTheCaller)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV", /*stall=*/true);
    ASSERT_NE(viewer.Window(), nullptr);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(DebugTrace(L"nobody reads %s", L"this"), 0);
    const ULONGLONG waited = GetTickCount64() - start;
    // The viewer stays hung for 15 s; returning well before proves the send is bounded.
    EXPECT_LT(waited, 10000u);
}

}  // namespace
