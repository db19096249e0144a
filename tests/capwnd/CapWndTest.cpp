// The capture-area window against a recording filter: the hole as the source rectangle, the frame
// region, sizes, picture-in-picture, collapse, standby, and what it does on close and destroy.
#include "CapWndSupport.h"

#include "DialogDriver.h"
#include "SkinHarness.h"
#include "SkinIds.h"
#include "ZDib.h"
#include "ZXConBase.h"
#include "ZXWindowMain.h"

#include "CaptureTestSupport.h"

using namespace zctest;

namespace {

// The hole of the default skin: border 8 on three sides, the title strip of 27 on top.
RECT ExpectedHole(HWND window)
{
    // Example: a window at 100,120 sized 416 x 335 has its hole at 108,147 to 508,447, which is
    // 400 x 300.
    RECT rc = WindowRect(window);
    return {rc.left + 8, rc.top + 27, rc.right - 8, rc.bottom - 8};
}

void Command(CVCapRecWnd* window, UINT id)
{
    SendMessageW(window->GetSafeHwnd(), WM_COMMAND, id, 0);
}

// Null when the window never sent a source rectangle, so callers assert on it before
// dereferencing.
const RECT* LastSource(const RecordingZcfVideo& filter)
{
    const auto* call = filter.Last("SetSourceRect");
    return call ? &call->rect : nullptr;
}

}  // namespace

TEST_F(CapWndTest, HoleIsTheSourceAndTheRegionLeavesItOut)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->GetSkin());
    const HWND hwnd = window->GetSafeHwnd();
    // 416 x 335 is the 400 x 300 cast plus 8 + 8 across and 27 + 8 down, so a new window's hole
    // has exactly the cast size.
    EXPECT_EQ(416, WindowRect(hwnd).right - WindowRect(hwnd).left);
    EXPECT_EQ(335, WindowRect(hwnd).bottom - WindowRect(hwnd).top);
    // The skin is on top and stays off the taskbar.
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    RecordingZcfVideo filter;
    // Attaching sends the current hole at once, on item 0.
    window->SetCaptureFilter(&filter);
    ASSERT_TRUE(LastSource(filter));
    EXPECT_TRUE(SameRect(ExpectedHole(hwnd), *LastSource(filter)));
    EXPECT_EQ(0u, filter.Last("SetSourceRect")->item);

    SetWindowPos(hwnd, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A move sends the new hole: 100 + 8, 120 + 27, 100 + 416 - 8, 120 + 335 - 8.
    EXPECT_TRUE(SameRect({108, 147, 508, 447}, *LastSource(filter)));
    SetWindowPos(hwnd, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A resize in place: right is 100 + 600 - 8 = 692 and bottom is 120 + 500 - 8 = 612.
    EXPECT_TRUE(SameRect({108, 147, 692, 612}, *LastSource(filter)));

    // The region is in the window coordinates of the 600 x 500 window. Points in the border and
    // title strip are inside it. The hole's corners (8,27) and (591,491) are outside. (592,250),
    // the first pixel past the hole's right edge, is inside again.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetWindowRgn(hwnd, region));
    const struct {
        POINT point;
        bool inside;
    } probes[] = {{{3, 3}, true}, {{300, 12}, true}, {{3, 250}, true}, {{596, 496}, true},
                  {{8, 27}, false}, {{300, 250}, false}, {{591, 491}, false}, {{592, 250}, true}};
    for (const auto& p : probes)
        EXPECT_EQ(p.inside, bool(PtInRegion(region, p.point.x, p.point.y))) << p.point.x << "," << p.point.y;
    DeleteObject(region);
    window->SetCaptureFilter(nullptr);
}

TEST_F(CapWndTest, SizesAndPictureInPicture)
{
    CVCapRecWnd* window = Make(1);
    ASSERT_TRUE(window && window->GetSkin());
    const HWND hwnd = window->GetSafeHwnd();
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);

    // Each case sets the cast size and a starting width, runs one size command, then checks the
    // window size and that the new hole was sent.
    struct SizeCase {
        const char* what;
        int outputW, outputH;
        int startW;  // window width before the command
        UINT command;
        int w, h;
    } sizes[] = {
        {"optimal size of a 400 x 300 output", 400, 300, 700, CMD_BTN_CAPTURE_OPTIMIZE, 416, 335},
        {"optimal size of a 640 x 480 output", 640, 480, 416, CMD_BTN_CAPTURE_OPTIMIZE, 656, 515},
        {"ratio of a hole 600 wide gives 450", 400, 300, 616, CMD_BTN_CAPTURE_RATIO, 616, 485},
    };
    // Optimise gives the cast plus the border: 640 x 480 becomes 656 x 515. Ratio keeps the hole's
    // width and sets its height from the cast's 4:3. A 616-wide window has a 600 hole, 600 * 300 /
    // 400 = 450, and 450 + 35 = 485.
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.what);
        g_GlobalSetting.CastInfo.nVideoSizeW = c.outputW;
        g_GlobalSetting.CastInfo.nVideoSizeH = c.outputH;
        SetWindowPos(hwnd, nullptr, 50, 50, c.startW, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        Command(window, c.command);
        const RECT rc = WindowRect(hwnd);
        EXPECT_EQ(c.w, rc.right - rc.left);
        EXPECT_EQ(c.h, rc.bottom - rc.top);
        EXPECT_TRUE(SameRect(ExpectedHole(hwnd), *LastSource(filter)));
    }

    // The inset is placed only once the window has been shown.
    g_GlobalSetting.CastInfo.nVideoSizeW = 400;
    g_GlobalSetting.CastInfo.nVideoSizeH = 300;
    filter.calls.clear();
    window->ApplyPIPRect();
    EXPECT_TRUE(filter.calls.empty());
    // Once the window is shown, ApplyPIPRect reaches the filter.
    window->ShowWindow(SW_SHOWNOACTIVATE);

    // Position and size are percentages of the 400 x 300 cast. 60 % gives 240, 180 and 50 % gives
    // 200 x 150, so the inset would end at 440, 330 and is cut to 400, 300. With
    // picture-in-picture off the inset gets the empty rectangle. When nPIPMain is 1, only
    // SelectMainItem is sent.
    struct PipCase {
        const char* what;
        int usePIP, main;
        bool placed;
        RECT dest;
    } pips[] = {
        {"inset at 60 %, 60 % sized 50 % is cut at the edges", 1, 0, true, {240, 180, 400, 300}},
        {"no picture-in-picture clears the inset", 0, 0, true, {0, 0, 0, 0}},
        {"the main item's window only selects", 1, 1, false, {}},
    };
    for (const PipCase& c : pips) {
        SCOPED_TRACE(c.what);
        CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
        info.bUsePIP = c.usePIP;
        info.nPIPMain = c.main;
        info.nPIPSubXPosRate = info.nPIPSubYPosRate = 60;
        info.nPIPSubWidthRate = info.nPIPSubHeightRate = 50;
        filter.calls.clear();
        window->ApplyPIPRect();
        // SelectMainItem is sent in every case, with nPIPMain as the item.
        ASSERT_TRUE(filter.Last("SelectMainItem"));
        EXPECT_EQ(UINT(c.main), filter.Last("SelectMainItem")->item);
        if (c.placed) {
            ASSERT_TRUE(filter.Last("SetDestRect"));
            // The inset is item 1.
            EXPECT_EQ(1u, filter.Last("SetDestRect")->item);
            EXPECT_TRUE(SameRect(c.dest, filter.Last("SetDestRect")->rect));
        } else {
            EXPECT_FALSE(filter.Last("SetDestRect"));
        }
    }
    window->SetCaptureFilter(nullptr);
}

