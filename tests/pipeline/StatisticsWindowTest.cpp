// The image object the statistics window draws with, and the statistics window itself: shown only
// while the switch file exists, drawn from the server's figures on its timer. Needs the display.
#include <gtest/gtest.h>

#include <memory>

#include "NetTestUtil.h"
#include "PmsServer.h"
#include "ZDib.h"
#include "ZOggHttpGetOutput.h"

namespace {

const wchar_t kSwitchFile[] = L"c:\\debug_brenvick.txt";

// Creates the switch file for its lifetime, and removes it whatever the test does.
class SwitchFile {
public:
    SwitchFile()
    {
        HANDLE h = ::CreateFileW(kSwitchFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        m_made = h != INVALID_HANDLE_VALUE;
        if (m_made)
            ::CloseHandle(h);
    }
    ~SwitchFile() { ::DeleteFileW(kSwitchFile); }
    bool Made() const { return m_made; }

private:
    bool m_made;
};

// A visible pop-up to draw into, on the test's thread.
class TargetWindow {
public:
    TargetWindow(int width, int height)
    {
        m_window = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                     nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        Pump();
    }
    ~TargetWindow() { ::DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }
    static void Pump()
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    COLORREF Pixel(int x, int y) const
    {
        HDC dc = ::GetDC(m_window);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(m_window, dc);
        return c;
    }

private:
    HWND m_window;
};

bool DarkPixelIn(HWND window, int top, int bottom, int width)
{
    HDC dc = ::GetDC(window);
    bool found = false;
    for (int y = top; y < bottom && !found; ++y)
        for (int x = 0; x < width && !found; ++x) {
            const COLORREF c = ::GetPixel(dc, x, y);
            found = c != CLR_INVALID && GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
        }
    ::ReleaseDC(window, dc);
    return found;
}

}  // namespace

TEST(ZDib, CreateTakesTheKnownDepthsAndSizes)
{
    const struct {
        int width, height, depth;
        bool made;
        int stride;
    } cases[] = {
        {10, 10, 1, true, 4},    {10, 10, 4, true, 8},  {10, 10, 8, true, 12}, {10, 10, 16, true, 20},
        {10, 10, 24, true, 32},  {10, 10, 32, true, 40}, {0, 10, 24, false, 0}, {10, 0, 24, false, 0},
        {0x7FFFFFFF, 1, 24, false, 0}, {10, 10, 2, false, 0}, {10, 10, 15, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        ZDib dib;
        EXPECT_EQ(dib.Create(c.width, c.height, c.depth), c.made);
        EXPECT_EQ(dib.GetStride(), c.stride);
        EXPECT_EQ(dib.GetWidth(), c.made ? c.width : 0);
        EXPECT_EQ(dib.GetBitCount(), c.made ? c.depth : 0);
        EXPECT_EQ(dib.GetBitmap() != nullptr, c.made);
    }
    ZDib empty;
    EXPECT_EQ(empty.GetColorKey(), static_cast<COLORREF>(0xFF00FF));
    EXPECT_EQ(empty.GetDC(), nullptr);
    EXPECT_FALSE(empty.Fill(RGB(1, 2, 3)));
}

TEST(ZDib, KeepsThePaletteAndFillsTrueColourImages)
{
    const RGBQUAD palette[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    ZDib indexed;
    ASSERT_TRUE(indexed.Create(8, 2, 8, 2, palette));
    RGBQUAD read[2] = {};
    ASSERT_EQ(::GetDIBColorTable(indexed.GetDC(), 0, 2, read), 2u);
    EXPECT_EQ(memcmp(read, palette, sizeof palette), 0);
    EXPECT_FALSE(indexed.Fill(RGB(1, 2, 3))) << "only 24 and 32 bits are filled";

    for (int depth : {24, 32}) {
        ZDib dib;
        ASSERT_TRUE(dib.Create(5, 3, depth));
        ASSERT_TRUE(dib.Fill(RGB(1, 2, 3)));
        const int bytes = depth / 8;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const BYTE* p = dib.GetBits() + y * dib.GetStride() + x * bytes;
                EXPECT_TRUE(p[0] == 3 && p[1] == 2 && p[2] == 1) << depth << " bits at " << x << "," << y;
            }
    }
}

TEST(ZDib, DrawsToAWindowWithOrWithoutItsOwnDeviceContext)
{
    TargetWindow target(60, 40);
    ZDib dib;
    ASSERT_TRUE(dib.Create(20, 10, 24));
    ASSERT_TRUE(dib.Fill(RGB(255, 0, 0)));
    ASSERT_TRUE(dib.DrawToWindow(target.Handle(), 5, 6, 0, 0, -1, -1, SRCCOPY));
    EXPECT_EQ(target.Pixel(5, 6), RGB(255, 0, 0));
    EXPECT_EQ(target.Pixel(24, 15), RGB(255, 0, 0));
    EXPECT_NE(target.Pixel(25, 16), RGB(255, 0, 0)) << "the image's own size";

    // Drawn on through its own context, which holds the bitmap: the copy still shows it.
    HDC dc = dib.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dib.GetDC(), dc) << "made once";
    RECT all = {0, 0, 20, 10};
    HBRUSH blue = ::CreateSolidBrush(RGB(0, 0, 255));
    ::FillRect(dc, &all, blue);
    ::DeleteObject(blue);
    ASSERT_TRUE(dib.DrawToWindow(target.Handle(), 30, 0, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(target.Pixel(33, 3), RGB(0, 0, 255));
    EXPECT_NE(target.Pixel(34, 3), RGB(0, 0, 255));
    dib.ReleaseDC();

    EXPECT_FALSE(dib.DrawToWindow(target.Handle(), 0, 0, 0, 0, 0, 5, SRCCOPY)) << "nothing to copy";
    HWND gone = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    ::DestroyWindow(gone);
    EXPECT_FALSE(dib.DrawToWindow(gone, 0, 0, 0, 0, -1, -1, SRCCOPY)) << "no device context";
}

TEST(PmsStatisticsWindow, WithoutTheSwitchFileAnInvisibleWindowStandsIn)
{
    ::DeleteFileW(kSwitchFile);
    nettest::WinsockScope winsock;
    CPmsServer server(&CreateHttpGetPeer, nullptr, nullptr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(server.Start(nullptr, 0));
    HWND window = server.GetWindow();
    ASSERT_NE(window, nullptr);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, L"PMS_SERVER");
    EXPECT_FALSE(::IsWindowVisible(window));
    RECT rect;
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(::GetPropW(window, L"PMC_SERVER_PROP"), static_cast<HANDLE>(&server));
    EXPECT_EQ(server.GetRunning(), 1) << "the server runs the same";
}

TEST(PmsStatisticsWindow, TheSwitchFileShowsTheWindowWithTheFigures)
{
    SwitchFile switchFile;
    ASSERT_TRUE(switchFile.Made()) << "cannot create the switch file";
    nettest::WinsockScope winsock;
    auto server = std::make_unique<CPmsServer>(&CreateHttpGetPeer, nullptr, nullptr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(server->Start(nullptr, 0));
    HWND window = server->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(::IsWindowVisible(window));
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"PMS_SERVER");
    RECT rect;
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right, ::GetSystemMetrics(SM_CXSCREEN)) << "right edge on the screen's";
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 500);

    // The timer draws the first line (the figures) on white, then the log from the second line on,
    // oldest first.
    RECT client;
    ::GetClientRect(window, &client);
    const auto drawn = [&] {
        HDC dc = ::GetDC(window);
        const COLORREF background = ::GetPixel(dc, client.right - 10, 300);
        ::ReleaseDC(window, dc);
        return background == RGB(255, 255, 255) && DarkPixelIn(window, 0, 14, client.right);
    };
    EXPECT_TRUE(nettest::WaitFor(drawn, 10000)) << "figures drawn";
    EXPECT_FALSE(DarkPixelIn(window, 14, 28, client.right)) << "no log line yet";
    for (int i = 0; i < CPmsServer::LOG_SLOTS; ++i)
        server->Log(L"%-15s - disconnected", L"127.0.0.1");
    EXPECT_TRUE(nettest::WaitFor([&] { return DarkPixelIn(window, 14, 28, client.right); }, 10000))
        << "the oldest of sixty log lines on the second line";

    server.reset();
    EXPECT_FALSE(::IsWindow(window)) << "closed with the server";
}
