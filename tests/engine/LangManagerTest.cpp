// The language manager over the fixture files: text lookup with its fallback and cache, both
// encodings of a Korean file, and a dialog retexted on the display.
#include <gtest/gtest.h>

#include "LangManager.h"

#include <string>
#include <vector>

namespace {

std::wstring Fixture(const wchar_t* name)
{
    std::wstring path = L"Z:" ZC_LANG_FIXTURES "/";
    path += name;
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

struct LoadedManager {
    CLangManager lang;
    int result;
    explicit LoadedManager(const wchar_t* language, const wchar_t* ids = L"resource.h")
        : result(lang.Load(Fixture(language).c_str(), Fixture(L"english.ini").c_str(), Fixture(ids).c_str()))
    {
    }
};

TEST(LangManagerTest, TextsComeFromTheLanguageFileThenTheFallback)
{
    for (const wchar_t* file : {L"korean-utf16.ini", L"korean-949.ini"}) {
        SCOPED_TRACE(testing::Message() << (file[7] == L'u' ? "UTF-16" : "code page 949"));
        LoadedManager m(file);
        EXPECT_EQ(m.result, 1);
        EXPECT_EQ(m.lang.GetCodePage(), 949);
        EXPECT_STREQ(m.lang.GetText(L"TEXT_APP_NAME"), L"지씨 스튜디오");
        EXPECT_STREQ(m.lang.GetText(L"text_two_lines"), L"첫 줄\n둘째 줄");
        EXPECT_STREQ(m.lang.GetText(L"TEXT_ONLY_ENGLISH"), L"Only in English");
        EXPECT_STREQ(m.lang.GetText(L"TEXT_NOWHERE"), L"");
    }
}

TEST(LangManagerTest, CachedTextsLiveUntilTheNextLoad)
{
    LoadedManager m(L"korean-utf16.ini");
    LPCWSTR first = m.lang.GetText(L"TEXT_TWO_LINES");
    EXPECT_EQ(m.lang.GetText(L"TEXT_TWO_LINES"), first);
    LPCWSTR missing = m.lang.GetText(L"TEXT_NOWHERE");
    EXPECT_EQ(m.lang.GetText(L"TEXT_NOWHERE"), missing); // an empty text is cached too

    // A reload reads the files again: the cache must not answer from the old ones.
    EXPECT_EQ(m.lang.Load(Fixture(L"english.ini").c_str(), Fixture(L"english.ini").c_str(),
                          Fixture(L"resource.h").c_str()),
              1);
    EXPECT_STREQ(m.lang.GetText(L"TEXT_TWO_LINES"), L"never used: the member's file has it");
    EXPECT_EQ(m.lang.GetCodePage(), 1252);
}

TEST(LangManagerTest, MissingFilesGiveFallbacksAndEmptyTexts)
{
    CLangManager lang;
    EXPECT_EQ(lang.Load(Fixture(L"missing.ini").c_str(), Fixture(L"english.ini").c_str(),
                        Fixture(L"missing.h").c_str()),
              0);
    EXPECT_STREQ(lang.GetText(L"TEXT_APP_NAME"), L"ZCStudio");
    EXPECT_EQ(lang.GetCodePage(), 0);
    CLangManager none;
    EXPECT_EQ(none.Load(L"", L"", L""), 0);
    EXPECT_STREQ(none.GetText(L"TEXT_APP_NAME"), L"");
}

// A dialog template in memory: caption, then each control's item (aligned to DWORDs).
class DialogTemplate {
public:
    explicit DialogTemplate(const wchar_t* caption)
    {
        DLGTEMPLATE t = {};
        t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
        t.cx = 200;
        t.cy = 120;
        Put(&t, sizeof(t));
        Word(0);               // no menu
        Word(0);               // default class
        Text(caption);
        Word(8);               // font size
        Text(L"MS Shell Dlg");
    }
    void Control(WORD id, WORD classAtom, const wchar_t* text, DWORD style = 0)
    {
        Align();
        DLGITEMTEMPLATE item = {};
        item.style = WS_CHILD | WS_VISIBLE | style;
        item.x = 5;
        item.y = static_cast<short>(5 + 12 * Count());
        item.cx = 150;
        item.cy = 10;
        item.id = id;
        Put(&item, sizeof(item));
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0); // no creation data
        ++reinterpret_cast<DLGTEMPLATE*>(m_bytes.data())->cdit;
    }
    const DLGTEMPLATE* Get()
    {
        Align();
        return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data());
    }

private:
    int Count() const { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data())->cdit; }
    void Put(const void* p, size_t n)
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void Word(WORD w) { Put(&w, sizeof(w)); }
    void Text(const wchar_t* s) { Put(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    void Align()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    std::vector<BYTE> m_bytes;
};

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

std::wstring WindowText(HWND hWnd)
{
    wchar_t text[256] = L"";
    GetWindowTextW(hWnd, text, 256);
    return text;
}

const WORD kButton = 0x0080;
const WORD kStatic = 0x0082;

TEST(LangManagerTest, LocalizeDialogRetextsDirectChildrenAndTheCaption)
{
    LoadedManager m(L"korean-949.ini");
    ASSERT_EQ(m.result, 1);

    DialogTemplate t(L"caption");
    t.Control(1001, kStatic, L"name");          // IDC_NAME
    t.Control(1002, kStatic, L"container");     // IDC_CONTAINER, no text in the file
    t.Control(1004, kStatic, L"unmapped");      // a name without DLGTEXT
    t.Control(1005, kStatic, L"empty");         // an empty DLGTEXT
    t.Control(1006, kStatic, L"only english");  // DLGTEXT only in the fallback
    t.Control(1010, kStatic, L"no name");       // no control-id entry
    t.Control(IDOK, kButton, L"OK");            // the file maps 1 to another name
    t.Control(IDCANCEL, kButton, L"Cancel");
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr, PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // A control inside a child window: a grandchild of the dialog.
    HWND inner = CreateWindowW(L"STATIC", L"inner", WS_CHILD | WS_VISIBLE, 0, 0, 50, 10, GetDlgItem(dialog, 1002),
                               reinterpret_cast<HMENU>(1003), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(inner, nullptr);

    m.lang.LocalizeDialog(dialog, 300);

    const struct {
        int id;
        const wchar_t* text;
    } expected[] = {
        {1001, L"이름"}, {1002, L"container"}, {1004, L"unmapped"}, {1005, L"empty"},
        {1006, L"only english"}, {1010, L"no name"}, {IDOK, L"확인"}, {IDCANCEL, L"취소"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(WindowText(GetDlgItem(dialog, e.id)), e.text) << e.id;
    EXPECT_EQ(WindowText(inner), L"inner");
    EXPECT_EQ(WindowText(dialog), L"테스트 대화 상자");
    DestroyWindow(dialog);
}

TEST(LangManagerTest, ControlIdFileRules)
{
    // Each row: a dialog with one control of the id, retexted from a language file whose DLGTEXT
    // names the key. resource.h maps 1001 to IDC_NAME although a "_" name gives 1001 again later,
    // and maps 1007 to its last name only.
    const struct {
        const wchar_t* ids;
        int id;
        const wchar_t* expected;
    } rows[] = {
        {L"resource.h", 1001, L"이름"},
        {L"resource.h", 1007, L"새 이름"},
        {L"controlid.data", 1001, L"이름"},
        {L"controlid.data", 1003, L"before"}, // not in that file
    };
    for (const auto& r : rows) {
        LoadedManager m(L"korean-utf16.ini", r.ids);
        ASSERT_EQ(m.result, 1);
        DialogTemplate t(L"c");
        t.Control(static_cast<WORD>(r.id), kStatic, L"before");
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr, PlainDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        m.lang.LocalizeDialog(dialog, 300);
        EXPECT_EQ(WindowText(GetDlgItem(dialog, r.id)), r.expected) << r.ids << " " << r.id;
        DestroyWindow(dialog);
    }
}

} // namespace