TEST_F(CapWndTest, BadgesTellMainFromInset)
{
    // Window index i shows MAIN i when nPIPMain equals i, SUB i otherwise, and no badge when off.
    // The other badges of the four are hidden and disabled.
    CVCapRecWnd* windows[2] = {Make(0), Make(1)};
    ASSERT_TRUE(windows[0] && windows[1] && windows[0]->GetSkin() && windows[1]->GetSkin());
    const DWORD ids[4] = {IDC_CAPTURE_BADGE_MAIN0, IDC_CAPTURE_BADGE_MAIN1, IDC_CAPTURE_BADGE_SUB0, IDC_CAPTURE_BADGE_SUB1};
    struct Case {
        int window, main;
        BOOL on;
        int shown;  // the id shown, 0 for none
    } cases[] = {
        {0, 0, TRUE, IDC_CAPTURE_BADGE_MAIN0}, {0, 1, TRUE, IDC_CAPTURE_BADGE_SUB0}, {0, 0, FALSE, 0},
        {1, 1, TRUE, IDC_CAPTURE_BADGE_MAIN1}, {1, 0, TRUE, IDC_CAPTURE_BADGE_SUB1}, {1, 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " main " << c.main << " on " << c.on);
        g_GlobalSetting.CastInfo.nPIPMain = c.main;
        windows[c.window]->UpdatePIPBadges(c.on);
        for (DWORD id : ids) {
            ZXConBase* badge = windows[c.window]->GetSkin()->GetControl(id);
            ASSERT_TRUE(badge);
            EXPECT_EQ(int(id) == c.shown, bool(badge->m_bShow)) << id;
            EXPECT_EQ(int(id) == c.shown, bool(badge->m_bEnable)) << id;
        }
    }
}

