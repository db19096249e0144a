// The studio's default skin as the build puts it next to the program (bin\default_skin, the same
// skin packed in bin\skinzip\default_skin.zip, bin\lang, bin\ControlID.XML, bin\controlid.data),
// built by the real framework the way the studio's windows build it: every document from both
// sources with both language files, the controls each window binds, the capture hole, the panes
// and the native windows the skins place. Screenshots of each skin land in bin\skinshots for review.
#include "SkinHarness.h"

#include "DialogTemplate.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "ZXConButton.h"
#include "ZXConSlider.h"
#include "ZXConStatic.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zctest;

static std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

static std::string Narrow(const CString& text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

namespace {

// A file next to the program (the tests run from the program folder).
CString Program(const wchar_t* relative)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    return CString(path) + L"\\" + relative;
}

struct Language {
    const wchar_t* file;
    UINT codePage;
};
const Language kEnglish = {L"english.ini", 437};
const Language kKorean = {L"korean.ini", 949};

// The native windows the skins may place, as the dialogs have them: lists are drop-down lists.
struct Native {
    UINT id;
    bool list;
};
const Native kNatives[] = {
    {IDC_MAIN_VIDEO, false},         {IDC_EDT_CAST_PASSWORD, false},   {IDC_EDT_CAST_COMMENT, false},
    {IDC_EDT_CAST_TITLE, false},     {IDC_CMB_CAST_CATEGORY, true},    {IDC_CMB_CAST_LIMIT, true},
    {IDC_CMB_CAST_LANG, true},       {IDC_EDT_SAVEPATH, false},        {IDC_CMB_DEV_VIDEO, true},
    {IDC_CMB_DEV_AUDIO, true},       {IDC_CMB_CAST_PRESET, true},      {IDC_CMB_LIVE_AUDIO_OUT, true},
    {IDC_CMB_LIVE_CHANNEL, true},    {IDC_CMB_TV_INPUT, true},         {IDC_EDT_TV_CHANNEL, false},
    {IDC_SPN_TV_CHANNEL, false},     {IDC_EDT_EFT_MSG, false},         {IDC_EDT_EFT_LOGO, false},
    {IDC_CMB_PIP_MAINVIEW, true},    {IDC_CMB_PIP_MARGIN, true},       {IDC_CMB_PIP_SIZE, true},
    {IDC_BTN_COLOR_SWATCH, false},   {IDC_CMB_TYPE_RESOLUTION, true},  {IDC_CMB_TYPE_FRAMERATE, true},
    {IDC_CMB_TYPE_BITRATE, true},    {IDC_CMB_TYPE_SAMPLERATE, true},  {IDC_CMB_TYPE_CHANNELS, true},
    {IDC_CMB_TYPE_AUDIOQUALITY, true}, {IDC_CMB_TVADV_COUNTRY, true},  {IDC_CMB_TVADV_INPUTTYPE, true},
};

const SkinPage& Page(const wchar_t* document)
{
    for (const SkinPage& page : kSkinPages)
        if (wcscmp(page.document, document) == 0)
            return page;
    ADD_FAILURE() << "no page " << Narrow(document);
    return kSkinPages[0];
}

// The rectangle a native window was last asked to take: a drop-down list keeps only its closed
// height as its window and the rest as the height its list drops to, which Wine reports short.
struct Requested {
    WNDPROC original;
    RECT rect;
};

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* requested = reinterpret_cast<Requested*>(GetPropW(hWnd, L"ZcRequested"));
    if (message == WM_WINDOWPOSCHANGING) {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!(pos->flags & SWP_NOSIZE) && !(pos->flags & SWP_NOMOVE))
            SetRect(&requested->rect, pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy);
    }
    return CallWindowProcW(requested->original, hWnd, message, wParam, lParam);
}

