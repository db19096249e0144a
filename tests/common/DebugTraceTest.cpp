/*
 * Checks the trace functions against a fake viewer window found by its class and title. Each trace
 * is formatted, converted to the thread's ANSI code page and sent as one record that includes its
 * terminating zero. Ordinary texts are cut to 4095 characters but script traces are not. Nothing
 * is formatted when no window matches both names, and a hung viewer must not hold the caller up
 * for long.
 */
#include "DebugTrace.h"
#include "FakeTraceViewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The first call measures the length including the terminator and the second fills the string.
// pop_back then drops the terminator, so the result compares with a record minus its final zero.
std::string Ansi(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

TEST(DebugTrace, ViewerReceivesAnAnsiRecordWithItsTerminator)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    ASSERT_NE(viewer.Window(), nullptr);

    const CString name = L"cast";
    const std::string& marker = FakeViewer::Marker();
    // In the wide format %S takes the narrow marker. Both calls return kViewerAnswer, the value
    // the fake viewer answers with.
    EXPECT_EQ(DebugTrace(L"%Sstate %d of %s: %s", marker.c_str(), 7, name, L"한국어"), kViewerAnswer);
    EXPECT_EQ(DebugTrace("%snarrow %s %u", marker.c_str(), "text", 5u), kViewerAnswer);

    const auto records = viewer.Records();
    ASSERT_EQ(records.size(), 2u);
    const std::string expected = marker + Ansi(L"state 7 of cast: 한국어");
    EXPECT_EQ(records[0].dwData, 0u);
    EXPECT_EQ(records[0].wParam, 0u);
    // cbData counts the terminating zero: it is the ANSI text length plus one byte.
    EXPECT_EQ(records[0].cbData, expected.size() + 1);
    EXPECT_EQ(records[0].bytes, expected + std::string(1, '\0'));
    EXPECT_EQ(records[1].dwData, 0u);
    EXPECT_EQ(records[1].bytes, marker + "narrow text 5" + '\0');
}

TEST(DebugTrace, LongTextsAreCutTo4095CharactersScriptTracesAreNot)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    ASSERT_NE(viewer.Window(), nullptr);

    // Lengths of the whole text, marker included.
    struct Case {
        size_t length;
        size_t sent;
    };
    // Each length is sent once wide and once narrow. Lengths of 4094 and 4095 go out whole, 4096
    // and 5000 are cut to 4095, and cbData is one more than that for the zero.
    const Case cases[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
    const std::string& marker = FakeViewer::Marker();
    const std::wstring wideMarker(marker.begin(), marker.end());
    for (const Case& c : cases) {
        DebugTrace(L"%s%s", wideMarker.c_str(), std::wstring(c.length - marker.size(), L'x').c_str());
        DebugTrace("%s%s", marker.c_str(), std::string(c.length - marker.size(), 'n').c_str());
    }
    ScriptDebugTrace(L"%s@@r%s", wideMarker.c_str(), std::wstring(5000, L'y').c_str());

    const auto records = viewer.Records();
    ASSERT_EQ(records.size(), 2 * (sizeof(cases) / sizeof(cases[0])) + 1);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "length " << cases[i].length);
        EXPECT_EQ(records[2 * i].cbData, cases[i].sent + 1);
        EXPECT_EQ(records[2 * i].bytes, marker + std::string(cases[i].sent - marker.size(), 'x') + '\0');
        EXPECT_EQ(records[2 * i + 1].cbData, cases[i].sent + 1);
        EXPECT_EQ(records[2 * i + 1].bytes, marker + std::string(cases[i].sent - marker.size(), 'n') + '\0');
    }
    // The script trace is not cut: the marker, "@@r" (3), 5000 characters and the zero give the
    // marker's size plus 5004.
    EXPECT_EQ(records.back().cbData, marker.size() + 5004u);
    EXPECT_EQ(records.back().bytes, marker + "@@r" + std::string(5000, 'y') + '\0');
}

TEST(DebugTrace, WithoutAViewerNothingIsFormattedOrSent)
{
    // Windows that match only the class or only the title are not the viewer.
    FakeViewer otherTitle(L"RECV_CLASS", L"RECV2");
    FakeViewer otherClass(L"RECV_OTHER", L"RECV");
    // FindDebugTraceWindow needs both class RECV_CLASS and title RECV, so neither fake window
    // qualifies.
    ASSERT_EQ(FindDebugTraceWindow(), nullptr);

    // Formatting this argument would read through a bad pointer: it must not be looked at.
    const wchar_t* bad = reinterpret_cast<const wchar_t*>(static_cast<INT_PTR>(16));
    EXPECT_EQ(DebugTrace(L"%s", bad), 0);
    EXPECT_EQ(DebugTrace("%s", reinterpret_cast<const char*>(bad)), 0);
    ScriptDebugTrace(L"%s", bad);
    EXPECT_EQ(otherTitle.Count(), 0);
    EXPECT_EQ(otherClass.Count(), 0);
}

TEST(DebugTrace, HungViewerDoesNotStallTheCaller)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV", /*stall=*/true);
    ASSERT_NE(viewer.Window(), nullptr);
    const ULONGLONG start = GetTickCount64();
    // A send to a hung viewer gives up and returns 0 instead of an answer.
    EXPECT_EQ(DebugTrace(L"nobody reads %s", L"this"), 0);
    const ULONGLONG waited = GetTickCount64() - start;
    // The viewer stays hung for 15 s; returning well before proves the send is bounded.
    EXPECT_LT(waited, 10000u);
}

}  // namespace
