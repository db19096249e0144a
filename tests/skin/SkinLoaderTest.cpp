// The skin loader against the fixture kit (tests/skin/kit/make_kit.py, written before these run):
// the same skin from a folder and from a zip archive, every failure a document can cause, texts,
// window options, colour themes, control ids, clearing, the archive's temp folder, regions and
// nested windows.
#include "SkinHarness.h"
#include "SkinPixels.h"
#include "TempFolder.h"

#include "MD5.h"
#include "Win32Util.h"
#include "ZDib.h"
#include "ZXConRgn.h"
#include "ZXImageCache.h"
#include "ZXSkinErrors.h"
#include "ZXSubTooltipWindow.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"
#include "script/ZXScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace zctest;

// Lets EXPECT_EQ compare RECT values through EqualRect; EqualRect returns a Win32 BOOL, so the
// result is tested against FALSE instead of being used as a bool directly.
static bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
// Prints a RECT as {left,top,right,bottom}, so a failed RECT comparison shows both sides as
// numbers.
static std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

// Converts a null-terminated wide string to UTF-8 for gtest failure messages and trace labels.
static std::string Narrow(const wchar_t* text)
{
    // With no output buffer, the call only measures the result, counting the terminator: L"ab"
    // gives 3.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The terminator is not part of the string's size, so 3 becomes a two-byte string. A failed
    // measure (0) or an empty input (1) leaves the string empty.
    std::string out(length > 0 ? length - 1 : 0, '\0');
    // The second call writes length bytes, terminator included; the last one lands on the null
    // that std::string keeps just past size().
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

// Shows a CString of either character width as a quoted UTF-8 string by widening it to CStringW
// first.
template <class T>
static void PrintTo(const CStringT<T>& text, std::ostream* os)
{
    *os << '"' << Narrow(CStringW(text)) << '"';
}

namespace {

// Returns the whole kit file as raw bytes, or an empty string when it cannot be opened, so a
// missing file and an empty file look the same to callers.
std::string ReadText(const wchar_t* relative)
{
    std::string text;
    // Binary mode keeps every byte as written, CR LF pairs included, so what the parser and the
    // comparisons see is exactly the file.
    FILE* file = _wfopen(Kit(relative), L"rb");
    if (!file)
        return text;
    char buffer[4096];
    // Reads in 4 KB chunks until fread returns 0, at end of file or on a read error.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    fclose(file);
    return text;
}

// A native window of the host: counts the presses and the moves it is given.
struct NativeCounts {
    // WM_LBUTTONDOWN messages that reached this native window; the click test waits for it to
    // reach 1.
    int buttonDowns = 0;
    // WM_WINDOWPOSCHANGING messages; comparing the count before and after a relayout shows whether
    // the window was moved.
    int posChanging = 0;
};

// Reads the counter block from GWLP_USERDATA. Messages sent while CreateWindowExW is still running
// arrive before MakeNative stores the pointer; they find null and are only passed on to
// DefWindowProcW.
LRESULT CALLBACK NativeProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* counts = reinterpret_cast<NativeCounts*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (counts && msg == WM_LBUTTONDOWN)
        ++counts->buttonDowns;
    if (counts && msg == WM_WINDOWPOSCHANGING)
        ++counts->posChanging;
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

HWND MakeNative(HWND parent, int id, NativeCounts* counts)
{
    // The window class is registered once, on the first call, through a function-local static
    // initialised by the lambda.
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = NativeProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = L"ZcNativeTestWindow";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    // The id passed in the hMenu slot becomes the child's control id (1001, 1002, 1003 in these
    // tests), which the id lookups are expected to resolve to this window.
    HWND hWnd = CreateWindowExW(0, L"ZcNativeTestWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    // The pointer is stored after creation, so counts must outlive the window.
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counts));
    return hWnd;
}

// A studio window that builds a skin by the hosts' steps: language, source, document, window,
// control ids, build. Its host holds the native window 1001 and the skin window holds 1002.
struct Studio {
    // Members initialise in declaration order, so the host exists before video is created inside
    // it at 1001.
    SkinHost host{RECT{60, 60, 360, 300}};
    NativeCounts videoCounts, inSkinCounts;
    HWND video = MakeNative(host, 1001, &videoCounts);
    // Stays null until the first Build that gets past LoadSkin creates the skin window.
    HWND inSkin = nullptr;
    // Deleted in ~Studio's body, which runs before the member windows are destroyed, so the skin
    // goes while its host still exists.
    ZXWindowMain* skin = new ZXWindowMain(nullptr);

    ~Studio() { delete skin; }

    // Runs the steps in a fixed order and returns 0 at the first failed step; otherwise it returns
    // BuildSkin's result. A theme of -1 is passed through unchanged.
    int Build(const wchar_t* source, const wchar_t* document = L"main.xml", int theme = -1,
              const wchar_t* ids = L"ids\\ControlID.XML")
    {
        // The language is set again on every build, so a test that switched it
        // (TextsFromBothEncodingsAndScript) does not affect later builds in the same studio.
        skin->SetLanguage(Kit(L"lang\\english.ini"), L"SKIN", 0);
        // Short-circuits: LoadSkin runs only when the source was accepted.
        if (!skin->SetSkinSource(source) || !skin->LoadSkin(document, 0, FALSE))
            return 0;
        // The window and its 1002 native are made only once, after the first load that succeeds.
        // Later builds in the same Studio reuse them, which lets ErrorTable alternate failing and
        // good builds in one window.
        if (!skin->GetHwnd()) {
            skin->Create(host, RECT{30, 40, 230, 190}, WS_CHILD | WS_VISIBLE, 0, 0, FALSE);
            inSkin = MakeNative(skin->GetHwnd(), 1002, &inSkinCounts);
        }
        // Ids are loaded only after the skin window and its 1002 child exist.
        if (!skin->LoadControlIDs(Kit(ids)))
            return 0;
        return skin->BuildSkin(theme);
    }
};

// Runs text through the window's own script engine and returns the value. The result code is
// ignored, so a failed compile returns whatever Compile left in value.
ZXSVal Evaluate(ZXWindowMain* window, const wchar_t* text)
{
    ZXSVal value;
    int code = 0;
    window->m_pScript->Compile(text, value, code);
    return value;
}

// Whether two regions cover the same pixels (EqualRgn also compares how the bands are cut).
bool SameArea(HRGN a, HRGN b)
{
    // The XOR of two regions is empty exactly when they cover the same pixels. CombineRgn then
    // returns NULLREGION; an ERROR result counts as different. The scratch region is freed, and a
    // and b are left unchanged.
    HRGN difference = CreateRectRgn(0, 0, 0, 0);
    const int kind = CombineRgn(difference, a, b, RGN_XOR);
    DeleteObject(difference);
    return kind == NULLREGION;
}

// Holds a shifted channel to 0..255: 200 + 100 gives 255, and 30 - 60 gives 0.
int ClampChannel(int value) { return std::min(255, std::max(0, value)); }

// Gives the colour a theme should produce: each channel is shifted by its offset and clamped.
// Magenta RGB(255,0,255) is returned unchanged. With offsets {-60,60,300}, (100,50,20) becomes
// (40,110,255).
COLORREF Themed(COLORREF raw, const int* offsets)
{
    if (raw == RGB(255, 0, 255))
        return raw;
    return RGB(ClampChannel(GetRValue(raw) + offsets[0]), ClampChannel(GetGValue(raw) + offsets[1]),
               ClampChannel(GetBValue(raw) + offsets[2]));
}

// Loads the untouched file from the folder kit and converts it to 24 bits, so its pixels can be
// compared with the themed copies. A failed load is only recorded by EXPECT_TRUE, and the image is
// returned anyway.
ZDib RawImage(const wchar_t* file)
{
    ZDib image;
    EXPECT_TRUE(LoadSkinImageFile(image, Kit(CString(L"folder\\") + file)));
    image.ConvertDepth(24);
    return image;
}

}  // namespace