TEST_F(CapWndTest, CollapseCapturesTheMonitorAndRestoreBringsTheHoleBack)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window && window->GetSkin());
    const HWND hwnd = window->GetSafeHwnd();
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);
    // At 200,150 and 500 x 400, the hole is 208,177 to 692,542.
    SetWindowPos(hwnd, nullptr, 200, 150, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT hole = ExpectedHole(hwnd);

    // Collapse sends the whole desktop as the source. It shrinks the window to a strip 416 wide,
    // the default window width, and 27 high, the title strip alone, keeping the top-left corner.
    Command(window, CMD_BTN_CAPTURE_MAXIMIZE);
    EXPECT_TRUE(window->IsCollapsed());
    RECT monitor = {};
    GetWindowRect(GetDesktopWindow(), &monitor);
    EXPECT_TRUE(SameRect(monitor, *LastSource(filter)));
    RECT rc = WindowRect(hwnd);
    EXPECT_TRUE(SameRect({200, 150, 616, 177}, rc));
    EXPECT_FALSE(window->GetSkin()->GetControl(IDC_CAPTURE_MAXIMIZE)->m_bShow);
    EXPECT_TRUE(window->GetSkin()->GetControl(IDC_CAPTURE_RESTORE)->m_bShow);
    // A move while collapsed keeps the monitor.
    SetWindowPos(hwnd, nullptr, 210, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(SameRect(monitor, *LastSource(filter)));
    SetWindowPos(hwnd, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A display change while collapsed: the monitor again, and the strip again.
    SetWindowPos(hwnd, nullptr, 0, 0, 500, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    filter.calls.clear();
    // A work-area change sends the desktop again and puts the strip back to 416 x 27 after the
    // resize to 500 x 90.
    SendMessageW(hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    ASSERT_TRUE(LastSource(filter));
    EXPECT_TRUE(SameRect(monitor, *LastSource(filter)));
    EXPECT_TRUE(SameRect({200, 150, 616, 177}, WindowRect(hwnd)));

    // Restore brings back the size from before the collapse, 500 x 400, and sends its hole again.
    Command(window, CMD_BTN_CAPTURE_RESTORE);
    EXPECT_FALSE(window->IsCollapsed());
    EXPECT_TRUE(SameRect({200, 150, 700, 550}, WindowRect(hwnd)));
    EXPECT_TRUE(SameRect(hole, *LastSource(filter)));
    EXPECT_TRUE(window->GetSkin()->GetControl(IDC_CAPTURE_MAXIMIZE)->m_bShow);
    window->SetCaptureFilter(nullptr);
}

TEST_F(CapWndTest, StandbySwapsButtonsBalloonFilterAndThumbnails)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window && window->GetSkin());
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);
    // Attaching sends the standby flag at once; SetStandby's value is carried in rect.left.
    ASSERT_TRUE(filter.Last("SetStandby"));
    EXPECT_EQ(TRUE, filter.Last("SetStandby")->rect.left);  // a new window starts in standby
    window->ShowWindow(SW_SHOWNOACTIVATE);
    ZXWindowMain* skin = window->GetSkin();
    const HWND balloon = window->GetBalloon().GetSafeHwnd();
    ASSERT_TRUE(balloon);
    EXPECT_TRUE(IsWindowVisible(balloon));

    struct Step {
        UINT command;
        BOOL standby;
        const wchar_t* thumbnailCall;
    } steps[] = {
        {CMD_BTN_CAPTURE_STANDBY_USE, FALSE, L"RestartThumbnailTimer"},
        {CMD_BTN_CAPTURE_STANDBY_UNUSE, TRUE, L"StopThumbnailTimer"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.standby ? "entering standby" : "leaving standby");
        main.m_arCalls.RemoveAll();
        Command(window, s.command);
        EXPECT_EQ(s.standby, window->IsStandby());
        // In standby the ON button and the balloon show and OFF is hidden; out of standby it is
        // the reverse.
        EXPECT_EQ(bool(s.standby), bool(skin->GetControl(IDC_CAPTURE_STANDBY_ON)->m_bShow));
        EXPECT_EQ(!s.standby, bool(skin->GetControl(IDC_CAPTURE_STANDBY_OFF)->m_bShow));
        EXPECT_EQ(bool(s.standby), bool(IsWindowVisible(balloon)));
        EXPECT_EQ(s.standby, filter.Last("SetStandby")->rect.left);
        EXPECT_TRUE(MainCalled(s.thumbnailCall));
    }
    window->SetCaptureFilter(nullptr);
}

// The shipped picture's rows need padding (398 pixels of three bytes): the block carries them padded,
// bottom row first, with the size the filter checks.
TEST_F(CapWndTest, StandbyPictureIsAPaddedDib)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window);
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);
    ASSERT_FALSE(filter.standbyImageNull);
    ASSERT_GE(filter.standbyImage.size(), sizeof(BITMAPINFOHEADER));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(filter.standbyImage.data());

    ZDib file;
    ASSERT_TRUE(file.LoadPngFile(L"standby\\temp_view.png"));
    const int w = file.GetWidth(), h = file.GetHeight();
    // If w * 3 were a multiple of 4, the padded row would equal the unpadded one and the test
    // could not tell them apart.
    ASSERT_NE(0, (w * 3) % 4) << "the picture no longer needs padding: the test shows nothing";
    // Row bytes rounded up to a multiple of 4: 398 pixels take 398 * 3 = 1194 bytes, which becomes
    // (9552 + 31) / 32 * 4 = 1196.
    const DWORD stride = DWORD(((w * 24 + 31) / 32) * 4);
    EXPECT_EQ(40u, header->biSize);
    EXPECT_EQ(w, header->biWidth);
    EXPECT_EQ(h, header->biHeight);
    EXPECT_EQ(24, header->biBitCount);
    EXPECT_EQ(DWORD(BI_RGB), header->biCompression);
    EXPECT_EQ(stride * DWORD(h), header->biSizeImage);
    // Pixels start right after the 40-byte header, with no colour table between them.
    const BYTE* rows = filter.standbyImage.data() + 40;
    for (POINT p : {POINT{0, 0}, POINT{w - 1, 0}, POINT{w / 2, h / 2}, POINT{w - 1, h - 1}, POINT{7, h - 3}}) {
        const BYTE* expected = file.GetPixelAddress(p.x, p.y);
        // Rows are stored bottom-up, so picture row y is block row h - 1 - y.
        const BYTE* actual = rows + size_t(h - 1 - p.y) * stride + size_t(p.x) * 3;
        EXPECT_EQ(0, memcmp(expected, actual, 3)) << p.x << "," << p.y;
    }
    window->SetCaptureFilter(nullptr);
}

