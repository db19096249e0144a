// The message box as the user meets it: real boxes on the test display, driven from a second
// thread that finds each box by its "MessageDlg" property.
#include "ui/MessageDlg.h"
#include "ui/Win32Ui.h"

#include "DialogDriver.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zctest;

namespace {

// Shows a modal box on this thread while `answer` drives it from another.
int RunBox(const std::function<void(HWND)>& answer, UINT style, UINT flags = 0, LPARAM arg6 = 0,
           LPCWSTR buttons = nullptr, int* check = nullptr, LPCWSTR text = L"Question?",
           LPCWSTR caption = L"ZevCast")
{
    // The answerer looks for a box carrying the "MessageDlg" property on this thread's id and runs
    // the callback from its own thread, so the callback can act while ShowMessageDlg below blocks
    // this one.
    DialogAnswerer answerer(MessageDlgQuery(GetCurrentThreadId()), [&](HWND hDlg) {
        // A failed ASSERT here returns from this lambda only, so `answer` is never called with a
        // null handle.
        ASSERT_NE(hDlg, nullptr) << "no box came up";
        answer(hDlg);
    });
    // Blocks until the box ends, and its return value is what each test checks. The defaults give
    // a plain question with the fixed caption, no flags, no caller button texts and no check
    // state.
    return ShowMessageDlg(nullptr, text, caption, style, flags, arg6, buttons, check);
}

// Click1 to Click3 have the ordinals 0 to 2, which Do turns into button ids.
enum class Act { Click1, Click2, Click3, Escape, Close };

void Do(HWND hDlg, Act act)
{
    switch (act) {
    case Act::Click1:
    case Act::Click2:
    case Act::Click3:
        // The id is IDC_MESSAGEDLG_BUTTON1 times the ordinal plus one, so Click3 gives three times
        // IDC_MESSAGEDLG_BUTTON1.
        PressButton(hDlg, IDC_MESSAGEDLG_BUTTON1 * (static_cast<int>(act) + 1));
        break;
    case Act::Escape:
        // Escape goes to the focused control, as a real key press would, and not to the dialog
        // window.
        PostKey(DialogFocus(hDlg), VK_ESCAPE);
        break;
    case Act::Close:
        // Posted rather than sent, so the driving thread does not wait on the box's thread.
        PostMessageW(hDlg, WM_CLOSE, 0, 0);
        break;
    }
}

// Keeps only the texts of visible buttons, in the order VisibleButtons gives them. A hidden button
// leaves no entry, while a visible button without text leaves an empty string.
std::vector<std::wstring> Captions(HWND hDlg)
{
    std::vector<std::wstring> captions;
    for (const auto& button : VisibleButtons(hDlg))
        captions.push_back(button.second);
    return captions;
}

}  // namespace