TEST(SkinLoader, FolderAndZipBuildTheSameWindow)
{
    // Two studios with separate host windows build the kit once from the folder and once from the
    // archive.
    Studio folder, zip;
    // On failure the skin's last error text is added to the message.
    ASSERT_TRUE(folder.Build(Kit(L"folder"))) << Narrow(folder.skin->GetLastErrorText());
    ASSERT_TRUE(zip.Build(Kit(L"kit.zip"))) << Narrow(zip.skin->GetLastErrorText());
    for (ZXWindowMain* skin : {folder.skin, zip.skin}) {
        EXPECT_EQ(skin->m_controls.GetCount(), 4);
        EXPECT_EQ(skin->m_nMinWidth, 100);
        EXPECT_EQ(skin->m_nMinHeight, 80);
        EXPECT_EQ(skin->m_nMaxWidth, 800);
        EXPECT_EQ(skin->m_nMaxHeight, 600);
        EXPECT_EQ(skin->m_nBkgndType, ZXBKGND_TILE);
        EXPECT_EQ(skin->m_regionControls.GetCount(), 1);
        // The default theme argument of -1 ends on index 0, named Warm.
        EXPECT_EQ(skin->m_nThemeIndex, 0);
        EXPECT_EQ(skin->m_strThemeName, L"Warm");
        // main() ran after the defines on both sides of the controls: once when the nested skin,
        // which shares the engine, was built, and once for the window.
        EXPECT_EQ(Evaluate(skin, L"g_main;").num, 2);
        EXPECT_EQ(Evaluate(skin, L"g_pre + g_post;").text, L"prepost");
        EXPECT_NE(skin->FindCursor(L"Hand"), nullptr);
        // The archive stays open through the theme selection: the cursor file after it is found.
        EXPECT_NE(skin->FindCursor(L"Skin"), nullptr);
        EXPECT_NE(skin->LookupFont(L"Body"), nullptr);
        EXPECT_NE(skin->LookupFont(L"Digits"), nullptr);
        EXPECT_EQ(skin->LookupFont(L"Ignored"), nullptr);
        // The looked-up names include both names given in the document and plain file names such
        // as bk24.bmp.
        for (const wchar_t* name : {L"Eight", L"rle", L"PNG", L"Jpeg", L"bk24.bmp", L"mask.bmp"})
            EXPECT_NE(skin->LookupImage(name), nullptr) << Narrow(name);
        // One image under two names (deleted once when the skin goes).
        EXPECT_EQ(skin->LookupImage(L"DigitStrip"), skin->LookupImage(L"digits.bmp"));
        // 2001 comes through the id map loaded from ControlID.XML.
        ZXConBase* shape = skin->GetControl(2001);
        ASSERT_NE(shape, nullptr);
        // The autosized slot holds the bitmap inside its gaps.
        EXPECT_EQ(shape->m_rect, (RECT{2, 3, 10, 11}));
        EXPECT_NE(skin->GetControl(2002), nullptr);
        EXPECT_EQ(skin->GetControl(2004), nullptr);
        // The single region control carries the id -1.
        EXPECT_EQ(skin->m_regionControls.GetHead()->m_ID, -1);
    }
    // The same pictures, pixel for pixel: images, and the window as drawn.
    for (const wchar_t* name : {L"Eight", L"Rle", L"Png", L"Jpeg", L"bk24.bmp"}) {
        ZDib* a = folder.skin->LookupImage(name);
        ZDib* b = zip.skin->LookupImage(name);
        ASSERT_EQ(a->GetWidth(), b->GetWidth());
        ASSERT_EQ(a->GetHeight(), b->GetHeight());
        for (int y = 0; y < a->GetHeight(); ++y)
            ASSERT_EQ(0, memcmp(a->GetPixelAddress(0, y), b->GetPixelAddress(0, y), a->GetWidth() * 3)) << Narrow(name);
    }
    // Both skins draw into their back buffers before sampling.
    folder.skin->RefreshAll();
    zip.skin->RefreshAll();
    // Samples every 7th pixel over 200 x 150, the size of the skin window that Studio::Build
    // creates.
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(PixelAt(folder.skin->m_backBuffer, x, y), PixelAt(zip.skin->m_backBuffer, x, y)) << x << "," << y;
}