RECT NativeRect(HWND native)
{
    const auto* requested = reinterpret_cast<Requested*>(GetPropW(native, L"ZcRequested"));
    return requested ? requested->rect : RECT{};
}

// A studio window of the page's size hosting the skin, built by the hosts' steps.
struct StudioWindow {
    std::vector<Requested> requested = std::vector<Requested>(std::size(kNatives));  // outlives the natives
    SkinHost host;
    std::vector<HWND> natives;
    std::unique_ptr<ZXWindowMain> skin{new ZXWindowMain(nullptr)};
    int built = 0;

    StudioWindow(const SkinPage& page, bool zip, const Language& language, int width = 0, int height = 0)
        : host(RECT{40, 40, 40 + (width ? width : page.width), 40 + (height ? height : page.height)})
    {
        for (const Native& native : kNatives)
            natives.push_back(CreateWindowExW(
                0, native.list ? L"COMBOBOX" : L"EDIT", L"", WS_CHILD | WS_VISIBLE | (native.list ? CBS_DROPDOWNLIST : 0),
                0, 0, 10, 10, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(native.id)), GetModuleHandleW(nullptr),
                nullptr));
        for (size_t i = 0; i < natives.size(); ++i) {
            requested[i].original = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(natives[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
            SetPropW(natives[i], L"ZcRequested", &requested[i]);
        }
        skin->SetLanguage(Program(CString(L"lang\\") + language.file), L"SKIN", language.codePage);
        if (!skin->SetSkinSource(Program(zip ? L"skinzip\\default_skin.zip" : L"default_skin")) ||
            !skin->LoadSkin(page.document, 0, FALSE))
            return;
        RECT client;
        GetClientRect(host, &client);
        if (!skin->Create(host, client, WS_CHILD | WS_VISIBLE, 0, 0, FALSE))
            return;
        // Above the skin, as a dialog's controls are above its skin page.
        for (HWND native : natives)
            SetWindowPos(native, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!skin->LoadControlIDs(Program(L"ControlID.XML")))
            return;
        built = skin->BuildSkin(-1);
        skin->CloseSkinArchive();
        PumpMessages();
    }

    ZXConBase* Control(UINT id) { return skin->GetControl(id); }
    // The rectangle the layout gave the control (a button reports its natural size for an empty
    // one, which is not what it is drawn in).
    RECT RectOf(UINT id)
    {
        ZXConBase* control = Control(id);
        return control ? control->m_rect : RECT{};
    }
    void Show(UINT id, bool show)
    {
        Control(id)->SetShow(show, TRUE);
        PumpMessages();
    }
};

bool HasClass(ZXConBase* control, SkinClass kind)
{
    switch (kind) {
    case SkinClass::Window: return dynamic_cast<ZXConWindow*>(control) != nullptr;
    case SkinClass::Static: return dynamic_cast<ZXConStatic*>(control) != nullptr;
    case SkinClass::Button: return dynamic_cast<ZXConButton*>(control) != nullptr;
    case SkinClass::Slider: return dynamic_cast<ZXConSlider*>(control) != nullptr;
    }
    return false;
}

// The back buffer as a 24- or 32-bit BMP file.
void SaveScreenshot(ZXWindowMain* skin, const CString& path)
{
    const ZDib& image = skin->m_backBuffer;
    if (image.IsEmpty() || image.GetBitCount() < 24)
        return;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = image.GetWidth();
    info.biHeight = image.GetHeight();
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(image.GetBitCount());
    const DWORD size = static_cast<DWORD>(image.GetStride()) * image.GetHeight();
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(sizeof(file) + sizeof(info) + size);
    file.bfOffBits = sizeof(file) + sizeof(info);
    FILE* out = _wfopen(path, L"wb");
    if (!out)
        return;
    fwrite(&file, sizeof(file), 1, out);
    fwrite(&info, sizeof(info), 1, out);
    fwrite(image.GetBits(), 1, size, out);
    fclose(out);
}

// Every native window whose WindowControl has a rectangle stands on it.
void ExpectNativesPlaced(StudioWindow& window, const char* when)
{
    for (size_t i = 0; i < std::size(kNatives); ++i) {
        ZXConBase* control = window.Control(kNatives[i].id);
        if (!control)
            continue;
        RECT wanted;
        control->GetRect(&wanted);
        if (IsRectEmpty(&wanted))
            continue;
        const RECT got = NativeRect(window.natives[i]);
        EXPECT_TRUE(EqualRect(&got, &wanted) != FALSE)
            << "native " << kNatives[i].id << " " << when << ": at " << got << ", skin " << wanted;
        RECT stands;
        GetWindowRect(window.natives[i], &stands);
        MapWindowPoints(nullptr, window.host, reinterpret_cast<POINT*>(&stands), 2);
        EXPECT_EQ(stands.left, wanted.left) << "native " << kNatives[i].id << " " << when;
        EXPECT_EQ(stands.top, wanted.top) << "native " << kNatives[i].id << " " << when;
        EXPECT_EQ(stands.right, wanted.right) << "native " << kNatives[i].id << " " << when;
    }
}

struct BuildCase {
    const wchar_t* document;
    bool zip;
    const Language* language;
};

std::vector<BuildCase> AllBuilds()
{
    std::vector<BuildCase> cases;
    for (const SkinPage& page : kSkinPages)
        for (bool zip : {false, true})
            for (const Language* language : {&kEnglish, &kKorean})
                cases.push_back({page.document, zip, language});
    return cases;
}

class DefaultSkinBuild : public testing::TestWithParam<BuildCase> {};

}  // namespace

