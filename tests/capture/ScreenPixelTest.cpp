// The grabber against the real display: a topmost window of known colours is put on the screen and
// read back from the frames.
#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "DsTestSupport.h"

namespace {

constexpr COLORREF TOP = RGB(0xE0, 0x20, 0x20);
constexpr COLORREF BOTTOM = RGB(0x20, 0x20, 0xE0);
constexpr COLORREF BACK = RGB(0x11, 0x22, 0x33);
constexpr COLORREF WHITE = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF BLACK = RGB(0, 0, 0);
// Left edge of the built-in standby picture: its first bar.
constexpr COLORREF STANDBY_FIRST_BAR = RGB(0xC0, 0xC0, 0xC0);

// A topmost popup: upper half TOP, lower half BOTTOM.
class ColourWindow {
public:
    ColourWindow(int x, int y, int width, int height) : m_rect{x, y, x + width, y + height}
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcfColourWindow";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y, width, height,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        UpdateWindow(m_hwnd);
    }
    ~ColourWindow() { DestroyWindow(m_hwnd); }
    const RECT& Rect() const { return m_rect; }
    // Until the display shows both halves.
    bool Shown()
    {
        HDC screen = GetDC(nullptr);
        auto ok = [&] {
            return GetPixel(screen, m_rect.left + 2, m_rect.top + 2) == TOP &&
                   GetPixel(screen, m_rect.right - 3, m_rect.bottom - 3) == BOTTOM;
        };
        const bool shown = PumpUntil(ok, 5000);
        ReleaseDC(nullptr, screen);
        return shown;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_ERASEBKGND)
            return 1;
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            const int middle = r.bottom / 2;
            HBRUSH top = CreateSolidBrush(TOP), bottom = CreateSolidBrush(BOTTOM);
            RECT upper = {0, 0, r.right, middle}, lower = {0, middle, r.right, r.bottom};
            FillRect(dc, &upper, top);
            FillRect(dc, &lower, bottom);
            DeleteObject(top);
            DeleteObject(bottom);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    RECT m_rect;
    HWND m_hwnd;
};

// The cursor is where the grabber will read it: the display takes the move asynchronously.
bool MoveCursor(int x, int y)
{
    if (!SetCursorPos(x, y))
        return false;
    return PumpUntil([&] {
        POINT p;
        return GetCursorPos(&p) && p.x == x && p.y == y;
    }, 5000);
}

struct Probe {
    int x, y;
    COLORREF colour;
};

struct Grab {
    Grab(int w, int h, int items = 2)
        : grabber(w, h, RECT{0, 0, 320, 240}, items, 400000, &sink, GetModuleHandleW(nullptr), nullptr)
    {
        grabber.SetBackgroundColor(0, BACK);
    }
    std::vector<BYTE> Frame()
    {
        grabber.RenderAndDeliver(0);
        return sink.Last();
    }
    void Expect(const std::vector<Probe>& probes) { Check(Frame(), probes); }
    // The display may still hand back an older pointer position after a move: the frame counts
    // only when the cursor stood at (x, y) before and after it was grabbed.
    void ExpectWithCursorAt(int x, int y, const std::vector<Probe>& probes)
    {
        std::vector<BYTE> frame;
        auto at = [&] {
            POINT p;
            return GetCursorPos(&p) && p.x == x && p.y == y;
        };
        const bool steady = PumpUntil([&] {
            if (!at() && !SetCursorPos(x, y))
                return false;
            if (!at())
                return false;
            frame = Frame();
            return at();
        }, 5000);
        ASSERT_TRUE(steady) << "cursor did not stay at " << x << "," << y;
        Check(frame, probes);
    }
    void Check(const std::vector<BYTE>& frame, const std::vector<Probe>& probes)
    {
        for (const Probe& p : probes)
            EXPECT_EQ(p.colour, FramePixel(frame, grabber.FrameWidth(), grabber.FrameHeight(), p.x, p.y))
                << "at " << p.x << "," << p.y;
    }
    FrameSink sink;
    ZUsingVideoCapture grabber;
};

