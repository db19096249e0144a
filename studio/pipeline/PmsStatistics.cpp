// The streaming server's statistics: the connection log and the diagnostics window, which shows
// only when the switch file exists (an invisible window of the same class stands in otherwise, so
// the server's window handling is the same either way).
#include "PmsServer.h"

#include "Win32Util.h"

namespace {

// The class is registered under this name and every window of it carries the same title.
const wchar_t kClassName[] = L"PMS_SERVER";
// The window holds a pointer to its server under this property name, which WindowProc reads back
// for each message.
const wchar_t kServerProperty[] = L"PMC_SERVER_PROP";
const wchar_t kSwitchFile[] = L"c:\\debug_brenvick.txt";
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 940;
constexpr UINT_PTR kRedrawTimer = 1;
constexpr UINT kRedrawMs = 300;
// At 14 pixels a row, the 60 log slots alone take 840 of the window's 940 pixels, so the peer
// lines past the first few fall below the initial client area.
constexpr int kLineHeight = 14;

// Opening the file tells whether it exists. A file that exists but cannot be opened counts as
// absent. The share flags let it open while another program holds it.
bool SwitchFileExists()
{
    HANDLE file = ::CreateFileW(kSwitchFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

}  // namespace

// The slot at m_nextLog is the oldest, so it is overwritten. After 61 lines, slot 0 holds the
// 61st, m_nextLog is 1, and GetLog(0) returns the 2nd.
void CPmsServer::LogText(const CString& text)
{
    m_log[m_nextLog] = FormatCurrentTime(L"%H:%M:%S - ") + text;
    m_nextLog = (m_nextLog + 1) % LOG_SLOTS;
}

void CPmsServer::CreateStatisticsWindow(HINSTANCE instance)
{
    if (!instance)
        instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CPmsServer::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    // A second server in the process finds the class registered already.
    ::RegisterClassExW(&wc);

    // Without the switch file the window is a zero-sized popup that is never shown and gets no
    // timer, so Redraw never runs and no DIB or font is made.
    if (SwitchFileExists()) {
        const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
        m_window = ::CreateWindowExW(0, kClassName, kClassName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                     screenWidth - kWindowWidth, 0, kWindowWidth, kWindowHeight, nullptr, nullptr,
                                     instance, nullptr);
        if (m_window) {
            ::ShowWindow(m_window, SW_SHOW);
            ::SetTimer(m_window, kRedrawTimer, kRedrawMs, nullptr);
        }
        // The DIB starts at the window's outer size; Redraw enlarges it when the client area
        // outgrows it.
        m_dib.Create(kWindowWidth, kWindowHeight, 24);
        LOGFONTW font = {};
        // A negative height asks for a character height of 12 pixels.
        font.lfHeight = -12;
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        font.lfQuality = NONANTIALIASED_QUALITY;
        font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lstrcpynW(font.lfFaceName, L"Courier New", LF_FACESIZE);
        m_font = ::CreateFontIndirectW(&font);
    } else {
        m_window = ::CreateWindowExW(0, kClassName, kClassName, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                     nullptr);
    }
    // The property is set only after creation, so messages sent while the window is being created
    // find no server and get the default handling alone.
    if (m_window)
        ::SetPropW(m_window, kServerProperty, this);
}

LRESULT CALLBACK CPmsServer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before the property is set, or after WM_DESTROY has removed it, fall
    // through to the default handling.
    auto* server = static_cast<CPmsServer*>(::GetPropW(window, kServerProperty));
    if (server) {
        switch (message) {
        case WM_DESTROY:
            ::RemovePropW(window, kServerProperty);
            // With the handle cleared, Redraw returns at once.
            server->m_window = nullptr;
            break;
        case WM_PAINT:
            // Paints what the last Redraw rendered; nothing is rendered here.
            server->m_dib.DrawToWindow(window, 0, 0, 0, 0, -1, -1, SRCCOPY);
            break;
        case WM_TIMER:
            if (wParam == kRedrawTimer)
                server->Redraw();
            break;
        default:
            break;
        }
    }
    // Handled messages go on to DefWindowProcW as well, which for WM_PAINT validates the window's
    // update region.
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void CPmsServer::GetStatisticsLines(CStringArray& lines) const
{
    lines.RemoveAll();
    // GetAverage rolls the counters on to now; the figures are the same from a copy.
    CBandwidthMeter meter = m_meter;
    CString line;
    line.Format(L"State:%d Speed:%dkb Count:%d TotSent:%I64dkb Suc:%d Fail:%d", m_running,
                static_cast<int>(meter.GetAverage() / 1000), GetPeerCount(),
                static_cast<LONGLONG>(meter.GetTotal() / 1024), m_succeeded, m_failed);
    lines.Add(line);
    // The source's own drops show why a cast looks jerky when the network and the viewers are fine.
    if (m_frameCounts && m_frameCounts->perSecond >= 0) {
        line.Format(L"Frames:%d/s Dropped:%d", static_cast<int>(m_frameCounts->perSecond),
                    static_cast<int>(m_frameCounts->dropped));
        lines.Add(line);
    }
    for (int i = 0; i < LOG_SLOTS; ++i)
        lines.Add(GetLog(i));
    for (POSITION pos = m_peers.GetHeadPosition(); pos;) {
        const CPmsPeerBase* peer = m_peers.GetNext(pos);
        line.Format(L"Peer: %hs %s", peer->GetPath().GetString(), peer->GetAddress());
        lines.Add(line);
    }
}

void CPmsServer::Redraw()
{
    if (!m_window)
        return;
    RECT client;
    ::GetClientRect(m_window, &client);
    // A minimized window has an empty client area and nothing to draw.
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // The DIB only grows, each side to the larger of its old size and the client's, so shrinking
    // the window never recreates it.
    if (client.right > m_dib.GetWidth() || client.bottom > m_dib.GetHeight()) {
        const int width = client.right > m_dib.GetWidth() ? client.right : m_dib.GetWidth();
        const int height = client.bottom > m_dib.GetHeight() ? client.bottom : m_dib.GetHeight();
        m_dib.Create(width, height, 24);
    }
    HDC dc = m_dib.GetDC();
    if (!dc)
        return;
    // If font creation failed, the DC keeps its current font.
    HGDIOBJ previousFont = m_font ? ::SelectObject(dc, m_font) : nullptr;
    m_dib.Fill(RGB(255, 255, 255));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));

    CStringArray lines;
    GetStatisticsLines(lines);
    RECT row = {0, 0, client.right, kLineHeight};
    for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
        const CString& text = lines[i];
        ::DrawTextW(dc, text.GetString(), text.GetLength(), &row, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        row.top += kLineHeight;
        row.bottom += kLineHeight;
    }
    if (previousFont)
        ::SelectObject(dc, previousFont);
    // Draws straight to the window instead of invalidating it, so no WM_PAINT is needed.
    m_dib.DrawToWindow(m_window, 0, 0, 0, 0, -1, -1, SRCCOPY);
}