TEST(SkinLoader, ErrorTable)
{
    // Each row gives a document, the m_nErrorCode it must leave, and the detail text that must
    // follow the code's text after one space.
    struct Case {
        const wchar_t* document;
        int code;
        const wchar_t* detail;
    } cases[] = {
        {L"err_root.xml", 16, L""},
        {L"err_noskinwindow.xml", 17, L"SkinWindow"},
        {L"err_nocontroldefine.xml", 19, L"ControlDefine"},
        {L"err_bkgndnotype.xml", 20, L""},
        {L"err_bkgndtype.xml", 21, L"wavy"},
        {L"err_bkgndmissing.xml", 5, L"missing.bmp"},
        {L"err_rgnparam.xml", 4, L"Type,Param"},
        {L"err_rgnchild.xml", 42, L"Box"},
        {L"err_rgntype.xml", 43, L"Rgn,Type"},
        {L"err_rgnunknown.xml", 12, L"star"},
        {L"err_rgnbitmap.xml", 5, L"missing.bmp"},
        {L"err_dupid.xml", 22, L"ControlName:Rgn, ControlID:IDC_SHAPE"},
        {L"err_dupdefine.xml", 22, L"IDC_SHAPE,77"},
        {L"err_dupwindowdefine.xml", 23, L"IDC_VIDEO,1001"},
        {L"err_themevalue.xml", 24, L""},
        {L"err_themename.xml", 25, L""},
        {L"err_fontcreate.xml", 26, L"F"},
        {L"err_fontdup.xml", 27, L"F"},
        {L"err_imagefile.xml", 28, L""},
        {L"err_imagename.xml", 29, L""},
        {L"err_imageopen.xml", 5, L"missing.png"},
        {L"err_lockimage.xml", 28, L""},
        {L"err_defineinfo.xml", 30, L""},
        {L"err_windowid.xml", 32, L"IDC_NOWIN"},
        {L"err_tag.xml", 34, L"Gadget"},
        {L"err_textnode.xml", 35, L"Line:5 Col:10"},
        {L"err_undefinedid.xml", 36, L"ControlName:Rgn, ControlID:IDC_UNKNOWN"},
        {L"err_imagefontinfo.xml", 38, L""},
        {L"err_cursorinfo.xml", 39, L""},
        {L"err_cursordup.xml", 40, L"C"},
        {L"err_cursoropen.xml", 41, L"missing.cur"},
        {L"err_cmd.xml", 7, L"CMD=\"IDC_NOPE\""},
        {L"err_align.xml", 1, L""},
        {L"err_rgncontrol.xml", 5, L"missing.bmp"},
        {L"err_windowcontrol.xml", 1, L""},
        {L"err_childskin.xml", 19, L"SkinWindow(ControlDefine)"},
        {L"err_define.xml", 18, L"Sticker"},
        {L"err_deep.xml", 18, L"Line:4 Col:4130"},
    };
    // One studio serves every case, so every failure must leave the window ready for the next
    // build.
    Studio studio;
    const CString source = Kit(L"folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.document).c_str());
        EXPECT_FALSE(studio.Build(source, c.document));
        EXPECT_EQ(studio.skin->m_nErrorCode, c.code);
        // An empty detail still leaves the separating space: code 16 expects ZXSkinErrorText(16) +
        // L" ".
        EXPECT_EQ(studio.skin->GetLastErrorText(), ZXSkinErrorText(c.code) + L" " + c.detail);
        // Nothing of the failed build is left, and the good kit builds in the same window.
        EXPECT_TRUE(studio.skin->m_controls.IsEmpty());
        EXPECT_TRUE(studio.skin->m_idMap.IsEmpty());
        // ASSERT ends the loop if a good build can no longer follow a failed one.
        ASSERT_TRUE(studio.Build(source)) << Narrow(studio.skin->GetLastErrorText());
        EXPECT_NE(studio.skin->GetControl(2001), nullptr);
    }

    // Script errors carry the engine's own message and code text.
    CXmlDocument scriptDocument;
    // The expected message comes from compiling the same script body in a fresh engine, so this
    // test does not repeat the engine's wording.
    const std::string scriptBytes = ReadText(L"folder\\err_script.xml");
    ASSERT_TRUE(scriptDocument.ParseBytes(scriptBytes.data(), scriptBytes.size()));
    const CString body =
        scriptDocument.GetRoot()->FindChildElement(L"SkinWindow")->FindChildInstruction(L"Script")->GetBody();
    // The second pair gives its script text directly instead of reading it from the document.
    for (auto [document, text] : {std::pair{L"err_script.xml", body.GetString()},
                                  std::pair{L"err_doscript.xml", L"nosuch(\"x\");"}}) {
        SCOPED_TRACE(Narrow(document).c_str());
        EXPECT_FALSE(studio.Build(source, document));
        ZXScript engine;
        ZXSVal value;
        int code = 0;
        // The stand-alone compile must fail too. Its message and code are what the skin's error
        // text has to quote.
        EXPECT_FALSE(engine.Compile(text, value, code));
        CString message;
        engine.GetErrorMessage(message);
        // Every script failure reports code 37, as ZXSkinErrorText(37) + " EXP:" + message + "
        // CODE:" + code text.
        EXPECT_EQ(studio.skin->m_nErrorCode, 37);
        EXPECT_EQ(studio.skin->GetLastErrorText(),
                  ZXSkinErrorText(37) + L" EXP:" + message + L" CODE:" + ZXScript::GetErrorText(code));
        ASSERT_TRUE(studio.Build(source));
    }

    // A script that runs out of its text budget fails the build like any other script error.
    EXPECT_FALSE(studio.Build(source, L"err_scriptmemory.xml"));
    EXPECT_EQ(studio.skin->m_nErrorCode, 37);
    const CString memoryText = studio.skin->GetLastErrorText();
    // Only the tail is checked. The length of the memory code text plus 5 for "CODE:" is taken
    // from the right; a 12-character code text means the last 17 characters.
    EXPECT_EQ(memoryText.Right(ZXScript::GetErrorText(ZXS_ERR_MEMORY).GetLength() + 5),
              L"CODE:" + ZXScript::GetErrorText(ZXS_ERR_MEMORY));
    ASSERT_TRUE(studio.Build(source));

    // A document the reader refuses: where it stopped and why.
    EXPECT_FALSE(studio.Build(source, L"err_parse.xml"));
    CXmlDocument reference;
    const std::string bytes = ReadText(L"folder\\err_parse.xml");
    reference.ParseBytes(bytes.data(), bytes.size());
    int line = 0, column = 0;
    reference.GetErrorPosition(line, column);
    CString detail;
    detail.Format(L"Line:%d Col:%d Desc:%s", line, column, reference.GetErrorText().GetString());
    EXPECT_EQ(studio.skin->GetLastErrorText(), ZXSkinErrorText(14) + L" " + detail);

    // Files that are not there, a list check without a list, no source at all, a number without text.
    EXPECT_FALSE(studio.Build(source, L"nosuch.xml"));
    // A missing document gives code 13 with the full path: the source, a backslash, then the name.
    EXPECT_EQ(studio.skin->GetLastErrorText(), ZXSkinErrorText(13) + L" " + source + L"\\nosuch.xml");
    studio.skin->SetSkinSource(Kit(L"nolist"));
    // TRUE asks for the skin list check; the nolist kit folder makes it fail with code 50, and the
    // folder kit passes it.
    EXPECT_FALSE(studio.skin->LoadSkin(L"main.xml", 0, TRUE));
    EXPECT_EQ(studio.skin->m_nErrorCode, 50);
    studio.skin->SetSkinSource(source);
    EXPECT_TRUE(studio.skin->LoadSkin(L"main.xml", 0, TRUE));
    // With an empty source, code 13 carries no path, leaving only the trailing space.
    studio.skin->SetSkinSource(L"");
    EXPECT_FALSE(studio.skin->LoadSkin(L"main.xml", 0, FALSE));
    EXPECT_EQ(studio.skin->GetLastErrorText(), ZXSkinErrorText(13) + L" ");
    // A code without a text of its own is reported as "Code:" followed by the number and a space.
    studio.skin->SetError(99);
    EXPECT_EQ(studio.skin->GetLastErrorText(), L"Code:99 ");
    // Codes 0 and 50 have fixed texts in the error table.
    EXPECT_EQ(ZXSkinErrorText(0), L"오류 없음");
    EXPECT_EQ(ZXSkinErrorText(50), L"스킨 목록 파일(list.xml) 이 없음");
}

