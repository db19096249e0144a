// A stand-in for the debug trace viewer, for tests of whatever traces.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

inline constexpr LRESULT kViewerAnswer = 0x5A17;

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
    // Every record, whoever sent it.
    std::vector<Record> AllRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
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