// Each document builds from each source with each language, and has every control its window
// binds, of the class the window takes; its texts are the language's, never a "$" key.
TEST_P(DefaultSkinBuild, BuildsWithEveryBoundControl)
{
    const BuildCase& c = GetParam();
    const SkinPage& page = Page(c.document);
    StudioWindow window(page, c.zip, *c.language);
    ASSERT_EQ(window.built, 1) << Narrow(window.skin->GetLastErrorText());
    EXPECT_EQ(window.skin->m_nErrorCode, 0);
    for (size_t i = 0; i < page.controlCount; ++i) {
        const SkinBinding& binding = page.controls[i];
        ZXConBase* control = window.Control(binding.id);
        ASSERT_NE(control, nullptr) << "control " << binding.id;
        EXPECT_TRUE(HasClass(control, binding.kind)) << "control " << binding.id;
        for (int slot = 0; slot < ZXConBase::kTextSlots; ++slot)
            EXPECT_NE(control->GetText(slot).Left(1), L"$") << "control " << binding.id << " slot " << slot;
    }
    if (!c.zip && c.language == &kEnglish) {
        CreateDirectoryW(Program(L"skinshots"), nullptr);
        window.skin->RefreshAll();
        SaveScreenshot(window.skin.get(), Program(L"skinshots\\") + page.document + L".bmp");
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DefaultSkinBuild, testing::ValuesIn(AllBuilds()),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                             std::string name = Narrow(info.param.document);
                             name = name.substr(0, name.find('.'));
                             return name + (info.param.zip ? "_zip_" : "_folder_") +
                                    (info.param.language == &kKorean ? "korean" : "english");
                         });

// Texts come from the language file given: the same tab in English and in Korean (the UTF-16 file).
TEST(DefaultSkin, TextsFollowTheLanguageFile)
{
    const struct {
        const Language* language;
        const wchar_t* tab;
    } cases[] = {{&kEnglish, L"Cast"}, {&kKorean, L"\xBC29\xC1A1 \xC815\xBCF4"}};
    for (const auto& c : cases) {
        StudioWindow window(Page(L"setting.xml"), true, *c.language);
        ASSERT_EQ(window.built, 1);
        EXPECT_EQ(Narrow(window.Control(IDC_SET_TAB_INFO_ON)->GetText(0)), Narrow(c.tab));
    }
}