TEST_F(CapWndTest, DestroyReleasesTheFilterAndCloseOnlyHides)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window && window->GetSkin());
    const HWND hwnd = window->GetSafeHwnd();
    window->ShowWindow(SW_SHOWNOACTIVATE);
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);
    // The window takes a reference of its own when the filter is attached.
    EXPECT_EQ(2, filter.refs);

    // Close only hides: the window, its skin window and its region all remain.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_TRUE(window->GetSkin());
    EXPECT_TRUE(IsWindow(window->GetSkin()->CWindow::m_hWnd));
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(ERROR, GetWindowRgn(hwnd, region));
    DeleteObject(region);

    DestroyWindow(hwnd);
    // Destroying the window gives back the reference it took.
    EXPECT_EQ(1, filter.refs);
}

TEST_F(CapWndTest, WithoutItsDocumentTheWindowExistsAndCommandsDoNothing)
{
    CVCapRecWnd::s_strSkinDocument = L"no_such_capture.xml";
    std::wstring boxText;
    CVCapRecWnd* window = nullptr;
    {
        // A missing skin document raises a message box during Make. It is answered with OK so that
        // Make can return.
        DialogAnswerer answer(MessageDlgQuery(), [&](HWND box) {
            if (box) {
                boxText = WindowText(box);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        });
        window = Make(0);
    }
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->GetSkin());
    const HWND hwnd = window->GetSafeHwnd();
    RecordingZcfVideo filter;
    window->SetCaptureFilter(&filter);
    const RECT before = WindowRect(hwnd);
    // Without a skin, no size command moves the window, and no source rectangle is ever sent, not
    // even on attach.
    for (UINT id : {CMD_BTN_CAPTURE_MAXIMIZE, CMD_BTN_CAPTURE_RATIO, CMD_BTN_CAPTURE_RESTORE}) {
        Command(window, id);
        EXPECT_TRUE(SameRect(before, WindowRect(hwnd))) << id;
    }
    EXPECT_FALSE(window->IsCollapsed());
    EXPECT_FALSE(filter.Last("SetSourceRect"));
    window->SetCaptureFilter(nullptr);
}

