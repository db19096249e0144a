// The control base against a stand-in skin window, and the value parsers every skin element uses.
#include "FakeSkinWindow.h"
#include "ZXRichText.h"
#include "ZXSubFont.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <memory>

using zctest::FakeSkinWindow;
using zctest::PixelAt;

namespace {

// One element parsed from a fragment; lives as long as the object.
struct Fragment {
    // A parse failure is recorded as a non-fatal expectation carrying the parser's error text, so
    // the test keeps running.
    explicit Fragment(const wchar_t* xml) { EXPECT_TRUE(doc.ParseString(xml)) << doc.GetErrorText().GetString(); }
    CXmlNode* operator->() const { return doc.GetRoot(); }
    // Lets a Fragment be passed straight to ParseAttributes and ParseLayout, which take the
    // element as a CXmlNode pointer.
    operator CXmlNode*() const { return doc.GetRoot(); }
    CXmlDocument doc;
};

// ---------------------------------------------------------------------------------------------
// Parsers

TEST(SkinParsers, Colours)
{
    // Hex digits match in either case and missing digits read as zero, so "#ff" is pure red and
    // "#" is black. Names ignore case ("NAVY", "Gray"). Both spellings of transparent give
    // CLR_INVALID. Unknown and empty text give 0, the same value as black.
    const struct {
        const wchar_t* text;
        COLORREF expected;
    } cases[] = {
        {L"#FF8000", RGB(255, 128, 0)},  {L"#ff8000", RGB(255, 128, 0)}, {L"#1a2B3c", RGB(0x1A, 0x2B, 0x3C)},
        {L"#ff", RGB(255, 0, 0)},        {L"#", RGB(0, 0, 0)},           {L"Gray", RGB(128, 128, 128)},
        {L"NAVY", RGB(0, 0, 128)},       {L"DarkOrchid", RGB(0x99, 0x32, 0xCC)}, {L"transparent", CLR_INVALID},
        {L"Transparent", CLR_INVALID},   {L"purple", RGB(0x80, 0, 0x80)}, {L"Indigo", RGB(0x4B, 0, 0x82)},
        {L"darkmagenta", RGB(0x8B, 0, 0x8B)}, {L"nosuchcolour", 0},      {L"", 0},
        {L"lightgrey", RGB(0xD3, 0xD3, 0xD3)}, {L"magenta", RGB(255, 0, 255)}, {L"brown", RGB(0xA5, 0x2A, 0x2A)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColor(c.text), c.expected) << c.text;
}

// Because an unknown name also parses to 0, the check that only black yields 0 catches any name in
// this list that the parser does not know.
TEST(SkinParsers, EveryColourNameIsKnown)
{
    // The names a skin may write; only black is black.
    const wchar_t* names[] = {
        L"white", L"whitesmoke", L"ghostwhite", L"snow", L"gainsboro", L"lightgrey", L"silver", L"darkgray",
        L"gray", L"dimgray", L"lightslategray", L"slategray", L"darkslategray", L"black", L"azure", L"aliceblue",
        L"mintcream", L"honeydew", L"lightcyan", L"paleturquoise", L"powderblue", L"lightblue", L"lightsteelblue",
        L"skyblue", L"lightskyblue", L"cyan", L"aqua", L"deepskyblue", L"aquamarine", L"turquoise",
        L"darkturquoise", L"lightseagreen", L"mediumturquoise", L"mediumaquamarine", L"cadetblue", L"teal",
        L"darkcyan", L"cornflowerblue", L"dodgerblue", L"steelblue", L"royalblue", L"blue", L"mediumblue",
        L"mediumslateblue", L"slateblue", L"darkslateblue", L"darkblue", L"midnightblue", L"navy", L"palegreen",
        L"lightgreen", L"mediumspringgreen", L"springgreen", L"chartreuse", L"lawngreen", L"lime", L"limegreen",
        L"greenyellow", L"yellowgreen", L"darkseagreen", L"mediumseagreen", L"seagreen", L"olivedrab",
        L"forestgreen", L"green", L"darkkhaki", L"olive", L"darkolivegreen", L"darkgreen", L"floralwhite",
        L"seashell", L"ivory", L"beige", L"cornsilk", L"lemonchiffon", L"lightyellow", L"lightgoldenrodyellow",
        L"papayawhip", L"blanchedalmond", L"palegoldenrod", L"khaki", L"bisque", L"moccasin", L"navajowhite",
        L"peachpuff", L"yellow", L"gold", L"wheat", L"orange", L"darkorange", L"oldlace", L"linen",
        L"antiquewhite", L"lightsalmon", L"darksalmon", L"salmon", L"lightcoral", L"indianred", L"coral",
        L"tomato", L"orangered", L"red", L"crimson", L"firebrick", L"maroon", L"darkred", L"lavender",
        L"lavenderblush", L"mistyrose", L"thistle", L"pink", L"lightpink", L"palevioletred", L"hotpink",
        L"fuchsia", L"magenta", L"mediumvioletred", L"deeppink", L"plum", L"violet", L"orchid", L"mediumorchid",
        L"mediumpurple", L"blueviolet", L"darkviolet", L"darkorchid", L"tan", L"burlywood", L"sandybrown",
        L"peru", L"goldenrod", L"darkgoldenrod", L"chocolate", L"rosybrown", L"sienna", L"saddlebrown", L"brown",
        L"purple", L"indigo", L"darkmagenta",
    };
    // Guards the list length so that a dropped or duplicated entry fails before the loop runs.
    ASSERT_EQ(sizeof(names) / sizeof(names[0]), 140u);
    for (const wchar_t* name : names) {
        const COLORREF colour = ParseColor(name);
        EXPECT_NE(colour, CLR_INVALID) << name;
        // Must hold in both directions: black gives exactly 0, and every other name gives
        // something other than 0.
        EXPECT_EQ(colour == 0, wcscmp(name, L"black") == 0) << name;
    }
}

TEST(SkinParsers, TextFormatsHitTestsCursors)
{
    // 0x25 is DT_CENTER (0x1) | DT_VCENTER (0x4) | DT_SINGLELINE (0x20).
    EXPECT_EQ(ParseTextFormat(L"hcenter|vcenter|singleline"), 0x25u);
    // Spaces, commas and bars all separate words, and their order does not matter.
    EXPECT_EQ(ParseTextFormat(L"singleline vcenter,hcenter"), 0x25u);
    // 0x801A is DT_RIGHT (0x2) | DT_BOTTOM (0x8) | DT_WORDBREAK (0x10) | DT_END_ELLIPSIS (0x8000).
    EXPECT_EQ(ParseTextFormat(L"right|bottom|wordbreak|endellipsis"), 0x801Au);
    // DT_TOP and DT_LEFT are both zero, so these words add no bits.
    EXPECT_EQ(ParseTextFormat(L"top|left"), 0u);
    EXPECT_EQ(ParseTextFormat(L"HCENTER"), 0u);  // the words are matched with case
    // A control built without a window starts with DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX (0x20
    // | 0x4 | 0x800).
    EXPECT_EQ(ZXConBase(nullptr).m_nTextFormat, 0x824u);

    // Names map to the Windows HT codes. A lower-case or empty name gives -2, which no listed name
    // produces.
    const struct {
        const wchar_t* name;
        int code;
    } hits[] = {{L"HTTRANSPARENT", -1}, {L"HTNOWHERE", 0}, {L"HTCAPTION", 2}, {L"HTGROWBOX", 4},
                {L"HTSIZE", 4},         {L"HTBOTTOMRIGHT", 17}, {L"HTHELP", 21}, {L"htcaption", -2}, {L"", -2}};
    for (const auto& h : hits)
        EXPECT_EQ(ParseNcHitTest(h.name), h.code) << h.name;

    // The ids are the system cursor resource numbers. A lower-case or unknown name gives 0.
    const struct {
        const wchar_t* name;
        UINT id;
    } cursors[] = {{L"IDC_HAND", 32649}, {L"IDC_ARROW", 32512}, {L"IDC_WAIT", 32514}, {L"IDC_UPARROW", 32516},
                   {L"IDC_SIZENESW", 32643}, {L"idc_hand", 0}, {L"IDC_PEN", 0}};
    for (const auto& c : cursors)
        EXPECT_EQ(ParseCursorName(c.name), c.id) << c.name;
}

TEST(SkinParsers, RichFlagsAndColourOffsets)
{
    EXPECT_EQ(TextFormatToRichFlags(0x824), 0x44u);  // singleline, vcenter, noprefix
    EXPECT_EQ(TextFormatToRichFlags(DT_CENTER), 0x108u);
    // The rich-text flag bits are compared only as raw numbers.
    EXPECT_EQ(TextFormatToRichFlags(DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX | DT_WORDBREAK), 0x30u);

    // Offsets are added to red, green and blue in that order, and each channel is clamped to
    // 0..255. For example, 250+10 becomes 255 and 5-10 becomes 0. In the last case 100+2000000000
    // still fits in an int and clamps to 255.
    const struct {
        COLORREF colour;
        int offsets[3];
        COLORREF expected;
    } cases[] = {
        {RGB(10, 20, 30), {5, -5, 0}, RGB(15, 15, 30)},
        {RGB(250, 5, 128), {10, -10, 0}, RGB(255, 0, 128)},
        {RGB(0, 255, 100), {-300, 300, 2000000000}, RGB(0, 255, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddColorOffset(c.colour, c.offsets), c.expected);
}

// ---------------------------------------------------------------------------------------------
// Attributes and layout attributes

TEST(SkinControlAttributes, CommonAttributes)
{
    // The fake window answers "$TIP" from its language texts and "hand" from its named cursors, so
    // the two lookups ParseAttributes makes can be checked.
    FakeSkinWindow window;
    window.m_texts[L"$TIP"] = L"from the language";
    window.m_cursors[L"hand"] = LoadCursorW(nullptr, IDC_HAND);
    ZDib back;
    ZXConBase control(&window);
    Fragment e(L"<C Tooltip=\"$TIP\" InnerGaps=\"1,2,3,4\" MinSize=\"30,20\" UseGDT=\"true\" NcHitTest=\"HTCAPTION\""
               L" Show=\"0\" Enable=\"0\" CursorName=\"hand\" Debug=\"2\" ControlData=\"free text\"/>");
    // Besides reading the element, ParseAttributes stores the window handle and back buffer it is
    // given.
    EXPECT_TRUE(control.ParseAttributes(window.Handle(), &back, e));
    EXPECT_EQ(control.m_hWnd, window.Handle());
    EXPECT_EQ(control.m_pBackBuffer, &back);
    EXPECT_EQ(control.m_strTooltip, L"from the language");
    EXPECT_EQ(control.m_rcInnerGaps.left, 1);
    EXPECT_EQ(control.m_rcInnerGaps.bottom, 4);
    EXPECT_EQ(control.m_minSize.cx, 30);
    EXPECT_EQ(control.m_minSize.cy, 20);
    // The UseGDT attribute fills m_bUseRichText; "true" reads as 1 here.
    EXPECT_EQ(control.m_bUseRichText, 1);
    EXPECT_EQ(control.m_nNcHitTest, HTCAPTION);
    EXPECT_EQ(control.m_bShow, 0);
    EXPECT_EQ(control.m_bEnable, 0);
    EXPECT_EQ(control.m_hCursor, window.m_cursors[L"hand"]);
    // A disabled control answers no cursor even though m_hCursor was set from CursorName.
    EXPECT_EQ(control.GetCursor(POINT{}), nullptr);  // disabled: no cursor
    EXPECT_EQ(control.m_nDebug, 2);
    EXPECT_EQ(control.GetControlData(), L"free text");
}

TEST(SkinControlAttributes, ListsAreReadLeniently)
{
    FakeSkinWindow window;
    // A missing NcHitTest leaves -1, while an unknown one gives -2. For UseGDT, "1" counts as on
    // and "yes" does not.
    const struct {
        const wchar_t* xml;
        RECT innerGaps;
        SIZE minSize;
        int useGDT;
        int hitTest;
    } cases[] = {
        // Four values: the rectangle is emptied first, so what does not parse reads 0.
        {L"<C InnerGaps=\"5,x,7\"/>", {5, 0, 0, 0}, {-1, -1}, 0, -1},
        // Two values scan over the defaults: a single number leaves the height unlimited.
        {L"<C MinSize=\"12\"/>", {9, 9, 9, 9}, {12, -1}, 0, -1},
        {L"<C MinSize=\"a,b\"/>", {9, 9, 9, 9}, {-1, -1}, 0, -1},
        {L"<C UseGDT=\"1\" NcHitTest=\"HTWHATEVER\"/>", {9, 9, 9, 9}, {-1, -1}, 1, -2},
        {L"<C UseGDT=\"yes\"/>", {9, 9, 9, 9}, {-1, -1}, 0, -1},
    };
    for (const auto& c : cases) {
        ZXConBase control(&window);
        // Gaps are preset to 9 so that the cases without InnerGaps show the rectangle left
        // untouched.
        control.m_rcInnerGaps = RECT{9, 9, 9, 9};
        Fragment e(c.xml);
        EXPECT_TRUE(control.ParseAttributes(window.Handle(), nullptr, e)) << c.xml;
        EXPECT_TRUE(EqualRect(&control.m_rcInnerGaps, &c.innerGaps)) << c.xml;
        EXPECT_EQ(control.m_minSize.cx, c.minSize.cx) << c.xml;
        EXPECT_EQ(control.m_minSize.cy, c.minSize.cy) << c.xml;
        EXPECT_EQ(control.m_bUseRichText, c.useGDT) << c.xml;
        EXPECT_EQ(control.m_nNcHitTest, c.hitTest) << c.xml;
    }
}

// An element without Align fails with error 1. An Align value that is unknown or wrongly cased
// ("Left", "middle") fails with error 2.
TEST(SkinControlAttributes, Layout)
{
    const struct {
        const wchar_t* xml;
        bool ok;
        int error;
        SLayoutParam expected;
    } cases[] = {
        {L"<C Width=\"10\"/>", false, 1, {}},
        {L"<C Align=\"Left\"/>", false, 2, {}},
        {L"<C Align=\"middle\"/>", false, 2, {}},
        {L"<C Align=\"top\" Width=\"50%\" Height=\"30\"/>", true, 0, {1, 50, 30, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {L"<C Align=\"left\" Height=\"25%\" Width=\"40\"/>", true, 0, {0, 40, 25, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {L"<C Align=\"none\" Left=\"10\" Width=\"20\"/>", true, 0, {11, 20, 0, 10, 0, 30, 0, 0, 0, 0, 0, 0}},
        {L"<C Align=\"none\" Rect=\"5,6\" Left=\"1\" Top=\"2\" Right=\"3\" Bottom=\"4\"/>", true, 0,
         {11, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0, 0}},
        {L"<C Align=\"none\" Rect=\"1,2,30,40\" Height=\"8\"/>", true, 0, {11, 0, 8, 1, 2, 30, 10, 0, 0, 0, 0, 0}},
        // Gaps are written left, top, right, bottom.
        {L"<C Align=\"client\" Gaps=\"1,2,3,4\"/>", true, 0, {4, 0, 0, 0, 0, 0, 0, 1, 3, 2, 4, 0}},
        {L"<C Align=\"nomove\" Width=\"7px\"/>", true, 0, {12, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ZXConBase control(nullptr);
        // Zeroed so that any field the parser does not write reads 0 in the byte comparison.
        SLayoutParam layout = {};
        int error = 0;
        Fragment e(c.xml);
        EXPECT_EQ(control.ParseLayout(e, &layout, &error), c.ok) << c.xml;
        EXPECT_EQ(error, c.error) << c.xml;
        // Failed parses are checked only for their result and error code; their layout is not
        // compared.
        if (c.ok) {
            // The comparison covers every byte, so a field written that a case does not expect
            // fails it. The cases with a percent width or height are the only ones whose final
            // field is 1. Gaps "1,2,3,4" are stored as 1, 3, 2, 4.
            EXPECT_EQ(memcmp(&layout, &c.expected, sizeof(layout)), 0) << c.xml;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The control and its window

class RecordingControl : public ZXConBase {
public:
    using ZXConBase::ZXConBase;
    void OnSize(int cx, int cy) override { sizes.push_back(SIZE{cx, cy}); }
    // Counts paints and then draws as the base class does, so painting behaviour is unchanged.
    int Paint() override
    {
        ++paints;
        return ZXConBase::Paint();
    }
    void OnTimer(int key) override { timerKeys.push_back(key); }
    std::vector<SIZE> sizes;
    std::vector<int> timerKeys;
    int paints = 0;
};

TEST(SkinControl, SetRectAndTexts)
{
    FakeSkinWindow window;
    RecordingControl control(&window);
    control.m_hWnd = window.Handle();

    // A new size calls OnSize once, and FALSE as the last argument repaints nothing.
    control.SetRect(10, 20, 30, 40, FALSE);
    ASSERT_EQ(control.sizes.size(), 1u);
    EXPECT_EQ(control.sizes[0].cx, 30);
    EXPECT_EQ(control.paints, 0);
    // Same width and height, so OnSize is not called again, while TRUE paints once.
    control.SetRect(50, 60, 30, 40, TRUE);  // moved, same size
    EXPECT_EQ(control.sizes.size(), 1u);
    EXPECT_EQ(control.paints, 1);
    RECT rect;
    // GetRect gives left and top with the width and height added: 60 + 40 = 100 for the bottom.
    control.GetRect(&rect);
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.bottom, 100);

    // Slot 6 and slot -1 are dropped: nothing is stored and no message goes to the window. Slot 5
    // is accepted.
    control.SetText(L"six", 6);
    control.SetText(L"minus", -1);
    EXPECT_TRUE(window.m_received.empty());
    EXPECT_EQ(control.GetText(6), L"");
    EXPECT_EQ(control.GetText(-1), L"");
    control.SetText(L"five", 5);
    EXPECT_EQ(control.GetText(5), L"five");
    // SetText sends the invalidate message synchronously with the control's address as wParam, so
    // it is recorded before any pump.
    ASSERT_EQ(window.m_received.size(), 1u);  // sent: there before any pumping
    EXPECT_EQ(window.m_received[0].message, WM_ZXSKINCONTROL_INVALIDCONTROL);
    EXPECT_EQ(window.m_received[0].wParam, reinterpret_cast<WPARAM>(&control));
}

TEST(SkinControl, EnableShowInvalidateRefresh)
{
    FakeSkinWindow window;
    ZXConBase control(&window);
    control.m_hWnd = window.Handle();

    // SetEnable does nothing when the state is unchanged, even with TRUE as the second argument.
    control.SetEnable(TRUE, TRUE);  // unchanged: nothing
    EXPECT_TRUE(window.m_received.empty());
    // FALSE as the second argument changes the state without telling the window.
    control.SetEnable(FALSE, FALSE);
    EXPECT_TRUE(window.m_received.empty());
    EXPECT_EQ(control.m_bEnable, 0);
    control.SetEnable(TRUE, TRUE);
    ASSERT_EQ(window.m_received.size(), 1u);
    EXPECT_EQ(window.m_received[0].message, WM_ZXSKINCONTROL_INVALIDCONTROL);

    window.m_received.clear();
    // SetShow posts the refresh rather than sending it, so it arrives only when the queue is
    // pumped.
    control.SetShow(TRUE, TRUE);  // unchanged, still posted
    EXPECT_TRUE(window.m_received.empty());
    window.Pump();
    ASSERT_EQ(window.m_received.size(), 1u);
    EXPECT_EQ(window.m_received[0].message, WM_ZXSKINCONTROL_REFRESHCONTROL);
    EXPECT_EQ(window.m_received[0].wParam, reinterpret_cast<WPARAM>(&control));
    // With FALSE as the second argument, the change reaches the window with no message, so the
    // count stays at one.
    control.SetShow(FALSE, FALSE);
    window.Pump();
    EXPECT_EQ(window.m_received.size(), 1u);
    EXPECT_EQ(control.m_bShow, 0);

    window.m_received.clear();
    // Invalidate sends at once and Refresh posts: one message before the pump and two after it.
    control.Invalidate();
    control.Refresh();
    EXPECT_EQ(window.m_received.size(), 1u);
    window.Pump();
    ASSERT_EQ(window.m_received.size(), 2u);
    EXPECT_EQ(window.m_received[1].message, WM_ZXSKINCONTROL_REFRESHCONTROL);

    // Without a live window nothing goes anywhere.
    window.m_received.clear();
    ZXConBase orphan(&window);
    // A handle that is no window; every call below must reach no window, and SendNotify returns 0.
    orphan.m_hWnd = reinterpret_cast<HWND>(0x1234);
    orphan.Invalidate();
    orphan.Refresh();
    orphan.SetShow(FALSE, TRUE);
    orphan.SetEnable(FALSE, TRUE);
    EXPECT_EQ(orphan.SendNotify(WM_COMMAND, 1, 2), 0);
    window.Pump();
    EXPECT_TRUE(window.m_received.empty());
}

TEST(SkinControl, NotifyRecordsCarryWholePointers)
{
    FakeSkinWindow window;
    ZXConBase control(&window);
    control.m_hWnd = window.Handle();
    // Memory from the top of the address space: on 64 bits far above 4 GB.
    void* high = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    ASSERT_NE(high, nullptr);
#ifdef _WIN64
    EXPECT_GT(reinterpret_cast<UINT_PTR>(high), 0xFFFFFFFFull);
#endif
    wcscpy(static_cast<wchar_t*>(high), L"main();");
    // The two parameters differ by 8, so a swapped or shared value would also show.
    control.SendNotify(WM_ZXSTRCMD, reinterpret_cast<WPARAM>(high), reinterpret_cast<LPARAM>(high) + 8);
    // An lParam of -1 checks that the sign survives the post.
    control.PostNotify(WM_COMMAND, 0x12345678, -1);
    // Freed before the checks, which compare only the numbers recorded in the notify records,
    // never the memory itself.
    VirtualFree(high, 0, MEM_RELEASE);

    ASSERT_EQ(window.m_received.size(), 2u);  // both records are sent: they live on the caller's stack
    const SNotifyRecord& first = window.m_received[0].record;
    EXPECT_EQ(first.message, WM_ZXSTRCMD);
    EXPECT_EQ(first.wParam, reinterpret_cast<WPARAM>(high));
    EXPECT_EQ(first.lParam, reinterpret_cast<LPARAM>(high) + 8);
    // sendFlag tells the two paths apart: 1 for SendNotify and 0 for PostNotify.
    EXPECT_EQ(first.sendFlag, 1);
    const SNotifyRecord& second = window.m_received[1].record;
    EXPECT_EQ(second.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(second.wParam, 0x12345678u);
    EXPECT_EQ(second.lParam, -1);
    EXPECT_EQ(second.sendFlag, 0);

    EXPECT_EQ(control.NotifySkinHost(3, 99), 7);
    ASSERT_EQ(window.m_hostNotices.size(), 1u);
    EXPECT_EQ(window.m_hostNotices[0].code, 3);
    EXPECT_EQ(window.m_hostNotices[0].lParam, 99);
}

TEST(SkinControl, ImagesAndTooSmall)
{
    FakeSkinWindow window;
    ZDib* image = window.AddImage(L"knob.bmp", zctest::WhiteImage(4, 4));
    ZXConBase control(&window);
    // GetImage returns the very image the window holds, not a copy.
    EXPECT_EQ(control.GetImage(L"knob.bmp"), image);
    EXPECT_TRUE(window.m_lastAddFlag);
    EXPECT_EQ(control.GetImage(L"missing.bmp"), nullptr);

    // A minimum of -1 sets no limit, yet a zero-width rectangle is always too small. A minimum
    // equal to the size passes, and one pixel more in either direction fails.
    const struct {
        RECT rect;
        SIZE minSize;
        bool tooSmall;
    } cases[] = {
        {{0, 0, 0, 10}, {-1, -1}, true},   {{0, 0, 10, 10}, {0, 0}, false}, {{0, 0, 10, 10}, {11, -1}, true},
        {{0, 0, 10, 10}, {10, 10}, false}, {{0, 0, 10, 10}, {-1, 11}, true},
    };
    for (const auto& c : cases) {
        control.m_rect = c.rect;
        control.m_minSize = c.minSize;
        EXPECT_EQ(control.IsTooSmall(), c.tooSmall) << c.minSize.cx << "," << c.minSize.cy;
    }
    control.m_rect = RECT{10, 10, 20, 30};
    // HitTest takes points relative to the control's top-left corner. On this 10 x 20 rectangle,
    // (9, 19) is the last pixel inside, while (10, 0) and (-1, 5) fall outside.
    EXPECT_TRUE(control.HitTest(0, 0));
    EXPECT_TRUE(control.HitTest(9, 19));
    EXPECT_FALSE(control.HitTest(10, 0));
    EXPECT_FALSE(control.HitTest(-1, 5));
}

// Pixels of the slot's text, drawn once without and once with a shadow into white images: through
// the DC's own font (which may be smoothed) and through a skin font without smoothing.
TEST(SkinControl, TextSlotStaysInsideInnerGapsWithShadowOffset)
{
    FakeSkinWindow window;
    ZXSubFont sharp;
    ASSERT_TRUE(sharp.InitGdiFont(CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                              NONANTIALIASED_QUALITY, 0, L"Arial")));
    const RECT rect = {10, 10, 110, 50};
    // The rectangle shrunk by the gaps (6, 8, 4, 5): 10+6, 10+8, 110-4, 50-5.
    const RECT inner = {16, 18, 106, 45};
    const COLORREF white = RGB(255, 255, 255);
    // A null font draws through the device context's own font; the second pass uses the
    // non-smoothed Arial.
    for (ZXSubFont* font : {static_cast<ZXSubFont*>(nullptr), &sharp}) {
        auto draw = [&](COLORREF shadow, ZDib& back) {
            back.CreateFilled(130, 70, 24, white);
            ZXConBase control(&window);
            control.m_pBackBuffer = &back;
            control.m_rect = rect;
            control.m_rcInnerGaps = RECT{6, 8, 4, 5};
            control.m_nTextFormat = DT_SINGLELINE | DT_NOPREFIX;
            control.m_pFont = font;
            control.m_clrText = RGB(0, 0, 255);
            control.m_clrShadow = shadow;
            // Twenty-four W's are far wider than the 90-pixel inner area, so the text must be
            // clipped to it.
            control.m_strText[2] = L"WWWWWWWWWWWWWWWWWWWWWWWW";
            control.DrawTextSlot(2);
            control.DrawTextSlot(3);  // empty: nothing
            // Slot 7 is past the slots SetText accepts; drawing it must add no ink either.
            control.DrawTextSlot(7);
        };
        ZDib plain, shadowed;
        // CLR_INVALID as the shadow colour means no shadow is drawn.
        draw(CLR_INVALID, plain);
        draw(RGB(255, 0, 0), shadowed);
        const RECT ink = zctest::InkBounds(plain), shadowInk = zctest::InkBounds(shadowed);
        RECT inside;
        EXPECT_FALSE(IsRectEmpty(&ink));
        EXPECT_TRUE(IntersectRect(&inside, &ink, &inner) && EqualRect(&inside, &ink));
        // The shadow's rectangle is the text's moved by (1, 1).
        const RECT shadowInner = {inner.left, inner.top, inner.right + 1, inner.bottom + 1};
        EXPECT_TRUE(IntersectRect(&inside, &shadowInk, &shadowInner) && EqualRect(&inside, &shadowInk));
        // Only the non-smoothed font is compared pixel by pixel, because smoothed edges blend into
        // the background.
        if (!font)
            continue;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 130; ++x) {
                const COLORREF p = PixelAt(plain, x, y);
                if (p != white) {
                    EXPECT_EQ(PixelAt(shadowed, x, y), p) << x << "," << y;  // the text lies on top
                } else {
                    // A shadow pixel is expected wherever the plain drawing had ink one pixel up
                    // and to the left.
                    const bool shadowHere = x > 0 && y > 0 && PixelAt(plain, x - 1, y - 1) != white;
                    EXPECT_EQ(PixelAt(shadowed, x, y), shadowHere ? RGB(255, 0, 0) : white) << x << "," << y;
                }
            }
    }
}

TEST(SkinControl, DebugFrame)
{
    FakeSkinWindow window;
    const COLORREF red = RGB(255, 0, 0), white = RGB(255, 255, 255);
    // Level 0 draws nothing, level 1 a red frame, and level 2 the frame plus both diagonals.
    for (int level : {0, 1, 2}) {
        ZDib back;
        back.CreateFilled(40, 40, 24, white);
        ZXConBase control(&window);
        control.m_pBackBuffer = &back;
        control.m_rect = RECT{10, 10, 30, 30};
        control.m_nDebug = level;
        control.Paint();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The frame lies on the rectangle's outermost pixels; right and bottom are
                // exclusive, so it runs from 10 to 29.
                const bool edge = x >= 10 && x <= 29 && y >= 10 && y <= 29 && (x == 10 || x == 29 || y == 10 || y == 29);
                // The main diagonal and the anti-diagonal of the 20 x 20 square.
                const bool diagonal = x >= 10 && x <= 29 && (y - 10 == x - 10 || y - 10 == 29 - x);
                const bool expected = level > 0 && (edge || (level == 2 && diagonal));
                EXPECT_EQ(PixelAt(back, x, y), expected ? red : white) << "level " << level << " " << x << "," << y;
            }
    }
    // The skin-wide level draws a frame for a control whose own level is 0.
    ZDib back;
    back.CreateFilled(40, 40, 24, white);
    ZXConBase control(&window);
    control.m_pBackBuffer = &back;
    control.m_rect = RECT{0, 0, 5, 5};
    // The level is set for the whole skin, so it is reset right after painting to keep later tests
    // unaffected.
    ZXWindowBase::SetSkinDebugLevel(1);
    control.Paint();
    ZXWindowBase::SetSkinDebugLevel(0);
    // With a 5 x 5 rectangle, pixel (4, 4) is on the frame, (2, 2) is inside it and stays white,
    // and (5, 5) lies outside.
    EXPECT_EQ(PixelAt(back, 4, 4), red);
    EXPECT_EQ(PixelAt(back, 2, 2), white);
    EXPECT_EQ(PixelAt(back, 5, 5), white);
}

}  // namespace