TEST(SkinLoader, TextsFromBothEncodingsAndScript)
{
    Studio studio;
    ASSERT_TRUE(studio.Build(Kit(L"folder"), L"fmt_texts.xml"));
    CString names;
    // The theme names are joined with a trailing '|' after each, in list order.
    for (POSITION pos = studio.skin->m_themes.GetHeadPosition(); pos;)
        names += studio.skin->m_themes.GetNext(pos).strName + L"|";
    // A key the language has; a missing one run as script: a text result, else as written.
    EXPECT_EQ(names, L"Studio|scripted|$1+2|");
    // The Korean file is read with code page 949. A key missing from it comes back as written,
    // with its $ kept.
    studio.skin->SetLanguage(Kit(L"lang\\korean.ini"), L"SKIN", 949);
    EXPECT_EQ(studio.skin->GetSkinText(L"$TITLE"), L"방송");
    EXPECT_EQ(studio.skin->GetSkinText(L"$THEME"), L"따뜻함");
    EXPECT_EQ(studio.skin->GetSkinText(L"$nosuch"), L"$nosuch");
    // English is restored, and the same key now yields the English text.
    studio.skin->SetLanguage(Kit(L"lang\\english.ini"), L"SKIN", 0);
    EXPECT_EQ(studio.skin->GetSkinText(L"$THEME"), L"Warm");
}

TEST(SkinLoader, WindowOptions)
{
    Studio studio;
    const CString source = Kit(L"folder");
    // The same studio is rebuilt with each document, so skin stays valid across all three builds.
    ASSERT_TRUE(studio.Build(source, L"fmt_flags_text.xml"));
    ZXWindowMain* skin = studio.skin;
    EXPECT_EQ(skin->m_bResizeBorder, 0);
    EXPECT_EQ(skin->m_bClientCaption, 0);
    EXPECT_EQ(skin->m_bDraggable, 0);
    EXPECT_EQ(skin->m_bMoveParent, 0);
    EXPECT_EQ(skin->m_nBkgndType, ZXBKGND_COLOR);
    EXPECT_EQ(skin->m_clrBkgnd, RGB(0x10, 0x20, 0x30));
    ASSERT_TRUE(studio.Build(source, L"fmt_flags_one.xml"));
    EXPECT_EQ(skin->m_bResizeBorder, 1);
    EXPECT_EQ(skin->m_bClientCaption, 1);
    EXPECT_EQ(skin->m_bDraggable, 1);
    EXPECT_EQ(skin->m_bPopup, 1);
    EXPECT_EQ(skin->m_bMoveParent, 1);

    // The debug document draws red marks into the back buffer at the sampled points, while 40,20
    // stays black.
    ASSERT_TRUE(studio.Build(source, L"fmt_debug.xml"));
    skin->RefreshAll();
    const COLORREF red = RGB(255, 0, 0);
    EXPECT_EQ(PixelAt(skin->m_backBuffer, 10, 30), red);  // frame
    EXPECT_EQ(PixelAt(skin->m_backBuffer, 30, 30), red);  // diagonal
    EXPECT_EQ(PixelAt(skin->m_backBuffer, 40, 20), RGB(0, 0, 0));
    // The debug level belongs to ZXWindowBase and not to this skin, so it is reset to 0 before
    // later tests draw.
    ZXWindowBase::SetSkinDebugLevel(0);
}

TEST(SkinLoader, ColourThemes)
{
    Studio studio;
    const CString source = Kit(L"folder");
    // Asking for theme 3 leaves index 0, while 5 selects index 2, named Strong.
    ASSERT_TRUE(studio.Build(source, L"main.xml", 3));
    EXPECT_EQ(studio.skin->m_nThemeIndex, 0);
    ASSERT_TRUE(studio.Build(source, L"main.xml", 5));
    ZXWindowMain* skin = studio.skin;
    EXPECT_EQ(skin->m_nThemeIndex, 2);
    EXPECT_EQ(skin->m_strThemeName, L"Strong");
    // Strong's channel offsets. Blue +300 clamps every non-magenta pixel's blue to 255.
    const int strong[3] = {-60, 60, 300};

    struct Check {
        const wchar_t* name;
        const wchar_t* file;
        bool locked;
    } checks[] = {{L"bk24.bmp", L"bk24.bmp", false}, {L"Eight", L"Images\\Pic8.bmp", false}, {L"Png", L"pic.png", true}};
    auto expectPixels = [&](const int* offsets) {
        for (const Check& c : checks) {
            ZDib raw = RawImage(c.file);
            ZDib* themed = skin->LookupImage(c.name);
            ASSERT_NE(themed, nullptr);
            for (int y = 0; y < raw.GetHeight(); ++y)
                for (int x = 0; x < raw.GetWidth(); ++x) {
                    // Unlocked images must match the file with the theme offsets applied through
                    // Themed.
                    const COLORREF expected = c.locked ? PixelAt(raw, x, y) : Themed(PixelAt(raw, x, y), offsets);
                    ASSERT_EQ(PixelAt(*themed, x, y), expected) << Narrow(c.name) << " " << x << "," << y;
                }
        }
    };
    expectPixels(strong);
    // The corner pixel of bk24.bmp is magenta, the colour that no theme changes.
    EXPECT_EQ(PixelAt(*skin->LookupImage(L"bk24.bmp"), 0, 0), RGB(255, 0, 255));

    // A change re-reads every image from its file (also those registered under another name) and
    // tells the controls.
    auto* control = new RecordingControl(skin);
    // A recording control is added so the theme-change notification can be counted.
    skin->AddControl(control, FixedLayout(0, 0, 10, 10));
    ZDib* before = skin->LookupImage(L"Eight");
    // -1 goes back to index 0, Warm.
    ASSERT_TRUE(skin->SelectColorTheme(-1));
    EXPECT_EQ(skin->m_nThemeIndex, 0);
    const int warm[3] = {100, -100, 20};
    expectPixels(warm);
    // The same ZDib object is refilled in place, so pointers taken before the change still point
    // at the current image.
    EXPECT_EQ(skin->LookupImage(L"Eight"), before);
    EXPECT_EQ(control->Count(ConOp::OnColorThemeChanged), 1u);
    // Inside a build the archive stays open past the selection: a cursor file after it is found
    // though no image was read in between.
    Studio themedZip;
    // This document selects its theme before a cursor entry in the archive.
    ASSERT_TRUE(themedZip.Build(Kit(L"kit.zip"), L"fmt_themecursor.xml")) << Narrow(themedZip.skin->GetLastErrorText());
    EXPECT_NE(themedZip.skin->FindCursor(L"Skin"), nullptr);
    // Outside a build the selection closes the archive, as the hosts' last step would.
    Studio zip;
    ASSERT_TRUE(zip.Build(Kit(L"kit.zip")));
    ASSERT_TRUE(zip.skin->SelectColorTheme(1));
    // An empty entry list means the archive is closed.
    EXPECT_TRUE(zip.skin->m_pArchive->GetEntries().empty());
    // ... and an image read later reopens it.
    EXPECT_NE(zip.skin->GetOrLoadImage(L"images\\rle8.bmp", FALSE), nullptr);
}