class ScreenPixelTest : public ::testing::Test {
protected:
    static constexpr int X = 200, Y = 150, W = 400, H = 300;
    void SetUp() override { ASSERT_TRUE(m_window.Shown()); }
    RECT Source(int left, int top, int right, int bottom) const { return RECT{X + left, Y + top, X + right, Y + bottom}; }
    ColourWindow m_window{X, Y, W, H};
};

TEST_F(ScreenPixelTest, MainItemMapsTheSourceTopDownIntoABottomUpFrame)
{
    Grab g(320, 240);
    g.grabber.SetSourceRect(0, m_window.Rect());
    g.Expect({{160, 30, TOP}, {160, 210, BOTTOM}, {0, 0, TOP}, {319, 239, BOTTOM}});
}

TEST_F(ScreenPixelTest, KeepAspectLetterboxesInTheBackgroundColour)
{
    struct Case {
        const char* name;
        int frameW, frameH;
        RECT source;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // 400 x 300 into 320 x 320: 320 x 240 at y 40.
        {"wider source", 320, 320, Source(0, 0, 400, 300),
         {{160, 38, BACK}, {160, 42, TOP}, {160, 277, BOTTOM}, {160, 282, BACK}}},
        // 300 x 400 of the screen into 320 x 240: 180 x 240 at x 70 (the lower 100 rows lie
        // below the window, so only the left and right bars are checked against the window).
        {"taller source", 320, 240, Source(50, 0, 350, 400), {{68, 10, BACK}, {72, 10, TOP}, {248, 10, TOP}, {252, 10, BACK}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grab g(c.frameW, c.frameH);
        g.grabber.SetSourceRect(0, c.source);
        // First stretched over the whole frame: the bars must not keep that frame's picture.
        g.Frame();
        g.grabber.SetKeepAspect(0, TRUE);
        g.Expect(c.probes);
    }
}

TEST_F(ScreenPixelTest, InsetAndMainSelection)
{
    Grab g(320, 240);
    g.grabber.SetSourceRect(0, Source(0, 0, 100, 100));             // all TOP
    g.grabber.SetSourceRect(1, Source(0, 200, 100, 300));           // all BOTTOM
    g.grabber.SetDestRect(1, RECT{200, 150, 300, 230});
    g.Expect({{100, 100, TOP}, {250, 190, BOTTOM}, {199, 190, TOP}});
    // Item 1 made main: item 0 is hidden, item 1 fills the frame.
    g.grabber.SelectMainItem(1);
    g.Expect({{100, 100, BOTTOM}, {250, 190, BOTTOM}});
}

TEST_F(ScreenPixelTest, RoundedFrameKeepsBackgroundOutsideTheRequestedSize)
{
    Grab g(398, 301);
    ASSERT_EQ(400, g.grabber.FrameWidth());
    ASSERT_EQ(302, g.grabber.FrameHeight());
    g.grabber.SetSourceRect(0, Source(0, 0, 100, 100));
    g.Expect({{200, 150, TOP}, {397, 300, TOP}, {398, 10, BACK}, {399, 10, BACK}, {10, 301, BACK}});
}

TEST_F(ScreenPixelTest, EmptyRectanglesDrawBackgroundOnly)
{
    const RECT sources[] = {Source(10, 10, 10, 100), Source(10, 10, 100, 10), Source(100, 100, 10, 10)};
    ASSERT_TRUE(MoveCursor(X + 10, Y + 10));
    for (const RECT& source : sources) {
        Grab g(320, 240);
        g.grabber.SetSourceRect(0, source);
        g.grabber.SetDrawCursor(0, TRUE);
        g.grabber.SetKeepAspect(0, TRUE);
        g.Expect({{0, 0, BACK}, {5, 5, BACK}, {160, 120, BACK}});
    }
    Grab g(320, 240);
    g.grabber.SetSourceRect(0, Source(0, 0, 100, 100));
    g.grabber.SetDestRect(1, RECT{100, 100, 100, 200});
    g.grabber.SetSourceRect(1, Source(0, 200, 100, 300));
    g.Expect({{100, 150, TOP}, {101, 150, TOP}});
}

// A packed DIB: header and rows, `rows` rows of `width` pixels of one colour per row (top first).
std::vector<BYTE> PackedDib(int width, int height, WORD bits, const std::vector<COLORREF>& rowColours, DWORD sizeImage = 0)
{
    const int rows = height < 0 ? -height : height;
    const int stride = (width * bits + 31) / 32 * 4;
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * rows);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    h->biCompression = BI_RGB;
    h->biSizeImage = sizeImage;
    for (int r = 0; r < rows; ++r) {
        // Stored order: bottom row first unless the height is negative.
        const COLORREF c = rowColours[height < 0 ? r : rows - 1 - r];
        BYTE* row = dib.data() + sizeof(BITMAPINFOHEADER) + static_cast<size_t>(r) * stride;
        for (int x = 0; x < width && bits >= 24; ++x) {
            row[x * bits / 8] = GetBValue(c);
            row[x * bits / 8 + 1] = GetGValue(c);
            row[x * bits / 8 + 2] = GetRValue(c);
        }
    }
    return dib;
}

TEST_F(ScreenPixelTest, StandbyPictures)
{
    const COLORREF a = RGB(0x30, 0xA0, 0x50), b = RGB(0xF0, 0xD0, 0x10);
    struct Case {
        const char* name;
        std::vector<BYTE> dib;
        BOOL taken;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"24-bit picture fills the item", PackedDib(3, 2, 24, {a, b}), TRUE, {{160, 30, a}, {160, 200, b}}},
        {"32-bit picture", PackedDib(2, 2, 32, {b, a}), TRUE, {{160, 30, b}, {160, 200, a}}},
        {"negative height is top-down", PackedDib(3, -2, 24, {a, b}), TRUE, {{160, 30, a}, {160, 200, b}}},
        {"16-bit refused, built-in shown", PackedDib(2, 2, 16, {a, a}), FALSE, {{5, 120, STANDBY_FIRST_BAR}}},
        {"block shorter than its rows refused", PackedDib(3, 2, 24, {a, b}, 12), FALSE, {{5, 120, STANDBY_FIRST_BAR}}},
        {"zero width refused", PackedDib(0, 2, 24, {a, b}), FALSE, {{5, 120, STANDBY_FIRST_BAR}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grab g(320, 240);
        g.grabber.SetStandby(0, TRUE);
        EXPECT_EQ(c.taken, g.grabber.SetStandbyImage(reinterpret_cast<const BITMAPINFO*>(c.dib.data())));
        g.Expect(c.probes);
    }
    Grab g(320, 240);
    g.grabber.SetStandby(0, TRUE);
    EXPECT_TRUE(g.grabber.SetStandbyImage(nullptr));
    g.Expect({{5, 120, STANDBY_FIRST_BAR}});
}

TEST_F(ScreenPixelTest, CursorDrawnScaledAtItsPositionInsideTheSource)
{
    // Source 100 x 100 of the TOP half into the 320 x 240 main item: 3.2 x 2.4 times.
    Grab g(320, 240);
    g.grabber.SetSourceRect(0, Source(0, 0, 100, 100));
    g.grabber.SetDrawCursor(0, TRUE);
    // The arrow's tip (black) lands at (160, 120); its white body is below and right of it.
    g.ExpectWithCursorAt(X + 50, Y + 50, {{161, 121, BLACK}, {160 + 3 * 16 / 5, 120 + 10 * 12 / 5, WHITE}, {160 + 25 * 16 / 5, 120 + 5 * 12 / 5, TOP}});

    // An inset of scale 1 at (0, 0): the cursor on the source's right or bottom edge is not drawn.
    Grab inset(320, 240);
    inset.grabber.SetSourceRect(0, Source(0, 0, 100, 100));
    inset.grabber.SetSourceRect(1, Source(0, 0, 100, 100));
    inset.grabber.SetDestRect(1, RECT{0, 0, 100, 100});
    inset.grabber.SetDrawCursor(1, TRUE);
    const POINT edges[] = {{X + 100, Y + 50}, {X + 50, Y + 100}};
    for (const POINT& p : edges) {
        const int cx = p.x - X, cy = p.y - Y;
        inset.ExpectWithCursorAt(p.x, p.y, {{cx, cy, TOP}, {cx + 3, cy + 10, TOP}});
    }
}

} // namespace
