// What the output tests share: a broadcast-like Ogg stream (OGM video with key frames and Vorbis),
// a window that collects the outputs' notifications, a clock that runs ahead of the system's, and
// a non-blocking loopback client.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "BufferTestUtil.h"
#include "NetTestUtil.h"

namespace outtest {

constexpr LONG kVideoSerial = 0x5101;
constexpr LONG kAudioSerial = 0x5102;

// One video frame per page (a key frame every 10, 25 a second) and Vorbis paged by libogg.
struct Broadcast {
    TestStream video;
    TestStream audio;
    std::vector<TestPage> pages;
    size_t headerPages = 0;

    // A frame takes width x height x 2 bytes.
    Broadcast(int frames, double audioSeconds, int width = 16, int height = 16)
        : video(MakeOgmVideo(kVideoSerial, frames, width, height)), audio(MakeVorbis(kAudioSerial, audioSeconds))
    {
        video.Page(true, 1);
        audio.Page(true);
        pages = Mux({&video, &audio});
        while (headerPages < pages.size() && pages[headerPages].isHeader)
            ++headerPages;
    }
    Bytes Header() const
    {
        return Concat(std::vector<TestPage>(pages.begin(), pages.begin() + headerPages));
    }
};

// The frame number a fixture video packet carries (its first data byte is 7 x the number).
inline int FrameNumber(const BYTE* packet, long bytes)
{
    if (bytes < 2)
        return -1;
    for (int i = 0; i < 256; ++i)
        if (static_cast<BYTE>(i * 7) == packet[1])
            return i;
    return -1;
}

// A message-only window on the test's thread that keeps every registered message it gets.
class NotifyWindow {
public:
    struct Note {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    NotifyWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &NotifyWindow::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcOutputTestNotify";
        ::RegisterClassW(&wc);
        m_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NotifyWindow() { ::DestroyWindow(m_window); }
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Handle() const { return m_window; }
    void Pump()
    {
        MSG msg;
        while (::PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    // The wParams of one message, in arrival order.
    std::vector<WPARAM> Codes(UINT message) { return Fields<WPARAM>(message, &Note::wParam); }
    // The lParams of one message, in arrival order.
    std::vector<LPARAM> Values(UINT message) { return Fields<LPARAM>(message, &Note::lParam); }
    // Waits (pumping) until the message arrived `count` times.
    bool WaitFor(UINT message, size_t count = 1, DWORD timeoutMs = 15000)
    {
        return nettest::WaitFor([&] { return Codes(message).size() >= count; }, timeoutMs);
    }

private:
    template <class T>
    std::vector<T> Fields(UINT message, T Note::*field)
    {
        Pump();
        std::vector<T> fields;
        for (const Note& n : m_notes)
            if (n.message == message)
                fields.push_back(n.*field);
        return fields;
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<NotifyWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message >= 0xC000)
            self->m_notes.push_back({message, wParam, lParam});
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window;
    std::vector<Note> m_notes;
};

// The system clock plus an offset the test sets: a server's idle time runs out without waiting.
class AheadTicks : public ZTickSource {
public:
    DWORD GetTick() override
    {
        ++m_reads;
        return ::GetTickCount() + m_ahead;
    }
    void SetAhead(DWORD ms) { m_ahead = ms; }
    long Reads() const { return m_reads; }

private:
    std::atomic<DWORD> m_ahead{0};
    std::atomic<long> m_reads{0};
};

// A non-blocking client on 127.0.0.1 that keeps what it receives.
class Client {
public:
    // receiveBuffer: the socket's receive buffer when not 0 (a small one for a client that never reads).
    explicit Client(int port, int receiveBuffer = 0)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                         sizeof(receiveBuffer));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<u_short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        nettest::SetNonBlocking(m_socket);
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    bool Send(const std::string& text) const
    {
        return ::send(m_socket, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
    }
    // Takes what has arrived; notes the server's close.
    void Pump()
    {
        char chunk[65536];
        for (;;) {
            const int got = ::recv(m_socket, chunk, sizeof(chunk), 0);
            if (got > 0) {
                m_received.append(chunk, got);
                continue;
            }
            if (got == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)
                m_closed = true;
            return;
        }
    }
    bool Closed() const { return m_closed; }
    const std::string& Received() const { return m_received; }
    void Close()
    {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

private:
    SOCKET m_socket;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
};

// An object that answers nothing but IUnknown: no stream buffer behind it.
class NoStreamBuffer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

inline std::string AsText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::string AsText(const ZOggPage& page)
{
    return std::string(reinterpret_cast<const char*>(page.header), page.headerLength) +
           std::string(reinterpret_cast<const char*>(page.body), page.bodyLength);
}

}  // namespace outtest