// Each row pairs a button set, an action and the expected result. Escape gives IDCANCEL for
// MB_OKCANCEL, MB_YESNOCANCEL and MB_ABORTRETRYIGNORE, but IDOK for MB_OK and IDNO for MB_YESNO.
// Close gives IDCANCEL for MB_OKCANCEL, IDOK for MB_OK and IDNO for MB_YESNO.
TEST(MessageDlg, ResultOfEachButtonEscapeAndCloseBySet)
{
    struct Case
    {
        UINT style;
        Act act;
        int expected;
    } cases[] = {
        {MB_OK, Act::Click1, IDOK},           {MB_OK, Act::Escape, IDOK},
        {MB_OK, Act::Close, IDOK},            {MB_OKCANCEL, Act::Click1, IDOK},
        {MB_OKCANCEL, Act::Click2, IDCANCEL}, {MB_OKCANCEL, Act::Escape, IDCANCEL},
        {MB_OKCANCEL, Act::Close, IDCANCEL},  {MB_YESNOCANCEL, Act::Click1, IDYES},
        {MB_YESNOCANCEL, Act::Click2, IDNO},  {MB_YESNOCANCEL, Act::Click3, IDCANCEL},
        {MB_YESNOCANCEL, Act::Escape, IDCANCEL}, {MB_YESNO, Act::Click1, IDYES},
        {MB_YESNO, Act::Click2, IDNO},        {MB_YESNO, Act::Escape, IDNO},
        {MB_YESNO, Act::Close, IDNO},         {MB_ABORTRETRYIGNORE, Act::Click2, 20},
        {MB_ABORTRETRYIGNORE, Act::Escape, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Names the style and the action, so a failing row can be told apart in the loop's output.
        SCOPED_TRACE(testing::Message() << "style " << c.style << " action " << static_cast<int>(c.act));
        EXPECT_EQ(RunBox([&](HWND hDlg) { Do(hDlg, c.act); }, c.style), c.expected);
    }
}

// MB_DEFBUTTONn picks the default button, and with no such flag it is the first one. The row's
// focusId must match it.
TEST(MessageDlg, DefaultButtonHasFocusAndAnswersReturn)
{
    struct Case
    {
        UINT style;
        int focusId;
        int expected;
    } cases[] = {
        {MB_YESNO, IDC_MESSAGEDLG_BUTTON1, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDC_MESSAGEDLG_BUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDC_MESSAGEDLG_BUTTON3, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        int focusId = 0;
        LONG focusType = 0;
        const int result = RunBox(
            [&](HWND hDlg) {
                // Focus starts on the dialog itself. Waiting up to 5000 ms for it to move to a
                // control keeps the check from reading it too early.
                WaitUntil([&] { return DialogFocus(hDlg) != hDlg; }, 5000);
                HWND hFocus = DialogFocus(hDlg);
                focusId = GetDlgCtrlID(hFocus);
                // BS_TYPEMASK strips the other style bits, so only the button type is compared
                // with BS_DEFPUSHBUTTON.
                focusType = GetWindowLongW(hFocus, GWL_STYLE) & BS_TYPEMASK;
                // Return is posted to the focused button, so the result shows that this button
                // answers it.
                PostKey(hFocus, VK_RETURN);
            },
            c.style);
        EXPECT_EQ(focusId, c.focusId);
        EXPECT_EQ(focusType, BS_DEFPUSHBUTTON);
        EXPECT_EQ(result, c.expected);
    }
}

// The caller's list is split on commas. Empty entries are skipped, so ",Send,,Later,Never,Extra"
// yields Send, Later and Never, and entries beyond the set's button count are dropped. A short
// list leaves the remaining buttons blank, so MB_YESNO with "Only" gives "Only" and "". The result
// follows the button's position and not its text: "Skip" on the second MB_OKCANCEL button returns
// IDCANCEL.
TEST(MessageDlg, CallerButtonTextsReplaceTheSetsCaptions)
{
    struct Case
    {
        UINT style;
        const wchar_t* list;
        std::vector<std::wstring> captions;
        const wchar_t* press;
        int expected;
    } cases[] = {
        {MB_OKCANCEL, L"Retry,Skip", {L"Retry", L"Skip"}, L"Skip", IDCANCEL},
        {MB_YESNOCANCEL, L",Send,,Later,Never,Extra", {L"Send", L"Later", L"Never"}, L"Never", IDCANCEL},
        {MB_YESNO, L"Only", {L"Only", L""}, L"Only", IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << testing::PrintToString(std::wstring(c.list)));
        std::vector<std::wstring> captions;
        const int result = RunBox(
            [&](HWND hDlg) {
                captions = Captions(hDlg);
                // If no button has that caption, the close message ends the box so RunBox can
                // return.
                if (!PressButtonByCaption(hDlg, c.press)) {
                    ADD_FAILURE() << "no button to press";
                    PostMessageW(hDlg, WM_ZMESSAGEBOX_CLOSE, 0, 0);
                }
            },
            c.style, MDF_BUTTONTEXTS, 0, c.list);
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(result, c.expected);
    }
}

// The captions come from the language source that ScopedUILanguage installs. Only the 1033 row
// expects ampersand markers in the captions.
TEST(MessageDlg, CaptionsFollowTheUILanguage)
{
    struct Case
    {
        LANGID lang;
        UINT style;
        std::vector<std::wstring> captions;
    } cases[] = {
        {1041, MB_YESNO, {L"はい", L"いいえ"}},
        {1042, MB_OKCANCEL, {L"확인", L"취소"}},
        {1042, MB_YESNOCANCEL, {L"예", L"아니요", L"취소"}},
        {1033, MB_YESNOCANCEL, {L"&Yes", L"&No", L"&Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.lang);
        // Puts the previous language source back when the row ends, so later rows and tests are
        // unaffected.
        ScopedUILanguage language(c.lang);
        std::vector<std::wstring> captions;
        RunBox(
            [&](HWND hDlg) {
                captions = Captions(hDlg);
                // Only the captions matter here, so the close message ends the box and its result
                // is ignored.
                PostMessageW(hDlg, WM_ZMESSAGEBOX_CLOSE, 0, 0);
            },
            c.style);
        EXPECT_EQ(captions, c.captions);
    }
}

// With MDF_NOBUTTONS no button is visible. Escape, WM_CLOSE and a press on button 2 all leave the
// box open, and only CloseMessageDlg ends it. CloseMessageDlg returns FALSE, and the box then
// returns IDYES rather than IDNO.
TEST(MessageDlg, WithoutButtonsOnlyTheCloseMessageEndsIt)
{
    std::vector<std::wstring> captions;
    BOOL stillThere = TRUE;
    const int result = RunBox(
        [&](HWND hDlg) {
            captions = Captions(hDlg);
            PostKey(DialogFocus(hDlg), VK_ESCAPE);
            PostMessageW(hDlg, WM_CLOSE, 0, 0);
            PressButton(hDlg, IDC_MESSAGEDLG_BUTTON2);
            // Ignored messages come first in the queue: an honoured one would end with IDNO.
            stillThere = CloseMessageDlg(hDlg);
        },
        MB_YESNO, MDF_NOBUTTONS);
    EXPECT_TRUE(captions.empty());
    EXPECT_FALSE(stillThere);
    EXPECT_EQ(result, IDYES);
}

TEST(MessageDlg, CheckBoxSetsTheCallersState)
{
    struct Case
    {
        UINT flags;
        bool click;
        int expected;
    } cases[] = {
        {MDF_CHECKBOX, false, 0},
        {MDF_CHECKBOX, true, 1},
        {MDF_CHECKBOX_CHECKED, false, 1},
        {MDF_CHECKBOX_CHECKED, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " click " << c.click);
        // Starts at 5, which is neither 0 nor 1, so the check shows that the box wrote the state.
        int state = 5;
        std::wstring checkText;
        RunBox(
            [&](HWND hDlg) {
                HWND hCheck = GetDlgItem(hDlg, IDC_MESSAGEDLG_CHECKBOX);
                // The text is read only when the check box has WS_VISIBLE, so a hidden check box
                // fails the text check with "<hidden>".
                checkText = (GetWindowLongW(hCheck, GWL_STYLE) & WS_VISIBLE) ? WindowText(hCheck) : L"<hidden>";
                // BM_CLICK toggles the check box: unchecked becomes checked under MDF_CHECKBOX,
                // and checked becomes unchecked under MDF_CHECKBOX_CHECKED.
                if (c.click)
                    SendMessageW(hCheck, BM_CLICK, 0, 0);
                PressButton(hDlg, IDC_MESSAGEDLG_BUTTON1);
            },
            MB_OK, c.flags, reinterpret_cast<LPARAM>(L"Do not ask again"), nullptr, &state);
        EXPECT_EQ(checkText, L"Do not ask again");
        EXPECT_EQ(state, c.expected);
    }
}

// With MDF_COUNTDOWN the LPARAM argument is the number of seconds. "%d" in the text shows the
// seconds left, and when they run out the box returns its default button: IDNO under
// MB_DEFBUTTON2, and IDYES without it.
TEST(MessageDlg, CountdownShowsEachSecondThenEndsWithTheDefault)
{
    struct Case
    {
        const wchar_t* text;
        int seconds;
        UINT style;
        std::vector<std::wstring> shown;
        int expected;
    } cases[] = {
        {L"%d", 3, MB_YESNO | MB_DEFBUTTON2, {L"3", L"2", L"1"}, IDNO},
        // The caller's text is no format: only "%d" changes.
        {L"100% done %d %s", 2, MB_YESNO, {L"100% done 2 %s", L"100% done 1 %s"}, IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seconds " << c.seconds);
        std::vector<std::wstring> shown;
        const int result = RunBox(
            [&](HWND hDlg) {
                HWND hText = GetDlgItem(hDlg, IDC_MESSAGEDLG_TEXT);
                // Polls the text until the box is gone, allowing the seconds plus 5 s (8000 ms for
                // 3). Each value is recorded only when it differs from the last one, so each
                // second appears once: 3 seconds give "3", "2", "1".
                WaitUntil(
                    [&] {
                        // Returning true once the window is gone ends the wait before the
                        // deadline.
                        if (!IsWindow(hDlg))
                            return true;
                        const std::wstring now = WindowText(hText);
                        if (!now.empty() && (shown.empty() || shown.back() != now))
                            shown.push_back(now);
                        return false;
                    },
                    (c.seconds + 5) * 1000);
            },
            c.style, MDF_COUNTDOWN, c.seconds, nullptr, nullptr, c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(result, c.expected);
    }
}

// LayoutMessageDlg is pure arithmetic on the measured sizes. A 20 px text with one 70 px button
// gives 250 x 142, and that button ends at 232, 18 px from the right. A text height of 52 instead
// of 13 adds 20 px of height. Setting the last field to TRUE takes 25 px off the height, from 142
// to 117.
TEST(MessageDlg, LayoutFollowsTextButtonsAndCheckBox)
{
    struct Case
    {
        SMessageDlgMeasure measure;
        SIZE size;
        int rightmostEnd;  // right edge of the last shown button
    } cases[] = {
        {{20, 13, {70, 0, 0}, 0, FALSE}, {250, 142}, 232},
        {{300, 13, {70, 70, 0}, 0, FALSE}, {390, 142}, 372},
        {{300, 52, {70, 70, 70}, 0, FALSE}, {390, 162}, 372},
        {{40, 13, {120, 120, 120}, 110, FALSE}, {515, 142}, 497},
        {{20, 13, {70, 0, 0}, 0, TRUE}, {250, 117}, 232},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text width " << c.measure.nTextWidth);
        const SMessageDlgLayout layout = LayoutMessageDlg(c.measure);
        EXPECT_EQ(layout.size.cx, c.size.cx);
        EXPECT_EQ(layout.size.cy, c.size.cy);
        int end = 0;
        for (const RECT& rc : layout.arcButton) {
            // Buttons with an empty rectangle are not shown and are skipped.
            if (rc.right > rc.left) {
                // After the first shown button, each next one must start at least 5 px past the
                // previous right edge.
                EXPECT_GE(rc.left, end + (end ? 5 : 0)) << "buttons overlap";
                end = rc.right;
            }
        }
        EXPECT_EQ(end, c.rightmostEnd);
    }
}

TEST(MessageDlg, RealBoxHasTheLaidOutSizeAndACutTitle)
{
    // 150 characters, more than the 99 that the title keeps.
    const std::wstring longCaption = std::wstring(100, L'a') + std::wstring(50, L'b');
    RECT rc = {};
    std::wstring title;
    RunBox(
        [&](HWND hDlg) {
            GetWindowRect(hDlg, &rc);
            title = WindowText(hDlg);
            PressButton(hDlg, IDC_MESSAGEDLG_BUTTON1);
        },
        MB_OK, 0, 0, nullptr, nullptr, L"Short.", longCaption.c_str());
    EXPECT_EQ(rc.right - rc.left, 250);
    // The shown title is cut to its first 99 characters.
    EXPECT_EQ(title, longCaption.substr(0, 99));

    // alignas(4) keeps the DLGTEMPLATE at the start of the block aligned for the reinterpret_cast
    // below.
    alignas(4) BYTE block[MESSAGEDLG_TEMPLATE_BYTES] = {};
    const size_t used = BuildMessageDlgTemplate(block, longCaption.c_str());
    const DLGTEMPLATE* t = reinterpret_cast<const DLGTEMPLATE*>(block);
    EXPECT_EQ(t->style, 0x80800080u);
    EXPECT_EQ(t->cdit, 0);
    EXPECT_EQ(t->cx, 100);
    EXPECT_EQ(t->cy, 70);
    // The template holds the header, one WORD each for an empty menu and class, and the title: 99
    // characters plus its terminating zero, 100 WCHARs.
    EXPECT_EQ(used, sizeof(DLGTEMPLATE) + 2 * sizeof(WORD) + 100 * sizeof(WCHAR));
}

TEST(MessageDlg, NarrowFormShowsAnsiTexts)
{
    std::wstring title, text;
    int result = 0;
    {
        // The answerer lives in an inner scope, so it ends before the values it wrote are checked
        // below.
        DialogAnswerer answerer(MessageDlgQuery(GetCurrentThreadId()), [&](HWND hDlg) {
            ASSERT_NE(hDlg, nullptr);
            title = WindowText(hDlg);
            text = DialogMessageText(hDlg);
            PressButton(hDlg, IDC_MESSAGEDLG_BUTTON2);
        });
        // The narrow overload takes char strings, and the checks expect them back as the same wide
        // texts.
        result = ShowMessageDlg(nullptr, "Setup failed", "ZevCast Launcher", MB_OKCANCEL);
    }
    EXPECT_EQ(title, L"ZevCast Launcher");
    EXPECT_EQ(text, L"Setup failed");
    EXPECT_EQ(result, IDCANCEL);
}

TEST(MessageDlg, NoticeRunsOnItsOwnThreadUntilClosed)
{
    // A zero countdown keeps the notice open until it is closed.
    const HWND hNotice = ShowMessageDlgModeless(nullptr, L"Loading source info.", L"ZevCast", 0);
    ASSERT_NE(hNotice, nullptr);
    // The notice belongs to a thread other than the caller's.
    EXPECT_NE(GetWindowThreadProcessId(hNotice, nullptr), GetCurrentThreadId());
    EXPECT_NE(GetPropW(hNotice, MESSAGEDLG_PROPERTY), nullptr);
    EXPECT_EQ(DialogMessageText(hNotice), L"Loading source info.");
    EXPECT_TRUE(Captions(hNotice).empty());
    // CloseMessageDlg returns FALSE once the box is gone after closing, and also for a handle that
    // no longer names a window.
    EXPECT_FALSE(CloseMessageDlg(hNotice)) << "still there after the close budget";
    EXPECT_FALSE(CloseMessageDlg(hNotice)) << "a gone window";

    // A 1 s countdown lets the notice end by itself within the 5000 ms wait.
    const HWND hTimed = ShowMessageDlgModeless(nullptr, L"Closing in %d", L"ZevCast", 1);
    ASSERT_NE(hTimed, nullptr);
    EXPECT_TRUE(WaitForWindowGone(hTimed, 5000));
}

TEST(MessageDlg, BoxThatCannotBeShownReportsIt)
{
    // A window handle that names no window: the system refuses it as an owner.
    const HWND hBogus = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFFF0));
    // Guards the premise: if the handle happened to name a window, the checks below would mean
    // nothing.
    ASSERT_FALSE(IsWindow(hBogus));
    EXPECT_EQ(ShowMessageDlgModeless(hBogus, L"Never", L"ZevCast", 0), nullptr);
    // The modeless form reports failure with nullptr, and the modal form with -1.
    EXPECT_EQ(ShowMessageDlg(hBogus, L"Never", L"ZevCast", MB_OK), -1);
}