// The capture window's hole lies exactly the frame's border and title inside the window, so that
// the optimal size (output plus 2 x 8 by output plus 8 + 27) leaves a hole of the output's size.
TEST(DefaultSkin, CaptureHoleIsInsetByBorderAndTitle)
{
    const struct {
        int width, height;
        RECT hole;
    } cases[] = {
        {416, 335, {8, 27, 408, 327}},   // the minimum: a 400 x 300 output
        {656, 515, {8, 27, 648, 507}},   // a 640 x 480 output
    };
    for (const auto& c : cases) {
        StudioWindow window(Page(L"capture.xml"), false, kEnglish, c.width, c.height);
        ASSERT_EQ(window.built, 1);
        const RECT hole = window.RectOf(IDC_CAPTURE_AREA);
        EXPECT_TRUE(EqualRect(&hole, &c.hole) != FALSE) << c.width << " x " << c.height << ": " << hole;
    }
    // The skin tells the window its border, title and minimum size.
    StudioWindow window(Page(L"capture.xml"), false, kEnglish);
    CXmlNode* root = window.skin->GetSkinRootElement();
    ASSERT_NE(root, nullptr);
    CXmlNode* frame = root->FindChildElement(L"MainWindow");
    ASSERT_NE(frame, nullptr);
    CString value;
    EXPECT_TRUE(frame->GetAttribute(L"ControlData", value) && value == L"8,27");
    EXPECT_TRUE(frame->GetAttribute(L"MinSize", value) && value == L"416,335");
}

// A hidden pane's controls, skin and native, get empty rectangles; shown again they come back.
TEST(DefaultSkin, HiddenPanelEmptiesItsControls)
{
    StudioWindow window(Page(L"setting.xml"), false, kEnglish);
    ASSERT_EQ(window.built, 1);
    const struct {
        UINT container, panel, skinChild, nativeChild;
    } panes[] = {
        {IDC_SET_PANEL_INFO, IDC_SET_PANEL_INFO, IDC_SET_PRIVATE_OFF, IDC_EDT_CAST_TITLE},
        {IDC_SET_PANEL_SOURCE, IDC_SET_PANEL_SOURCE, IDC_SET_TYPE_CONFIG, IDC_CMB_DEV_AUDIO},
        {IDC_SET_PANEL_EFFECT, IDC_SET_PANEL_EFFECT, IDC_SET_PLUGIN, IDC_EDT_EFT_MSG},
        {IDC_SET_PANEL_SOURCE, IDC_SET_KIND_TV, IDC_SET_TV_TUNER, IDC_EDT_TV_CHANNEL},
    };
    for (const auto& pane : panes) {
        window.Show(pane.container, true);
        window.Show(pane.panel, true);
        RECT r = window.RectOf(pane.skinChild);
        EXPECT_FALSE(IsRectEmpty(&r)) << pane.skinChild;
        r = window.RectOf(pane.nativeChild);
        EXPECT_FALSE(IsRectEmpty(&r)) << pane.nativeChild;
        window.Show(pane.panel, false);
        r = window.RectOf(pane.skinChild);
        EXPECT_TRUE(IsRectEmpty(&r)) << pane.skinChild << " " << r;
        r = window.RectOf(pane.nativeChild);
        EXPECT_TRUE(IsRectEmpty(&r)) << pane.nativeChild << " " << r;
    }
}

