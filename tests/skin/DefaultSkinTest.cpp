// The studio's default skin as the build puts it next to the program (bin\default_skin, the same
// skin packed in bin\skinzip\default_skin.zip, bin\lang, bin\ControlID.XML, bin\controlid.data),
// built by the real framework the way the studio's windows build it: every document from both
// sources with both language files, the controls each window binds, the capture hole, the panes
// and the native windows the skins place. Screenshots of each skin land in bin\skinshots for review.
#include "SkinHarness.h"

#include "IniFile.h"
#include "LangManager.h"
#include "SkinBindings.h"
#include "ZXConButton.h"
#include "ZXConSlider.h"
#include "ZXConStatic.h"
#include "ZXWindowChild.h"
#include "ZXWindowMain.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// The native windows the skins may place: the engine's video window and the dialog controls.
const std::vector<UINT> kNatives = [] {
    std::vector<UINT> ids = {IDC_MAIN_VIDEO};
    ids.insert(ids.end(), std::begin(kSkinDialogControls), std::end(kSkinDialogControls));
    return ids;
}();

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

// The dialog template each page's dialog is made from (the main and capture windows have none).
UINT TemplateOf(const wchar_t* document)
{
    const struct {
        const wchar_t* document;
        UINT id;
    } templates[] = {
        {L"setting.xml", IDD_SETTING},    {L"Dev_PIP.xml", IDD_SET_DEV_PIP},  {L"Dev_TV_ADV.xml", IDD_SET_DEV_TV_ADV},
        {L"Dev_Type.xml", IDD_SET_DEV_TYPE}, {L"Dev_VC.xml", IDD_SET_DEV_VC}, {L"Eft_Color.xml", IDD_SET_EFT_COLOR},
    };
    for (const auto& t : templates)
        if (wcscmp(t.document, document) == 0)
            return t.id;
    return 0;
}

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// A studio window of the page's size hosting the skin, built by the hosts' steps: a dialog made
// from the program's own template for a page, else a plain window holding stand-ins of the native
// windows the skin may place (the engine's video window).
struct StudioWindow {
    std::vector<Requested> requested = std::vector<Requested>(kNatives.size());  // outlives the natives
    std::unique_ptr<SkinHost> ownHost;
    HWND host = nullptr;
    std::vector<HWND> natives;
    std::unique_ptr<ZXWindowMain> skin{new ZXWindowMain(nullptr)};
    int built = 0;

    StudioWindow(const SkinPage& page, bool zip, const Language& language, int width = 0, int height = 0)
    {
        width = width ? width : page.width;
        height = height ? height : page.height;
        if (const UINT id = TemplateOf(page.document)) {
            host = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, PlainDialogProc, 0);
            SetWindowPos(host, nullptr, 40, 40, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            for (UINT id : kNatives)
                natives.push_back(GetDlgItem(host, id));
        } else {
            ownHost = std::make_unique<SkinHost>(RECT{40, 40, 40 + width, 40 + height});
            host = *ownHost;
            for (UINT id : kNatives)
                natives.push_back(CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host,
                                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                                  GetModuleHandleW(nullptr), nullptr));
        }
        for (size_t i = 0; i < natives.size(); ++i) {
            if (!natives[i])
                continue;
            requested[i].original = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(natives[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc)));
            SetPropW(natives[i], L"ZcRequested", &requested[i]);
        }
        skin->SetLanguage(Program(CString(L"lang\\") + language.file), L"SKIN", language.codePage);
        if (!host || !skin->SetSkinSource(Program(zip ? L"skinzip\\default_skin.zip" : L"default_skin")) ||
            !skin->LoadSkin(page.document, 0, FALSE))
            return;
        if (!skin->Create(host, RECT{0, 0, width, height}, WS_CHILD | WS_VISIBLE, 0, 0, FALSE))
            return;
        // Above the skin, as a dialog's controls are above its skin page.
        for (HWND native : natives)
            if (native)
                SetWindowPos(native, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!skin->LoadControlIDs(Program(L"ControlID.XML")))
            return;
        built = skin->BuildSkin(-1);
        skin->CloseSkinArchive();
        PumpMessages();
    }
    ~StudioWindow()
    {
        if (!ownHost && host)
            DestroyWindow(host);
    }
    StudioWindow(const StudioWindow&) = delete;
    StudioWindow& operator=(const StudioWindow&) = delete;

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
    for (size_t i = 0; i < kNatives.size(); ++i) {
        ZXConBase* control = window.Control(kNatives[i]);
        if (!control || !window.natives[i])
            continue;
        RECT wanted;
        control->GetRect(&wanted);
        if (IsRectEmpty(&wanted))
            continue;
        const RECT got = NativeRect(window.natives[i]);
        EXPECT_TRUE(EqualRect(&got, &wanted) != FALSE)
            << "native " << kNatives[i] << " " << when << ": at " << got << ", skin " << wanted;
        RECT stands;
        GetWindowRect(window.natives[i], &stands);
        MapWindowPoints(nullptr, window.host, reinterpret_cast<POINT*>(&stands), 2);
        EXPECT_EQ(stands.left, wanted.left) << "native " << kNatives[i] << " " << when;
        EXPECT_EQ(stands.top, wanted.top) << "native " << kNatives[i] << " " << when;
        EXPECT_EQ(stands.right, wanted.right) << "native " << kNatives[i] << " " << when;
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
            const bool takesMouse = dynamic_cast<ZXConButton*>(control) || dynamic_cast<ZXConSlider*>(control) ||
                                    dynamic_cast<ZXConWindow*>(control);
            RECT overlap;
            EXPECT_FALSE(takesMouse && IntersectRect(&overlap, &control->m_rect, &c.free))
                << Narrow(c.document) << ": control " << control->m_ID << " cmd " << control->m_CMD << " at " << control->m_rect;
        }
    }
}

