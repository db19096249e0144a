// The SAMI parser stage by stage: tokens, style rules and language ids, tags and colours, the
// body's cues, entities, sorting and merging.
#include <gtest/gtest.h>

#include "HtmlColorMap.h"
#include "SamPa2.h"
#include "SamiTestUtil.h"

#include <string>
#include <vector>

namespace {

using samitest::Document;
using samitest::DumpTracks;

// Each case tokenizes one text and compares the whole token list, so a split in the wrong place
// shows up as an extra or missing token. In the first case, "<SYNC Start=1>" ends at its '>',
// "one\r" keeps the CR because the LF ends the run, and "two" runs to the end of the text.
TEST(SamiParserTest, Tokens)
{
    struct Case {
        const char* what;
        const wchar_t* text;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {"tag, text through its line break, text to the end", L"<SYNC Start=1>one\r\ntwo",
         {L"<SYNC Start=1>", L"one\r", L"two"}},
        {"a comment runs over lines to its first '>'", L"<!--a\r\n.b {}\r\n-->c", {L"<!--a\r\n.b {}\r\n-->", L"c"}},
        {"a tag stops before a line break", L"<P Class=A\r\nx>", {L"<P Class=A", L"x>"}},
        {"white-space runs become their first character", L"a \t  b\t\r\n", {L"a b\t"}},
        {"a tag keeps its spaces", L"<font  color=red>", {L"<font  color=red>"}},
        {"bare line breaks are no tokens", L"\r\n\n<br>\n", {L"<br>"}},
        {"an open tag at the end", L"x<abc", {L"x", L"<abc"}},
    };
    for (const Case& c : cases) {
        std::vector<CString> tokens;
        // Each case gets a fresh vector, so whether TokenizeText appends to it or replaces its
        // contents does not affect the comparison.
        CSamPa2::TokenizeText(c.text, tokens);
        // The CStrings are copied into std::wstring so gtest can compare the two vectors and print
        // both of them when a case fails.
        std::vector<std::wstring> got;
        for (const CString& t : tokens)
            got.emplace_back(t.GetString());
        EXPECT_EQ(got, c.tokens) << c.what;
    }
}

// GetLanguageIdOfClass is static and needs no style rules. 1033, 1042 and 1041 are the Windows
// LCIDs for US English, Korean and Japanese. The cases also pin "SUBTTL", "KNCC" and "unknownCC"
// to Korean, while "FRCC" and the lower-case "xenko" get SAMI_LANGUAGE_UNKNOWN.
TEST(SamiParserTest, LanguageIdOfClass)
{
    const struct {
        const wchar_t* name;
        int id;
    } cases[] = {
        {L"ENCC", 1033}, {L"egcc", 1033}, {L"KRCC", 1042}, {L"koCC", 1042}, {L"JPCC", 1041}, {L"jaCC", 1041},
        // Prefixes win over substrings; substrings are matched with their case.
        {L"KRENCC", 1042}, {L"xENKO", 1042}, {L"xENCC", 1033}, {L"xenko", SAMI_LANGUAGE_UNKNOWN},
        {L"SUBTTL", 1042}, {L"KNCC", 1042}, {L"unknownCC", 1042}, {L"FRCC", SAMI_LANGUAGE_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSamPa2::GetLanguageIdOfClass(c.name), c.id) << c.name;
}

// Tracks as the STYLE block declares them, then as the body's classes add them (named after
// their class).
TEST(SamiParserTest, StyleRules)
{
    // The body uses ENCC and KRCC, which the rules may declare, and FRCC, which only one case
    // declares. A class that no rule names still gets a track once the body uses it, and that
    // track is placed after the declared ones.
    const wchar_t* body = L"<SYNC Start=1000><P Class=ENCC>e<SYNC Start=2000><P Class=KRCC>k"
                          L"<SYNC Start=3000><P Class=FRCC>f";
    struct Case {
        const char* what;
        const wchar_t* styles;
        // Names come out upper-cased, and a space before ';' is kept, so "French " becomes "FRENCH
        // ". A track with no rule uses its class as its name. 99999 is the id these cases expect
        // for FRCC.
        const wchar_t* expected; // class/NAME/id per track
    } cases[] = {
        {"declared in file order", L".KRCC { Name: Korean; lang: ko-KR; }\r\n.ENCC {Name:English; lang: en-US;}\r\n",
         L"KRCC/KOREAN/1042 ENCC/ENGLISH/1033 FRCC/FRCC/99999"},
        {"case of the rule ignored", L".frcc { NAME : French ; }\r\n",
         L"frcc/FRENCH /99999 ENCC/ENCC/1033 KRCC/KRCC/1042"},
        {"a class declared twice counts once", L".ENCC {Name:English;}\r\n.encc {Name:Other;}\r\n",
         L"ENCC/ENGLISH/1033 KRCC/KRCC/1042 FRCC/FRCC/99999"},
        {"a rule over two lines adds nothing", L".ENCC {\r\n Name: English; }\r\n",
         L"ENCC/ENCC/1033 KRCC/KRCC/1042 FRCC/FRCC/99999"},
        {"no Name", L".ENCC { lang: en-US; }\r\n", L"ENCC/ENCC/1033 KRCC/KRCC/1042 FRCC/FRCC/99999"},
        {"an empty name is refused", L".ENCC { Name:; }\r\n", L"ENCC/ENCC/1033 KRCC/KRCC/1042 FRCC/FRCC/99999"},
    };
    for (const Case& c : cases) {
        CSamPa2 parser;
        // Document builds a whole SAMI text from the style block and the body. 0x00FFFFFF is the
        // default colour, which later shows in cue text as @@^ffffff.
        ASSERT_TRUE(parser.LoadText(Document(c.styles, body).c_str(), 0x00FFFFFF)) << c.what;
        std::wstring got;
        // Tracks are read by index from 0 to GetTrackCount() - 1. The separator is added before
        // every track except the first.
        for (int i = 0; i < parser.GetTrackCount(); ++i) {
            const SSubtitle* t = parser.GetTrack(i);
            if (!got.empty())
                got += L' ';
            got += std::wstring(t->className.GetString()) + L"/" + t->languageName.GetString() + L"/" +
                   std::to_wstring(t->languageId);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// ParseColor accepts colour names, and hex with or without '#', each optionally quoted. The result
// is a COLORREF, which keeps red in the low byte, so "#FF8000" becomes 0x0080FF. Hex that is too
// short or too long fails, and so does an empty string.
TEST(SamiParserTest, Colors)
{
    const struct {
        const wchar_t* text;
        BOOL ok;
        COLORREF color;
    } cases[] = {
        {L"red", TRUE, 0x0000FF}, {L"\"Blue\"", TRUE, 0xFF0000}, {L"lightgoldenrodyellow", TRUE, 0xD2FAFA},
        {L"#FF8000", TRUE, 0x0080FF}, {L"ff8000", TRUE, 0x0080FF}, {L"\"#00ff00\"", TRUE, 0x00FF00},
        // Reading stops at the first character that is not a hex digit.
        {L"12zz34", TRUE, 0x120000},
        {L"purple", TRUE, 0x800080}, {L"indigo", TRUE, 0x82004B}, {L"darkmagenta", TRUE, 0x8B008B},
        // Not in the list: six letters are read as hex digits, none of them one, which is black.
        {L"purply", TRUE, 0}, {L"notacolour", FALSE, 0},
        {L"#FFF", FALSE, 0}, {L"#FF80001", FALSE, 0}, {L"", FALSE, 0},
    };
    for (const auto& c : cases) {
        // The colour is seeded with a value that no case expects, so a call that reports success
        // without writing the colour still fails the check. A colour that fails to parse is not
        // checked.
        COLORREF color = 0xDEADBEEF;
        EXPECT_EQ(CSamPa2::ParseColor(c.text, color), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(color, c.color) << c.text;
        }
    }
    // The colour-name table is expected to hold exactly 140 names, so adding or dropping a name
    // breaks this line.
    EXPECT_EQ(HtmlColorMap().GetCount(), 140);
}

TEST(SamiParserTest, Tags)
{
    CSamPa2 parser;
    const struct {
        const wchar_t* token;
        BOOL isTag;
        int type;
        // start stays 0 when Start is missing or quoted. A number past the INT32 range is clamped
        // to INT_MAX, as in the 99999999999 case.
        INT32 start;
        const wchar_t* className; // P with a class
        // color is -1 when the tag sets no colour: no color attribute, an unknown name, or a tag
        // other than FONT.
        LONG color;
    } cases[] = {
        {L"<SYNC Start=1500>", TRUE, SAMITAG_SYNC, 1500, nullptr, -1},
        {L"< sync  start = 42 end=9>", TRUE, SAMITAG_SYNC, 42, nullptr, -1},
        {L"<SYNC Start=\"1500\">", TRUE, SAMITAG_SYNC, 0, nullptr, -1},
        {L"<SYNC Start=99999999999>", TRUE, SAMITAG_SYNC, INT_MAX, nullptr, -1},
        {L"<P Class=KRCC>", TRUE, SAMITAG_P, 0, L"KRCC", -1},
        {L"<p class=\"KRCC\">", TRUE, SAMITAG_P, 0, L"", -1},
        {L"<P>", TRUE, SAMITAG_P, 0, nullptr, -1},
        {L"<font color=\"#FF0000\">", TRUE, SAMITAG_FONT, 0, nullptr, 0x0000FF},
        {L"<FONT face=Arial color=lime size=3>", TRUE, SAMITAG_FONT, 0, nullptr, 0x00FF00},
        {L"<font face=Arial>", TRUE, SAMITAG_FONT, 0, nullptr, -1},
        {L"<font color=darkmagenta>", TRUE, SAMITAG_FONT, 0, nullptr, 0x8B008B},
        {L"<font color=notacolour>", TRUE, SAMITAG_FONT, 0, nullptr, -1},
        {L"</font>", TRUE, SAMITAG_FONT_END, 0, nullptr, -1},
        {L"<br>", TRUE, SAMITAG_BR, 0, nullptr, -1},
        {L"</Body>", TRUE, SAMITAG_BODY_END, 0, nullptr, -1},
        {L"<i>", TRUE, SAMITAG_I, 0, nullptr, -1},
        {L"</P>", TRUE, SAMITAG_UNKNOWN, 0, nullptr, -1},
        {L"<BODY bgcolor=white>", FALSE, 0, 0, nullptr, -1},
        {L"<br", FALSE, 0, 0, nullptr, -1},
    };
    for (const auto& c : cases) {
        SSamiTag tag;
        // ASSERT stops at the first token whose tag-or-not answer differs, because the other
        // fields mean nothing then. A BODY tag with attributes and an unclosed "<br" are not tags,
        // while "</P>" is a tag of unknown type.
        ASSERT_EQ(parser.ParseTag(c.token, tag), c.isTag) << c.token;
        if (!c.isTag)
            continue;
        EXPECT_EQ(tag.type, c.type) << c.token;
        EXPECT_EQ(tag.start, c.start) << c.token;
        // A plain <P> has no class. A quoted class counts as present but empty, which matches the
        // Body case where a quoted CLASS loses its cue.
        EXPECT_EQ(tag.hasClass, c.className != nullptr) << c.token;
        if (c.className) {
            EXPECT_EQ(std::wstring(tag.className.GetString()), c.className) << c.token;
        }
        EXPECT_EQ(tag.color, c.color) << c.token;
    }
}

// Cues of whole documents: every track as "CLASS{start:text|...}".
TEST(SamiParserTest, Body)
{
    // Both classes are declared up front, so a body can move between ENCC and KRCC without needing
    // its own style block.
    const wchar_t* twoClasses = L".ENCC {Name:English;}\r\n.KRCC {Name:Korean;}\r\n";
    struct Case {
        const char* what;
        const wchar_t* body;
        // joinLines decides what replaces a line break inside a cue: a space when FALSE, '\n' when
        // TRUE. A <br> always gives '\n'.
        BOOL joinLines;
        // Colours appear in cue text as "@@^" followed by RRGGBB, so red is ff0000 here even
        // though its COLORREF is 0x0000FF. After </font> the text goes back to the enclosing
        // colour, or to the default ffffff when no FONT is open.
        const wchar_t* expected;
    } cases[] = {
        {"runs joined by a space", L"<SYNC Start=1000><P Class=ENCC>one\r\ntwo\r\n", FALSE, L"ENCC{1000:one two}"},
        {"runs joined by a line break", L"<SYNC Start=1000><P Class=ENCC>one\r\ntwo\r\n", TRUE, L"ENCC{1000:one\ntwo}"},
        {"runs of a file with LF line ends", L"<SYNC Start=1000><P Class=ENCC>one\ntwo\n<br>&nbsp;\n", FALSE,
         L"ENCC{1000:one two\n }"},
        {"BR", L"<SYNC Start=1000><P Class=ENCC>one<br>two\r\n", FALSE, L"ENCC{1000:one\ntwo}"},
        {"a tag between runs: no space", L"<SYNC Start=1000><P Class=ENCC>one\r\n<ruby>two\r\n", FALSE,
         L"ENCC{1000:onetwo}"},
        {"a broken tag keeps the join", L"<SYNC Start=1000><P Class=ENCC>one\r\n<br\r\ntwo\r\n", FALSE,
         L"ENCC{1000:one two}"},
        {"P of the same class", L"<SYNC Start=1000><P Class=ENCC>a<P Class=encc>b", FALSE, L"ENCC{1000:a\nb}"},
        {"P of another class ends the cue", L"<SYNC Start=1000><P Class=ENCC>a<P Class=KRCC>b", FALSE,
         L"ENCC{1000:a} KRCC{1000:b}"},
        {"P without class keeps the class", L"<SYNC Start=1000><P Class=KRCC>a<SYNC Start=2000><P>b", FALSE,
         L"KRCC{1000:a|2000:b}"},
        {"P without any class: EGCC", L"<SYNC Start=1000><P>a", FALSE, L"EGCC{1000:a}"},
        {"a class no rule declares", L"<SYNC Start=1000><P Class=FRCC>a", FALSE, L"FRCC{1000:a}"},
        {"FONT colour and its end", L"<SYNC Start=1><P Class=ENCC><font color=red>r</font>w", FALSE,
         L"ENCC{1:@@^ff0000r@@^ffffffw}"},
        {"FONT without colour", L"<SYNC Start=1><P Class=ENCC><font face=x>a</font>b", FALSE,
         L"ENCC{1:a@@^ffffffb}"},
        {"nested FONT", L"<SYNC Start=1><P Class=ENCC><font color=red>a<font color=\"#00FF00\">b</font>c</font>d",
         FALSE, L"ENCC{1:@@^ff0000a@@^00ff00b@@^ff0000c@@^ffffffd}"},
        {"/FONT with nothing open", L"<SYNC Start=1><P Class=ENCC>a</font>b", FALSE, L"ENCC{1:ab}"},
        {"a new cue starts from the default colour",
         L"<SYNC Start=1><P Class=ENCC><font color=red>a<SYNC Start=2><P Class=ENCC></font>b", FALSE,
         L"ENCC{1:@@^ff0000a|2:b}"},
        {"B, I, U", L"<SYNC Start=1><P Class=ENCC><b>b</b><i>i</i><u>u</u>", FALSE,
         L"ENCC{1:@@<b@@>@@/i@@\\@@_u@@-}"},
        {"quoted START", L"<SYNC Start=\"1500\"><P Class=ENCC>a", FALSE, L"ENCC{0:a}"},
        {"quoted CLASS drops the cue", L"<SYNC Start=1000><P Class=ENCC>a<SYNC Start=2000><P Class=\"ENCC\">b",
         FALSE, L"ENCC{1000:a}"},
        {"a cue before any SYNC is dropped", L"<P Class=ENCC>early<SYNC Start=1000><P Class=ENCC>a", FALSE,
         L"ENCC{1000:a}"},
        {"/BODY ends the cue", L"<SYNC Start=1000><P Class=ENCC>a</BODY>b", FALSE, L"ENCC{1000:a}"},
        {"a clearing cue on a CR LF line", L"<SYNC Start=1000><P Class=ENCC>&nbsp;\r\n", FALSE, L"ENCC{1000: }"},
        {"an empty cue", L"<SYNC Start=1000><P Class=ENCC>", FALSE, L"ENCC{1000:}"},
        {"equal starts in one track", L"<SYNC Start=1000><P Class=ENCC>a<SYNC Start=1000><P Class=ENCC>b", FALSE,
         L"ENCC{1000:a\nb}"},
    };
    for (const Case& c : cases) {
        CSamPa2 parser;
        // SetJoinLines is called before LoadText, because the cue texts are built while the
        // document loads.
        parser.SetJoinLines(c.joinLines);
        ASSERT_TRUE(parser.LoadText(Document(twoClasses, c.body).c_str(), 0x00FFFFFF)) << c.what;
        EXPECT_EQ(DumpTracks(parser), c.expected) << c.what;
    }
}

// Some entities decode without their ';' and others don't: &gt, &amp, &shy and &nbsp do, while &lt
// and &quot stay as written. &shy becomes '-'. Numeric entities are decimal only, so "&#x41;"
// loses just "&#". Zero and any value above 0xFFFF become U+FFFD. CR LF becomes LF and a tab
// becomes a space.
TEST(SamiParserTest, Entities)
{
    const struct {
        const wchar_t* text;
        const wchar_t* decoded;
    } cases[] = {
        {L"a&gt;b&gt c", L"a>b> c"},
        {L"&lt;b&lt c", L"<b&lt c"},
        {L"&amp;lt; &amp", L"&lt; &"}, // "&lt;" is decoded before "&amp", so its result stays
        {L"&shy;&shy", L"--"},
        {L"&apos;s", L"'s"},
        {L"&quot;x&quot", L"\"x&quot"},
        {L"&nbsp;&nbsp", L"  "},
        {L"a\r\n\tb", L"a\n b"},
        {L"&#54620;&#44397;", L"\xD55C\xAD6D"},
        {L"&#65&#66;", L"AB"},
        {L"&#;x", L"x"},
        {L"&#x41;", L"x41;"},
        {L"a&#0;b", L"a\xFFFD" L"b"},
        {L"&#65536;", L"\xFFFD"},
        {L"&#99999999999;", L"\xFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(CSamPa2::DecodeEntities(c.text).GetString()), c.decoded) << c.text;
}

// Cues turns start/text pairs into SCue values, built with start first and text second, so the
// cases below stay on one line each.
std::vector<SSubtitle::SCue> Cues(std::initializer_list<std::pair<INT32, const wchar_t*>> list)
{
    std::vector<SSubtitle::SCue> cues;
    for (const auto& c : list)
        cues.push_back({c.first, c.second});
    return cues;
}

// Join prints each cue as "start:text", in list order. The '|' goes before every cue except the
// first, so an empty list gives an empty string.
std::wstring Join(const std::vector<SSubtitle::SCue>& cues)
{
    std::wstring out;
    for (const auto& c : cues)
        out += (out.empty() ? L"" : L"|") + std::to_wstring(c.start) + L":" + c.text.GetString();
    return out;
}

// SortCues sorts in place by start and folds cues with equal starts into one cue, joining their
// texts with '\n'.
TEST(SamiParserTest, Sorting)
{
    struct Case {
        const char* what;
        std::vector<SSubtitle::SCue> cues;
        const wchar_t* expected;
    } cases[] = {
        {"out of order", Cues({{3000, L"c"}, {1000, L"a"}, {2000, L"b"}}), L"1000:a|2000:b|3000:c"},
        {"equal neighbours", Cues({{1000, L"a"}, {1000, L"b"}, {1000, L"c"}}), L"1000:a\nb\nc"},
        // The exchange sort turns x and y around before they meet.
        {"equal starts that meet only after sorting", Cues({{2000, L"x"}, {1000, L"a"}, {2000, L"y"}, {1000, L"b"}}),
         L"1000:a\nb|2000:y\nx"},
    };
    for (Case& c : cases) {
        CSamPa2::SortCues(c.cues);
        EXPECT_EQ(Join(c.cues), c.expected) << c.what;
    }
}

// The sort's work grows as n log n: reversed starts, and equal starts that meet only after sorting
// in a track too long for the exchange sort (joined in file order there).
TEST(SamiParserTest, SortingWorkIsBounded)
{
    // n = 20000 is at least twice kMaxExchangeSortCues, as the last check confirms, so this list
    // takes the sort's long-track path.
    const size_t n = 20000;
    std::vector<SSubtitle::SCue> reversed;
    for (size_t i = 0; i < n; ++i)
        reversed.push_back({INT32(n - i) * 10, L"c"});
    size_t comparisons = 0;
    CSamPa2::SortCues(reversed, &comparisons);
    // 40 comparisons per cue leaves room above n log2 n, which is about 14.3 per cue. An exchange
    // sort would need about 2e8 comparisons here.
    EXPECT_LT(comparisons, n * 40);  // the exchange sort took n * (n - 1) / 2
    ASSERT_EQ(n, reversed.size());
    for (size_t i = 1; i < n; ++i)
        ASSERT_LT(reversed[i - 1].start, reversed[i].start);

    std::vector<SSubtitle::SCue> repeated;
    for (size_t i = 0; i < n; ++i)
        repeated.push_back({INT32(i % 2 ? i / 2 : n - i / 2), i < 2 ? L"first" : L"x"});
    // This cue repeats cue 0's start of 20000 from the opposite end of the list. The two meet only
    // after sorting, and the long path joins them in file order as "first\nlast".
    repeated.push_back({INT32(n), L"last"});
    CSamPa2::SortCues(repeated, &comparisons);
    EXPECT_LT(comparisons, n * 40);
    EXPECT_EQ(std::wstring(repeated.back().text.GetString()), L"first\nlast");
    // A short track keeps the exchange sort's order of equal starts, as the table above shows.
    EXPECT_LE(CSamPa2::kMaxExchangeSortCues * 2, n);
}

// Texts repeated from the other list come out of a budget: a long cue beside many cues of another
// language is stacked only while the budget lasts, and the merged track stacks a bounded number
// of languages.
TEST(SamiParserTest, MergingIsBounded)
{
    // Here A has a cue at 0 and one at 1000000, and B has 100 cues from 100 to 10000. All 102
    // starts differ, so the merged list keeps 102 entries, with B's cues at indices 1 to 100.
    const std::wstring longText(1000, L'L');
    std::vector<SSubtitle::SCue> a = {{0, longText.c_str()}, {1000000, L"end"}};
    std::vector<SSubtitle::SCue> b;
    for (INT32 t = 1; t <= 100; ++t)
        b.push_back({t * 100, L"b"});
    // Each stacked copy of the long text costs its 1000 characters plus one for the '\n'. Ten
    // copies take 10010 of the 10015, and the 5 left over, returned through the reference, are too
    // few for an eleventh copy.
    size_t budget = 10 * (longText.size() + 1) + 5;
    const std::vector<SSubtitle::SCue> merged = CSamPa2::MergeTracks(a, b, budget);
    ASSERT_EQ(102u, merged.size());
    EXPECT_EQ(5u, budget);
    size_t stacked = 0;
    for (size_t i = 1; i <= 100; ++i)
        stacked += merged[i].text.GetLength() > 1 ? 1 : 0;
    EXPECT_EQ(10u, stacked);  // the first ten B cues carry the long A text, the rest their own
    EXPECT_EQ(std::wstring(merged[10].text.GetString()), L"b\n" + longText);
    EXPECT_EQ(std::wstring(merged[11].text.GetString()), L"b");

    // Many classes, each with an early cue and one shared late cue: each language above the last
    // would repeat every earlier one's texts.
    std::wstring styles, body;
    // The class names are "X", a letter from 'A', and "CC". Class i starts at 1000 * (classes -
    // i), so later classes start earlier. Every class also clears at 99000 with "&nbsp;", which
    // decodes to a space.
    const int classes = CSamPa2::kMaxMergedTracks + 4;
    for (int i = 0; i < classes; ++i)
        styles += L".X" + std::wstring(1, wchar_t(L'A' + i)) + L"CC { Name: L" + std::to_wstring(i) + L"; }\r\n";
    for (int i = 0; i < classes; ++i) {
        const std::wstring cls = L"X" + std::wstring(1, wchar_t(L'A' + i)) + L"CC";  // class names are letters
        body += L"<SYNC Start=" + std::to_wstring(1000 * (classes - i)) + L"><P Class=" + cls + L">t" +
                std::to_wstring(i) + L"\r\n<SYNC Start=99000><P Class=" + cls + L">&nbsp;\r\n";
    }
    CSamPa2 parser;
    ASSERT_TRUE(parser.LoadText(Document(styles, body).c_str(), 0x00FFFFFF));
    // Each class gets its own track. The merged track is fetched separately and is not counted in
    // GetTrackCount.
    ASSERT_EQ(classes, parser.GetTrackCount());
    const SSubtitle* track = parser.GetMergedTrack();
    ASSERT_NE(nullptr, track);
    // The shared late cue stacks one line per merged language, later ones above.
    const SSubText* last = track->entries.GetTail();
    EXPECT_EQ(99000, last->start);
    // The 99000 entry holds one space per merged language, joined by '\n': kMaxMergedTracks spaces
    // plus kMaxMergedTracks - 1 breaks, which is 2k - 1 characters.
    EXPECT_EQ(std::wstring(last->text).size(), size_t(CSamPa2::kMaxMergedTracks) * 2 - 1);
}

TEST(SamiParserTest, Merging)
{
    // Each list's entry lasts until its next one, so every merged entry shows what both lists show.
    const auto a = Cues({{1000, L"a1"}, {3000, L"a2"}, {5000, L" "}});
    const auto b = Cues({{2000, L"b1"}, {3000, L"b2"}, {4000, L""}, {6000, L"b3"}, {7000, L"b4"}});
    // At 2000, b1 is stacked above a1 because a1 is still showing. At 4000, B's empty text still
    // stacks, giving "\na2". From 5000, A's " " no longer stacks, so 6000 and 7000 carry B's text
    // alone.
    EXPECT_EQ(Join(CSamPa2::MergeTracks(a, b)), L"1000:a1|2000:b1\na1|3000:b2\na2|4000:\na2|5000: |6000:b3|7000:b4");
}

}  // namespace