TEST(SkinLoader, ControlIds)
{
    // host is made a child of outer, so 1003 lives in the skin host's parent, one level above the
    // host.
    SkinHost outer(RECT{40, 40, 420, 340});
    SkinHost host(RECT{0, 0, 300, 250});
    // The style is set to WS_CHILD before SetParent reparents the host.
    SetWindowLongPtrW(host, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    SetParent(host, outer);
    NativeCounts counts;
    HWND video = MakeNative(host, 1001, &counts);
    HWND inParent = MakeNative(outer, 1003, &counts);
    ZXWindowMain skin(nullptr);
    ASSERT_TRUE(skin.Create(host, RECT{0, 0, 200, 150}, WS_CHILD | WS_VISIBLE, 0, 0, FALSE));
    HWND inSkin = MakeNative(skin.GetHwnd(), 1002, &counts);

    ASSERT_TRUE(skin.LoadControlIDs(Kit(L"ids\\ControlID.XML")));
    struct Expect {
        const wchar_t* name;
        int kind, id;
        HWND window;
    } found[] = {{L"IDC_VIDEO", 1, 1001, video},
                 {L"IDC_INSKIN", 1, 1002, inSkin},
                 {L"IDC_INPARENT", 1, 1003, inParent},
                 {L"  IDC_SHAPE\t", 0, 2001, nullptr}};
    for (const Expect& e : found) {
        SZxControlInfo info = {};
        ASSERT_TRUE(skin.GetControlInfo(e.name, &info, TRUE)) << Narrow(e.name);
        EXPECT_EQ(info.nKind, e.kind);
        EXPECT_EQ(info.nID, e.id);
        EXPECT_EQ(info.hWnd, e.window);
    }
    // A null info pointer is accepted when only the name's presence is asked.
    EXPECT_FALSE(skin.GetControlInfo(L"IDC_MISSING", nullptr, TRUE));
    EXPECT_FALSE(skin.GetControlInfo(L"idc_shape", nullptr, TRUE));

    // The ini file replaces the map: its own id is found, and IDC_INSKIN from the XML file no
    // longer is.
    ASSERT_TRUE(skin.LoadControlIDs(Kit(L"ids\\ControlID.ini")));
    int id = 0;
    EXPECT_TRUE(skin.GetControlIDByName(L"IDC_CHILDRGN", &id, TRUE));
    EXPECT_EQ(id, 2003);
    EXPECT_FALSE(skin.GetControlInfo(L"IDC_INSKIN", nullptr, TRUE));

    // A file without one of the sections, or of another kind, changes nothing.
    for (const wchar_t* file : {L"ids\\nowindow.xml", L"ids\\nowindow.ini", L"ids\\ControlID.txt"}) {
        EXPECT_FALSE(skin.LoadControlIDs(Kit(file))) << Narrow(file);
        EXPECT_TRUE(skin.GetControlIDByName(L"IDC_CHILDRGN", &id, TRUE));
        EXPECT_FALSE(skin.GetControlInfo(L"IDC_OTHER", nullptr, TRUE));
    }
    // A duplicate control id gives code 22 with "name,id"; a duplicate window id gives code 23.
    EXPECT_FALSE(skin.LoadControlIDs(Kit(L"ids\\dupcontrol.xml")));
    EXPECT_EQ(skin.GetLastErrorText(), ZXSkinErrorText(22) + L" IDC_A,8");
    EXPECT_FALSE(skin.LoadControlIDs(Kit(L"ids\\dupwindow.xml")));
    EXPECT_EQ(skin.GetLastErrorText(), ZXSkinErrorText(23) + L" IDC_VIDEO,1001");
}

namespace {

// A control a skin document can name by a tag only this test registers.
class TaggedControl : public RecordingControl {
public:
    // Copies the shared s_results at construction, so a test sets s_results before Build to choose
    // how the next control behaves.
    explicit TaggedControl(ZXWindowMain* owner) : RecordingControl(owner, RGB(0, 0, 255)), m_owner(owner)
    {
        m_results = s_results;
        // The take-focus flag lets the press make this control the focus control, as the clear
        // test asserts.
        m_nFlags = ZXCON_FLAG_TAKEFOCUS;
        // Keeps the newest instance so a test can get hold of the control a document created.
        s_last = this;
    }
    // Runs its checks only when layout parsing was set to fail, because only then is the control
    // deleted by the failed build.
    ~TaggedControl() override
    {
        // By the time a failed control goes, nothing of the window may name it any more.
        if (!m_results.parseLayout) {
            EXPECT_EQ(m_owner->m_controls.Find(this), nullptr);
            for (POSITION pos = m_owner->m_idMap.GetStartPosition(); pos;) {
                DWORD id;
                ZXConBase* control;
                m_owner->m_idMap.GetNextAssoc(pos, id, control);
                EXPECT_NE(control, this);
            }
        }
    }
    // Factory handed to RegisterControlTag.
    static ZXConBase* Make(ZXWindowMain* owner) { return new TaggedControl(owner); }

    ZXWindowMain* m_owner;
    static inline Results s_results;
    static inline TaggedControl* s_last = nullptr;
};

// Registers the tag for one test's scope. On exit it unregisters the tag and resets the shared
// results, so no other test sees either.
struct TagRegistration {
    TagRegistration() { ZXWindowMain::RegisterControlTag(L"TestControl", &TaggedControl::Make, TRUE); }
    ~TagRegistration()
    {
        ZXWindowMain::UnregisterControlTag(L"TestControl");
        TaggedControl::s_results = RecordingControl::Results();
    }
};

}  // namespace

TEST(SkinLoader, ClearSkinLeavesNothingPointingAtDeletedControls)
{
    // Declared first, so it is destroyed after studio; the tagged controls are gone before the tag
    // is unregistered.
    TagRegistration tag;
    FakeCursor cursor;
    FakeClock clock;
    // These results make the control claim the press, take capture, take moves and track the mouse
    // leave, so all three window pointers end up naming it.
    TaggedControl::s_results.buttonDown = TRUE;
    TaggedControl::s_results.capture = 1;
    TaggedControl::s_results.mouseMove = TRUE;
    TaggedControl::s_results.trackLeave = 1;
    Studio studio;
    ASSERT_TRUE(studio.Build(Kit(L"folder"), L"fmt_testtag.xml")) << Narrow(studio.skin->GetLastErrorText());
    ZXWindowMain* skin = studio.skin;
    HWND hWnd = skin->GetHwnd();
    TaggedControl* control = TaggedControl::s_last;
    // 2001 is the control the document made with the registered tag.
    ASSERT_EQ(skin->GetControl(2001), control);
    control->m_strTooltip = L"tip";

    // The fake cursor is placed at the same point the messages carry, so hit tests agree with the
    // messages.
    FakeCursor::AtClient(hWnd, 20, 20);
    SendMessageW(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    SendMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    ZXSubTooltipWindow* tooltip = ZXWindowMain::GetSharedTooltip();
    ASSERT_NE(tooltip, nullptr);
    // The press hid the tip; it comes back once the repeat rule's two seconds are over.
    FakeClock::Now() += 5000;
    tooltip->Show(L"tip", nullptr, control, 2000);
    // Capture, focus, tracking and a visible tip all point at the control; this is the state
    // ClearSkin has to undo.
    ASSERT_EQ(skin->m_pCaptureControl, control);
    ASSERT_EQ(skin->m_pFocusControl, control);
    ASSERT_EQ(skin->m_pTrackControl, control);
    ASSERT_TRUE(IsWindowVisible(tooltip->m_hWnd));
    // The posted message carries the control's raw pointer; ClearSkin has to take it out of the
    // queue, as the PeekMessageW check below shows.
    PostMessageW(hWnd, WM_ZXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(control), 0);

    skin->ClearSkin();
    EXPECT_FALSE(IsWindowVisible(tooltip->m_hWnd));
    EXPECT_NE(GetCapture(), hWnd);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, hWnd, WM_ZXSKINCONTROL_REFRESHCONTROL, WM_ZXSKINCONTROL_REFRESHCONTROL, PM_NOREMOVE));
    // Whatever comes next reaches no deleted control (a call would fail through DeadControl).
    SendMessageW(hWnd, WM_KEYDOWN, 'A', 0);
    FakeCursor::AtClient(hWnd, 30, 30);
    SendMessageW(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
    SendMessageW(hWnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    SendMessageW(hWnd, WM_MOUSELEAVE, 0, 0);
    // Runs whatever was queued or timed for 50 ms after the clear.
    PumpFor(50);

    // A control that fails after entering the id map leaves it before it goes, once.
    TaggedControl::s_results = RecordingControl::Results();
    TaggedControl::s_results.parseLayout = false;
    EXPECT_FALSE(studio.Build(Kit(L"folder"), L"fmt_testtag.xml"));
    // After the failed build, id 2001 no longer finds anything; the destructor's checks ran when
    // the control went.
    EXPECT_EQ(skin->GetControl(2001), nullptr);
    // The results are reset so the last build succeeds.
    TaggedControl::s_results = RecordingControl::Results();
    EXPECT_TRUE(studio.Build(Kit(L"folder"), L"fmt_testtag.xml"));
}

TEST(SkinLoader, ArchiveTempFolder)
{
    // The concatenations assume the temp path ends with a backslash.
    const CString temp = GetTempFolder();
    // The expected folder key is read from a kit file.
    const std::string key = ReadText(L"kit_md5.txt");
    const CString folder = temp + L"ZXSKINTEMP\\" + CString(key.c_str()) + L"\\";
    // Removes what an earlier run left, with the trailing backslash trimmed for the tree removal.
    RemoveTree(std::wstring(folder.Left(folder.GetLength() - 1)));
    DeleteFileW(temp + L"zxskintemp.cur");

    Studio zip;
    ASSERT_TRUE(zip.Build(Kit(L"kit.zip")));
    // The key is the MD5 of the archive's path as the studio names it.
    wchar_t digest[33];
    GetMD5String(Kit(L"kit.zip"), digest);
    EXPECT_EQ(CString(digest), CString(key.c_str()));
    CString path;
    ASSERT_TRUE(zip.skin->GetSkinTempFolder(&path));
    // The reported path ends with a backslash, like the folder built above.
    EXPECT_EQ(path, folder);

    std::set<std::wstring> written;
    // Collects every file under dir as a path relative to the temp folder, joined with
    // backslashes.
    std::function<void(const std::wstring&, const std::wstring&)> walk = [&](const std::wstring& dir,
                                                                             const std::wstring& prefix) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            const std::wstring name = data.cFileName;
            // The . and .. entries are skipped, or the walk would never end.
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                walk(dir + name + L"\\", prefix + name + L"\\");
            else
                written.insert(prefix + name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    };
    walk(std::wstring(folder), L"");
    std::set<std::wstring> expected;
    // One expected path per line. A final newline adds no empty entry because the loop stops once
    // start reaches the size: "a\nb\n" gives a and b.
    const std::string list = ReadText(L"kit_extract.txt");
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        expected.insert(std::wstring(CString(list.substr(start, end - start).c_str())));
        start = end + 1;
    }
    EXPECT_EQ(written, expected);
    // No stray cursor file may be left in the temp folder itself.
    EXPECT_EQ(GetFileAttributesW(temp + L"zxskintemp.cur"), INVALID_FILE_ATTRIBUTES);

    Studio plain;
    ASSERT_TRUE(plain.Build(Kit(L"folder")));
    // A folder source has no temp folder, so the call reports false.
    EXPECT_FALSE(plain.skin->GetSkinTempFolder(&path));
    RemoveTree(std::wstring(folder.Left(folder.GetLength() - 1)));
}

TEST(SkinLoader, WindowRegionElements)
{
    // The window is never created; it only supplies the source folder that bitmap regions are read
    // from.
    ZXWindowMain window(nullptr);
    window.SetSkinSource(Kit(L"folder"));
    auto rect = [](int l, int t, int r, int b) { return CreateRectRgn(l, t, r, b); };
    // Adds b into a, frees b and returns a, so each case owns exactly one expected region.
    auto unite = [](HRGN a, HRGN b) {
        CombineRgn(a, a, b, RGN_OR);
        DeleteObject(b);
        return a;
    };
    struct Case {
        const wchar_t* xml;
        HRGN expected;
    } cases[] = {
        {L"<SetWindowRgn><Rgn Type=\"rect\" Param=\"5,6,50,40\" Mode=\"copy\"/></SetWindowRgn>", rect(5, 6, 50, 40)},
        {L"<SetWindowRgn><Rgn Type=\"rect\" Param=\"0,0,10,10\"/><Rgn Type=\"rect\" Param=\"20,20,30,30\" Mode=\"sub\"/>"
         L"</SetWindowRgn>",
         unite(rect(0, 0, 10, 10), rect(20, 20, 30, 30))},
        {L"<SetWindowRgn><Rgn Type=\"rect\" Param=\"0,0,30,30\"/><Rgn Type=\"rect\" Param=\"10,10,40,40\" Mode=\"and\"/>"
         L"</SetWindowRgn>",
         rect(10, 10, 30, 30)},
        {L"<SetWindowRgn><Rgn Type=\"rect\" Param=\"0,0,30,30\"/><Rgn Type=\"rect\" Param=\"0,0,30\" Mode=\"diff\"/>"
         L"</SetWindowRgn>",
         rect(0, 0, 30, 30)},
        {L"<SetWindowRgn/>", rect(0, 0, 0, 0)},
        {L"<SetWindowRgn><Rgn Type=\"bitmap\" Param=\"allmagenta.bmp\"/></SetWindowRgn>", rect(0, 0, 0, 0)},
        {L"<SetWindowRgn><Rgn Type=\"bitmap\" Param=\"mask.bmp\"/></SetWindowRgn>", rect(0, 10, 200, 150)},
        {L"<SetWindowRgn><Rgn Type=\"ellipse\" Param=\"0,0,40,20\" Mode=\"xor\"/></SetWindowRgn>",
         CreateEllipticRgn(0, 0, 40, 20)},
        {L"<SetWindowRgn><Rgn Type=\"roundrect\" Param=\"0,0,40,20,6,6\"/></SetWindowRgn>",
         CreateRoundRectRgn(0, 0, 40, 20, 6, 6)},
        // Sizes past what a window can measure are held to it (GDI would walk them for minutes).
        {L"<SetWindowRgn><Rgn Type=\"ellipse\" Param=\"2147483647,0,40,40\"/></SetWindowRgn>",
         CreateEllipticRgn(32767, 0, 40, 40)},
        {L"<SetWindowRgn><Rgn Type=\"roundrect\" Param=\"0,0,40,20,6,2147483647\"/></SetWindowRgn>",
         CreateRoundRectRgn(0, 0, 40, 20, 6, 32767)},
    };
    // Each case's document is parsed and built into a region that this test frees, together with
    // its expected region.
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.xml).c_str());
        CXmlDocument document;
        ASSERT_TRUE(document.ParseString(c.xml));
        HRGN region = nullptr;
        int code = 0;
        CString detail;
        // The region handle written by BuildWindowRegion belongs to the caller.
        ASSERT_TRUE(BuildWindowRegion(document.GetRoot(), &region, &code, &detail, &window));
        EXPECT_TRUE(SameArea(region, c.expected));
        DeleteObject(region);
        DeleteObject(c.expected);
    }
    CXmlDocument other;
    other.ParseString(L"<Region/>");
    HRGN region = nullptr;
    int code = 0;
    CString detail;
    // A root other than SetWindowRgn is refused with code 0 and no region.
    EXPECT_FALSE(BuildWindowRegion(other.GetRoot(), &region, &code, &detail, &window));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(region, nullptr);
}