// The native windows stand where the skin's WindowControl elements put them, lists with their
// dropped height; the settings dialog's in each of its panes and source kinds.
TEST(DefaultSkin, NativeWindowsLandWhereTheSkinPutsThem)
{
    for (const SkinPage& page : kSkinPages) {
        StudioWindow window(page, false, kEnglish);
        ASSERT_EQ(window.built, 1) << Narrow(page.document);
        ExpectNativesPlaced(window, Narrow(page.document).c_str());
    }
    StudioWindow window(Page(L"setting.xml"), false, kEnglish);
    const UINT panels[] = {IDC_SET_PANEL_INFO, IDC_SET_PANEL_SOURCE, IDC_SET_PANEL_EFFECT};
    window.Show(IDC_SET_KIND_TV, true);
    for (UINT shown : panels) {
        for (UINT panel : panels)
            window.Show(panel, panel == shown);
        ExpectNativesPlaced(window, "in a pane");
    }
}

// The code's position buttons are made at fixed places; the skins keep those rectangles free of
// controls that take the mouse.
TEST(DefaultSkin, PositionButtonRectanglesStayFree)
{
    const struct {
        const wchar_t* document;
        UINT panel;
        RECT free;
    } cases[] = {
        {L"setting.xml", IDC_SET_PANEL_EFFECT, {85, 130, 150, 175}},
        {L"setting.xml", IDC_SET_PANEL_EFFECT, {85, 310, 150, 355}},
        {L"Dev_PIP.xml", 0, {165, 165, 230, 210}},
    };
    for (const auto& c : cases) {
        StudioWindow window(Page(c.document), false, kEnglish);
        ASSERT_EQ(window.built, 1);
        if (c.panel) {
            window.Show(IDC_SET_PANEL_INFO, false);
            window.Show(c.panel, true);
        }
        for (POSITION pos = window.skin->m_controls.GetHeadPosition(); pos;) {
            ZXConBase* control = window.skin->m_controls.GetNext(pos);
            const bool takesMouse = dynamic_cast<ZXConButton*>(control) || dynamic_cast<ZXConSlider*>(control);
            RECT overlap;
            EXPECT_FALSE(takesMouse && IntersectRect(&overlap, &control->m_rect, &c.free))
                << Narrow(c.document) << ": control " << control->m_ID << " cmd " << control->m_CMD << " at " << control->m_rect;
        }
        for (HWND native : window.natives) {
            RECT r, overlap;
            GetWindowRect(native, &r);
            MapWindowPoints(nullptr, window.host, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_FALSE(IsWindowVisible(native) && IntersectRect(&overlap, &r, &c.free))
                << Narrow(c.document) << ": native " << GetDlgCtrlID(native) << " at " << r;
        }
    }
}

// The dialogs' own texts: the language manager maps a control's number to its name through
// controlid.data and takes the name's DLGTEXT entry.
TEST(DefaultSkin, DialogTextsComeFromControlIdData)
{
    const struct {
        const Language* language;
        const wchar_t *caption, *transparent, *ok;
    } cases[] = {
        {&kEnglish, L"Colour", L"Transparency", L"OK"},
        {&kKorean, L"\xC0C9", L"\xD22C\xBA85\xB3C4", L"\xD655\xC778"},
    };
    for (const auto& c : cases) {
        CLangManager lang;
        ASSERT_EQ(lang.Load(Program(CString(L"lang\\") + c.language->file), Program(L"lang\\english.ini"),
                            Program(L"controlid.data")),
                  1);
        DialogTemplate t(L"template");
        t.Control(2143, 0x0082, L"TRANSPARENT");
        t.Control(3190, 0x0080, L"OK?");
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr,
                                                 [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
        ASSERT_NE(dialog, nullptr);
        lang.LocalizeDialog(dialog, 156);
        wchar_t text[128];
        GetWindowTextW(dialog, text, 128);
        EXPECT_EQ(Narrow(text), Narrow(c.caption));
        GetDlgItemTextW(dialog, 2143, text, 128);
        EXPECT_EQ(Narrow(text), Narrow(c.transparent));
        GetDlgItemTextW(dialog, 3190, text, 128);
        EXPECT_EQ(Narrow(text), Narrow(c.ok));
        DestroyWindow(dialog);
    }
}