// Reads controlid.data as the language manager does: "#define NAME value" lines, number to name.
std::map<int, CString> DialogControlNames()
{
    std::map<int, CString> names = {{IDOK, L"IDOK"}, {IDCANCEL, L"IDCANCEL"}};
    FILE* file = _wfopen(Program(L"controlid.data"), L"rt");
    if (!file)
        return names;
    char line[1024], name[256];
    int value;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "#define %255s %d", name, &value) == 2)
            names[value] = name;
    fclose(file);
    return names;
}

CString Text(HWND window)
{
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

// The program's own dialog templates, retexted from each language file: every control and caption
// with a text gets its DLGTEXT entry (the plug-in dialog's two arrow buttons keep theirs).
TEST(DefaultSkin, TemplatesCarryTheirDialogTexts)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const std::map<int, CString> names = DialogControlNames();
    ASSERT_GT(names.size(), 2u);
    const UINT templates[] = {IDD_BROWSER, IDD_SETTING, IDD_SET_DEV_PIP, IDD_SET_EFT_COLOR, IDD_SET_EFT_PLUGIN,
                              IDD_SET_DEV_TYPE, IDD_SET_EFT_PLUGIN_REG, IDD_OPTION, IDD_ABOUT, IDD_SET_DEV_VC,
                              IDD_SET_DEV_TV_ADV};
    const int keepTheirText[] = {IDC_BTN_PLUGIN_DOWN, IDC_BTN_PLUGIN_UP};
    for (const Language* language : {&kEnglish, &kKorean}) {
        const CString path = Program(CString(L"lang\\") + language->file);
        CLangManager lang;
        ASSERT_EQ(lang.Load(path, Program(L"lang\\english.ini"), Program(L"controlid.data")), 1);
        CIniFile file;
        file.m_nCodePage = language->codePage;
        ASSERT_TRUE(file.LoadFile(path));
        auto expectRetexted = [&](HWND window, const CString& before, const CString& name, UINT dialogId) {
            CString wanted;
            if (file.Lookup(L"DLGTEXT", name, wanted)) {
                wanted.Replace(L"\\n", L"\n");
                EXPECT_EQ(Narrow(Text(window)), Narrow(wanted)) << Narrow(name) << " in " << dialogId;
            } else {
                EXPECT_TRUE(before.IsEmpty()) << Narrow(name) << " (\"" << Narrow(before) << "\") in " << dialogId
                                              << " has no DLGTEXT in " << Narrow(language->file);
            }
        };
        for (UINT id : templates) {
            HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, PlainDialogProc, 0);
            ASSERT_NE(dialog, nullptr) << id;
            std::vector<std::pair<HWND, CString>> before;
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t kind[32];
                GetClassNameW(child, kind, 32);
                // Only statics and buttons show their window text as written.
                if (!_wcsicmp(kind, L"Static") || !_wcsicmp(kind, L"Button"))
                    before.emplace_back(child, Text(child));
            }
            const CString caption = (GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION) == WS_CAPTION ? Text(dialog) : CString();
            lang.LocalizeDialog(dialog, id);
            expectRetexted(dialog, caption, names.count(id) ? names.at(id) : CString(L"?"), id);
            for (const auto& [child, text] : before) {
                const int number = GetDlgCtrlID(child);
                if (std::find(std::begin(keepTheirText), std::end(keepTheirText), number) != std::end(keepTheirText)) {
                    EXPECT_EQ(Narrow(Text(child)), Narrow(text));
                    continue;
                }
                ASSERT_TRUE(names.count(number)) << number << " in " << id;
                expectRetexted(child, text, names.at(number), id);
            }
            DestroyWindow(dialog);
        }
    }
}