TEST(SkinLoader, RegionControlsFollowTheLayout)
{
    Studio studio;
    ASSERT_TRUE(studio.Build(Kit(L"folder"), L"fmt_regions.xml"));
    ZXWindowMain* skin = studio.skin;
    // Each skin size is expected to leave a rounded region, 6 x 6 corners, on the host window.
    for (SIZE size : {SIZE{100, 80}, SIZE{160, 120}}) {
        SetWindowPos(skin->GetHwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        HRGN applied = CreateRectRgn(0, 0, 0, 0);
        // ERROR means the host has no window region at all.
        ASSERT_NE(GetWindowRgn(studio.host, applied), ERROR);
        HRGN expected = CreateRoundRectRgn(0, 0, size.cx, size.cy, 6, 6);
        EXPECT_TRUE(SameArea(applied, expected)) << size.cx;
        DeleteObject(applied);
        DeleteObject(expected);
    }
    // A piece is made once per size.
    auto* piece = dynamic_cast<ZXConRgn*>(skin->m_regionControls.GetHead());
    ASSERT_NE(piece, nullptr);
    HRGN made = piece->GetRegion();
    // The same size keeps the same handle, and one pixel wider makes a new one.
    piece->OnSize(160, 120);
    EXPECT_EQ(piece->GetRegion(), made);
    piece->OnSize(161, 120);
    EXPECT_NE(piece->GetRegion(), made);
    // A width past what a window can measure is held to 32767, like the window region elements.
    piece->OnSize(2147483647, 40);
    HRGN held = CreateRoundRectRgn(0, 0, 32767, 40, 6, 6);
    EXPECT_TRUE(SameArea(piece->GetRegion(), held));
    DeleteObject(held);

    CXmlDocument document;
    // A roundrect without Param fails with code 4 and "Param" as the detail.
    document.ParseString(L"<Rgn Type=\"roundrect\" Align=\"client\"/>");
    ZXConRgn missing(skin);
    EXPECT_FALSE(missing.ParseAttributes(skin->GetHwnd(), &skin->m_backBuffer, document.GetRoot()));
    EXPECT_EQ(missing.m_nErrorCode, 4);
    EXPECT_EQ(missing.m_strErrorDetail, L"Param");
}

TEST(SkinLoader, NestedWindowsAndWindowControls)
{
    Studio studio;
    ASSERT_TRUE(studio.Build(Kit(L"folder"))) << Narrow(studio.skin->GetLastErrorText());
    ZXWindowMain* skin = studio.skin;
    // Control 2002 is the nested child skin, made as a popup window.
    auto* child = dynamic_cast<ZXWindowChild*>(skin->GetControl(2002));
    ASSERT_NE(child, nullptr);
    HWND popup = child->GetHwnd();
    // Only the upper 16 style bits are compared, since the lower word holds class-specific styles.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(popup, GWL_STYLE)) & 0xFFFF0000u, 0x86030000u);
    EXPECT_TRUE(GetWindowLongPtrW(popup, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT rect;
    GetWindowRect(popup, &rect);
    EXPECT_EQ(rect.right - rect.left, 120);
    EXPECT_EQ(rect.bottom - rect.top, 80);

    // A nested skin of size 0 x 0 keeps the size its window was made with (its host goes again
    // before the click below, which it would cover).
    {
        Studio unsized;
        ASSERT_TRUE(unsized.Build(Kit(L"folder"), L"fmt_childsize.xml")) << Narrow(unsized.skin->GetLastErrorText());
        RECT unsizedRect;
        // The first control of this document is the nested skin window.
        GetWindowRect(dynamic_cast<ZXWindowMain*>(unsized.skin->m_controls.GetHead())->GetHwnd(), &unsizedRect);
        EXPECT_EQ(unsizedRect.right - unsizedRect.left, 300);
        EXPECT_EQ(unsizedRect.bottom - unsizedRect.top, 300);
    }
    // A window control inside a nested skin takes the native window into that skin's window.
    {
        Studio nested;
        ASSERT_TRUE(nested.Build(Kit(L"folder"), L"fmt_childwindow.xml")) << Narrow(nested.skin->GetLastErrorText());
        HWND inner = dynamic_cast<ZXWindowMain*>(nested.skin->m_controls.GetHead())->GetHwnd();
        // The video native was moved from the host into the nested skin's window.
        EXPECT_EQ(GetParent(nested.video), inner);
        RECT placed;
        GetWindowRect(nested.video, &placed);
        // Screen coordinates are mapped into the inner window's client area.
        MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed, (RECT{5, 5, 50, 40}));
    }

    // Its files are its parent's.
    CString childSource;
    int archiveMode = -1;
    // The child reports its parent's folder, and archive mode 0 for a folder source.
    EXPECT_TRUE(child->GetSkinSource(&childSource, &archiveMode));
    EXPECT_EQ(childSource, Kit(L"folder"));
    EXPECT_EQ(archiveMode, 0);

    // The child's control is found from the top and took its command id from the parent's map.
    ZXConBase* inner = skin->GetControl(2003);
    ASSERT_NE(inner, nullptr);
    // The child's lookup from the top finds the same control as the main skin's own lookup.
    EXPECT_EQ(child->GetControlFromTop(2003, TRUE), inner);
    EXPECT_EQ(inner->m_CMD, 5000);
    // A command sent to the popup reaches the top host as exactly one WM_COMMAND.
    SendMessageW(popup, WM_COMMAND, 5000, 0);
    EXPECT_TRUE(PumpUntil([&] { return studio.host.Count(WM_COMMAND) == 1; }));
    // The notify carries its code, 7, in wParam to the host.
    child->NotifyTopHost(7, 0);
    ASSERT_EQ(studio.host.Count(WM_ZXSKIN_NOTIFY), 1u);
    EXPECT_EQ(studio.host.Received(WM_ZXSKIN_NOTIFY)[0].wParam, 7u);

    // Dragged (the pointer stays put, so the drag proposes where it started), the popup snaps to a
    // work-area edge within ten pixels and stays where it is farther away.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // With offset 8 the popup sits at work.left + 20, and the 12-pixel move proposes work.left +
    // 8, within ten pixels, so it snaps to work.left. With offset 12 the proposal is work.left +
    // 12 and stays there. Either way the width stays 120.
    for (auto [offset, expected] : {std::pair{8, 0}, std::pair{12, 12}}) {
        SetWindowPos(popup, nullptr, work.left + offset + 12, work.top + 500, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The pointer is placed before WM_ENTERSIZEMOVE, so the drag starts from this point; it
        // then moves 12 pixels left.
        SetCursorPos(300, 300);
        SendMessageW(popup, WM_ENTERSIZEMOVE, 0, 0);
        SetCursorPos(300 - 12, 300);
        RECT proposed;
        GetWindowRect(popup, &proposed);
        OffsetRect(&proposed, -12, 0);
        SendMessageW(popup, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&proposed));
        SendMessageW(popup, WM_EXITSIZEMOVE, 0, 0);
        EXPECT_EQ(proposed.left, work.left + expected) << offset;
        EXPECT_EQ(proposed.right - proposed.left, 120);
    }
    SetCursorPos(0, 0);

    // Window controls: one under the host gets its rectangle through the screen, one inside the
    // skin window exactly; neither moves when the layout gives it the same rectangle again.
    auto clientRect = [](HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    EXPECT_EQ(clientRect(studio.video), (RECT{40, 60, 140, 120}));
    EXPECT_EQ(clientRect(studio.inSkin), (RECT{120, 20, 180, 60}));
    // Move counts are taken before the relayout, to show it moved neither window.
    const int videoMoves = studio.videoCounts.posChanging, inSkinMoves = studio.inSkinCounts.posChanging;
    skin->Relayout(0);
    EXPECT_EQ(studio.videoCounts.posChanging, videoMoves);
    EXPECT_EQ(studio.inSkinCounts.posChanging, inSkinMoves);

    // A click over a window control is the native window's own.
    ShowWindow(popup, SW_HIDE);
    // 150,40 in the skin window lies inside inSkin's rectangle {120,20,180,60}.
    PointerToClient(skin->GetHwnd(), 150, 40);
    PumpMessages();
    LeftClickAtPointer();
    // The native window counted the press itself.
    EXPECT_TRUE(PumpUntil([&] { return studio.inSkinCounts.buttonDowns == 1; }));
    SetCursorPos(0, 0);
}
