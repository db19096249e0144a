// ZCStudio.exe's resources, linked into this program: menus and accelerators read back, every
// dialog template created, the balloon's images byte for byte, icons and the version block.
#include "DialogDriver.h"
#include "UiKitHost.h"
#include "ZCVersion.h"
#include "resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The test program's own module, whose linked-in resources every lookup below reads.
HMODULE Self() { return ::GetModuleHandleW(nullptr); }

// Lists a menu's items by position as (id, text). Separators are recorded with id 0 and the
// untouched empty buffer, so they compare as {0, L""}; text beyond 127 characters would be cut off
// by the buffer.
std::vector<std::pair<UINT, std::wstring>> Items(HMENU menu)
{
    std::vector<std::pair<UINT, std::wstring>> items;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = L"";
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 128;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.emplace_back((info.fType & MFT_SEPARATOR) ? 0u : info.wID, text);
    }
    return items;
}

using ItemList = std::vector<std::pair<UINT, std::wstring>>;

TEST(UiKitResources, MenusHoldTheCommandsInOrder)
{
    HMENU tray = ::LoadMenuW(Self(), MAKEINTRESOURCEW(147));
    ASSERT_NE(nullptr, tray);
    EXPECT_EQ((ItemList{{3026, L"Show Capture#1"}, {3028, L"Initialization#1"}, {3029, L"Show Capture#2"},
                        {3031, L"Initialization#2"}, {3154, L"Exit"}}),
              Items(::GetSubMenu(tray, 0)));
    ::DestroyMenu(tray);

    HMENU main = ::LoadMenuW(Self(), MAKEINTRESOURCEW(164));
    ASSERT_NE(nullptr, main);
    EXPECT_EQ((ItemList{{3128, L"Control\tF7"}, {0, L""}, {3129, L"ZEVCast Info\tF1"}, {0, L""}, {3155, L"Exit\tAlt+F4"}}),
              Items(::GetSubMenu(main, 0)));
    // The second submenu is compared as a set of ids, so its order and separators are ignored.
    std::set<UINT> volume;
    for (const auto& item : Items(::GetSubMenu(main, 1))) {
        if (item.first)
            volume.insert(item.first);
    }
    EXPECT_EQ((std::set<UINT>{3140, 3141, 3142, 3143, 3144, 3149}), volume);
    ::DestroyMenu(main);
}

TEST(UiKitResources, AcceleratorsAreVirtualKeys)
{
    HACCEL table = ::LoadAcceleratorsW(Self(), MAKEINTRESOURCEW(163));
    ASSERT_NE(nullptr, table);
    ACCEL entries[16];
    // At most 16 entries are copied, and the expected table has 8.
    const int count = ::CopyAcceleratorTableW(table, entries, 16);
    std::set<std::tuple<int, int, int>> got;
    for (int i = 0; i < count; ++i)
        got.insert({entries[i].fVirt & ~FNOINVERT, entries[i].key, entries[i].cmd});
    const std::set<std::tuple<int, int, int>> expected = {
        {FVIRTKEY | FCONTROL, 'R', 2192}, {FVIRTKEY, VK_F7, 3128},   {FVIRTKEY, VK_UP, 3140},
        {FVIRTKEY, VK_DOWN, 3141},        {FVIRTKEY, 'M', 3142},     {FVIRTKEY | FCONTROL, VK_UP, 3143},
        {FVIRTKEY | FCONTROL, 'M', 3144}, {FVIRTKEY | FCONTROL, VK_DOWN, 3149},
    };
    EXPECT_EQ(expected, got);
    ::DestroyAcceleratorTable(table);
}

// Returns TRUE only for WM_INITDIALOG so the dialog manager sets the default focus; every other
// message gets default handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// For an id with no control, GetDlgItem gives null, GetWindowLongW then returns 0, and every style
// test on it fails.
DWORD StyleOf(HWND dlg, int id) { return static_cast<DWORD>(::GetWindowLongW(::GetDlgItem(dlg, id), GWL_STYLE)); }

std::wstring ClassOf(HWND dlg, int id)
{
    wchar_t name[64] = L"";
    ::GetClassNameW(::GetDlgItem(dlg, id), name, 64);
    return name;
}