// The capture module itself takes the block the window makes; the same picture with the image size
// counted without row padding is short, and refused.
TEST_F(CapWndTest, TheCaptureModuleTakesTheStandbyPicture)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window);
    RecordingZcfVideo recorder;
    // The recorder is attached only to capture the block the window builds on attach.
    window->SetCaptureFilter(&recorder);
    ASSERT_FALSE(recorder.standbyImage.empty());
    window->SetCaptureFilter(nullptr);

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    HMODULE module = LoadLibraryW(L"ZCF.ax");
    ASSERT_TRUE(module);
    // The cast goes through a plain function pointer to turn the FARPROC export into the typed
    // signature.
    auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(getClassObject);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_ZcfVideoCapture, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    IZcfVideo* video = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IZcfVideo, reinterpret_cast<void**>(&video)));
    // Initialize runs before SetStandbyImage is tried; the test requires only that it does not
    // answer 2.
    ASSERT_NE(2, video->Initialize(320, 240, 10, 1, 2));

    std::vector<BYTE> unpadded = recorder.standbyImage;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(unpadded.data());
    // The image size is counted as 3 * w * h with no row padding, and the block is cut to match.
    // For a 398-wide picture a row counts 1194 bytes instead of 1196, so the block is 2 bytes
    // short per row and the module refuses it.
    header->biSizeImage = DWORD(header->biBitCount) * DWORD(header->biHeight) * DWORD(header->biWidth) / 8;
    unpadded.resize(40 + header->biSizeImage);
    struct Case {
        const char* what;
        const std::vector<BYTE>* block;
        LONG result;
    } cases[] = {{"the window's block", &recorder.standbyImage, 0}, {"rows without padding", &unpadded, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.result, video->SetStandbyImage(reinterpret_cast<const BITMAPINFO*>(c.block->data()))) << c.what;

    video->Release();
    object->Release();
    factory->Release();
    FreeLibrary(module);
    CoUninitialize();
}

// What the capture code draws in standby from the window's block: the shipped picture as it is,
// not sheared by its padded rows.
TEST_F(CapWndTest, TheStandbyFrameShowsTheShippedPicture)
{
    CVCapRecWnd* window = Make(0);
    ASSERT_TRUE(window);
    RecordingZcfVideo recorder;
    window->SetCaptureFilter(&recorder);
    // Attached only to get the block, then detached at once.
    window->SetCaptureFilter(nullptr);
    ASSERT_FALSE(recorder.standbyImage.empty());

    ZDib file;
    ASSERT_TRUE(file.LoadPngFile(L"standby\\temp_view.png"));
    const int w = file.GetWidth(), h = file.GetHeight();
    FrameSink sink;
    // Built with the picture's width and height. FrameWidth and FrameHeight are read back after
    // rendering because the frame size can differ from these.
    ZUsingVideoCapture grabber(w, h, RECT{0, 0, 320, 240}, 2, 400000, &sink, GetModuleHandleW(nullptr), nullptr);
    grabber.SetStandby(0, TRUE);
    ASSERT_TRUE(grabber.SetStandbyImage(reinterpret_cast<const BITMAPINFO*>(recorder.standbyImage.data())));
    // Renders one frame into the sink; sink.Last returns that frame.
    grabber.RenderAndDeliver(0);
    const std::vector<BYTE> frame = sink.Last();
    const int fw = grabber.FrameWidth(), fh = grabber.FrameHeight();
    ASSERT_FALSE(frame.empty());
    // The frame's size is rounded, so the picture is stretched a little: a sample matches one of
    // the file's pixels around where it maps. A sheared picture matches nothing away from its top.
    auto matchesNearby = [&](int fx, int fy) {
        // A frame pixel maps to picture pixel fx * w / fw, fy * h / fh. It passes when any pixel
        // in the 3 x 3 square around that one, clipped at the picture's edges, has the same
        // colour. The file's bytes are blue, green, red, hence RGB(p[2], p[1], p[0]).
        const COLORREF got = FramePixel(frame, fw, fh, fx, fy);
        const int sx = fx * w / fw, sy = fy * h / fh;
        for (int y = std::max(0, sy - 1); y <= std::min(h - 1, sy + 1); ++y)
            for (int x = std::max(0, sx - 1); x <= std::min(w - 1, sx + 1); ++x) {
                const BYTE* p = file.GetPixelAddress(x, y);
                if (RGB(p[2], p[1], p[0]) == got)
                    return true;
            }
        return false;
    };
    // A grid every 41 columns and 37 rows samples the whole frame, down to rows far from the top,
    // where a sheared picture would fail.
    for (int fy = 0; fy < fh; fy += 37)
        for (int fx = 0; fx < fw; fx += 41)
            EXPECT_TRUE(matchesNearby(fx, fy)) << fx << "," << fy;
}