// Creates every dialog template modelessly under a host window, checks that each listed control id
// exists, and checks selected styles and classes per template.
TEST(UiKitResources, EveryTemplateCreatesWithItsControls)
{
    // The common control classes are registered first, because a template naming an unregistered
    // class, such as the list view or up-down control, fails to create.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    uikit::HostWnd parent(RECT{0, 0, 600, 600});
    struct Template {
        int id;
        std::vector<int> controls;
    };
    const Template templates[] = {
        {103, {}},
        {148, {2116, 2117, 2044, 2121, 2029, 2118, 2197, 2068, 2079, 2100, 2189, 2080, 2299, 2301, 2302, 2095, 2097}},
        {154, {2129, 2131, 2133}},
        {156, {2143, 2056, 2144, 2145, 3190, 3191}},
        {157, {2149, 2153, 2155, 2146, 2157, 2040, 2033, 2037, 2147, 2158, 2035, 2042, 2038, IDOK, IDCANCEL}},
        {158, {2030, 2032, 2036, 2065, 2066, 2067}},
        {159, {2162, 2161, 2173, IDOK, IDCANCEL}},
        {160, {}},
        {162, {2195, 2196, 2197, 2198, 2199, IDOK, IDCANCEL}},
        {163, {2202, 2198}},
        {165, {}},
        {166, {2349, 2300, 2301, 2302}},
    };
    for (const Template& t : templates) {
        SCOPED_TRACE(t.id);
        HWND dlg = ::CreateDialogParamW(Self(), MAKEINTRESOURCEW(t.id), parent, PlainDialogProc, 0);
        ASSERT_NE(nullptr, dlg);
        for (int id : t.controls)
            EXPECT_NE(nullptr, ::GetDlgItem(dlg, id)) << "control " << id;
        switch (t.id) {
        case 103:
            // Template 103 must have no caption or border and must not be created visible.
            EXPECT_FALSE(::GetWindowLongW(dlg, GWL_STYLE) & (WS_CAPTION | WS_BORDER | WS_VISIBLE));
            break;
        case 148:
            EXPECT_TRUE(StyleOf(dlg, 2029) & ES_PASSWORD);
            EXPECT_TRUE(StyleOf(dlg, 2095) & ES_MULTILINE);
            EXPECT_TRUE(StyleOf(dlg, 2197) & ES_READONLY);
            for (int combo : {2117, 2121, 2118, 2068, 2079, 2100, 2189, 2080, 2299})
                EXPECT_EQ(static_cast<DWORD>(CBS_DROPDOWNLIST), StyleOf(dlg, combo) & 3) << combo;
            EXPECT_EQ(::GetDlgItem(dlg, 2301),
                      reinterpret_cast<HWND>(::SendDlgItemMessageW(dlg, 2302, UDM_GETBUDDY, 0, 0)));
            break;
        case 157:
            EXPECT_EQ(std::wstring(L"▽"), zctest::ItemText(dlg, 2035)) << "moves towards the end";
            EXPECT_EQ(std::wstring(L"△"), zctest::ItemText(dlg, 2042)) << "moves towards the start";
            // BS_TYPEMASK keeps only the button type bits, so other style bits do not affect the
            // check.
            EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), StyleOf(dlg, 2040) & BS_TYPEMASK);
            EXPECT_FALSE(StyleOf(dlg, 2157) & LBS_SORT) << "lists keep their order";
            break;
        case 159:
            EXPECT_EQ(std::wstring(WC_LISTVIEWW), ClassOf(dlg, 2161));
            break;
        case 162:
            EXPECT_TRUE(StyleOf(dlg, 2197) & ES_READONLY);
            EXPECT_FALSE(StyleOf(dlg, 2199) & WS_VISIBLE);
            break;
        case 166:
            EXPECT_EQ(std::wstring(L"ComboBox"), ClassOf(dlg, 2301));
            break;
        }
        ::DestroyWindow(dlg);
    }
}

// The rule the balloon's shape depends on, written out independently of the art script.
bool TransPixelIsBlack(const char* name, int x, int y)
{
    // Corner images have one black pixel at their own corner of the 12 by 12 image, counting y
    // from the top. TOP is a triangle from row 8 down: row 8 has only column 5, and row 11 has
    // columns 2 to 8.
    const std::string n = name;
    if (n == "LT")
        return x == 0 && y == 0;
    if (n == "RT")
        return x == 11 && y == 0;
    if (n == "LB")
        return x == 0 && y == 11;
    if (n == "RB")
        return x == 11 && y == 11;
    return y >= 8 && std::abs(x - 5) <= y - 8;  // TOP: 1, 3, 5, 7 wide centred on column 5
}

TEST(UiKitResources, BalloonImagesByteForByte)
{
    for (const char* name : {"TOP", "LT", "LB", "RT", "RB"}) {
        SCOPED_TRACE(name);
        const std::wstring resource = L"IDR_TRANS_" + std::wstring(name, name + strlen(name));
        HRSRC found = ::FindResourceW(Self(), resource.c_str(), L"TRANS");
        ASSERT_NE(nullptr, found);
        // The size breaks down as 54 header bytes plus 12 rows of 36 bytes. Twelve pixels at 3
        // bytes make 36, already a multiple of 4, so there is no row padding: 54 + 432 = 486.
        ASSERT_EQ(486u, ::SizeofResource(Self(), found));
        const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(Self(), found)));
        const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(data);
        const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(data + sizeof(BITMAPFILEHEADER));
        EXPECT_EQ(0x4D42, file->bfType);
        EXPECT_EQ(486u, file->bfSize);
        EXPECT_EQ(54u, file->bfOffBits);
        EXPECT_EQ(40u, info->biSize);
        EXPECT_EQ(12, info->biWidth);
        EXPECT_EQ(12, info->biHeight) << "bottom-up";
        EXPECT_EQ(1, info->biPlanes);
        EXPECT_EQ(24, info->biBitCount);
        EXPECT_EQ(static_cast<DWORD>(BI_RGB), info->biCompression);
        for (int y = 0; y < 12; ++y) {
            // The image is stored bottom-up, so image row y is file row 11 - y and the top row is
            // the last in the data.
            const BYTE* row = data + 54 + (11 - y) * 36;
            for (int x = 0; x < 12; ++x) {
                const BYTE* p = row + x * 3;  // blue, green, red
                const bool black = TransPixelIsBlack(name, x, y);
                // Black pixels are all zero. Every other pixel has blue and red at 0xFF and no
                // green.
                EXPECT_EQ(black ? 0 : 0xFF, p[0]) << x << "," << y;
                EXPECT_EQ(0, p[1]) << x << "," << y;
                EXPECT_EQ(black ? 0 : 0xFF, p[2]) << x << "," << y;
            }
        }
    }
}

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON directory. Packing to 2 keeps it at 14 bytes (4 + 4 + 4 + 2), with
// the WORD id straight after the DWORD.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(UiKitResources, IconsInTwoSetsAndTheVersion)
{
    struct IconCase {
        int id;
        WORD bits;
    };
    // Icon 128 and six others are expected in 32-bit colour, and the remaining six in 24-bit.
    std::vector<IconCase> icons = {{128, 32}};
    for (int id : {138, 139, 140, 144, 145, 146})
        icons.push_back({id, 32});
    for (int id : {135, 136, 137, 141, 142, 143})
        icons.push_back({id, 24});
    for (const IconCase& c : icons) {
        SCOPED_TRACE(c.id);
        HRSRC group = ::FindResourceW(Self(), MAKEINTRESOURCEW(c.id), RT_GROUP_ICON);
        ASSERT_NE(nullptr, group);
        const BYTE* dir = static_cast<const BYTE*>(::LockResource(::LoadResource(Self(), group)));
        // The directory header is three WORDs (reserved, type, count), so the count is the third
        // WORD and the entries start at byte 6.
        const WORD count = reinterpret_cast<const WORD*>(dir)[2];
        ASSERT_GE(count, 1);
        const auto* entries = reinterpret_cast<const GroupIconEntry*>(dir + 6);
        for (WORD i = 0; i < count; ++i)
            EXPECT_EQ(c.bits, entries[i].bitCount);
        // Each group must also give a 16 by 16 icon when loaded at that size.
        HICON small = static_cast<HICON>(::LoadImageW(Self(), MAKEINTRESOURCEW(c.id), IMAGE_ICON, 16, 16, 0));
        EXPECT_NE(nullptr, small);
        ::DestroyIcon(small);
    }

    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first, so major sits above minor, and in the next line patch
    // sits above tweak.
    EXPECT_EQ(static_cast<DWORD>(MAKELONG(ZC_VERSION_MINOR, ZC_VERSION_MAJOR)), fixed->dwFileVersionMS);
    EXPECT_EQ(static_cast<DWORD>(MAKELONG(ZC_VERSION_TWEAK, ZC_VERSION_PATCH)), fixed->dwFileVersionLS);
}

}  // namespace
