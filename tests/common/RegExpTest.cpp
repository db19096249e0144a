/*
 * Tests the regular-expression compiler and matcher at three levels: the CRegProgram core, the
 * CRegExp object over CString, and TRegExp instantiated over std::wstring. Most tests walk a table
 * of cases under SCOPED_TRACE, build an object from each pattern, then check its error code and
 * text, its compiled words and start hints, or the groups after Match. The error text belongs to
 * the last operation: a successful call resets it to empty, so each check reads it right after the
 * call it concerns. Later tests push on the step budget, a million-character subject on a 64 KB
 * stack, and copies matched on two threads.
 */
#include "regexp/RegCompiler.h"
#include "regexp/RegExp.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Subjects and groups of this instantiation are std::wstring, while CRegExp takes and returns
// CString.
typedef TRegExp<std::wstring> CWideRegExp;

// ---- Compile errors -------------------------------------------------------------------------

struct CompileErrorCase
{
    std::wstring pattern;
    // Expected GetErrorCode value; the text beside it is the matching GetErrorText.
    int code;
    const wchar_t* text;
};

// A pattern that fails to compile leaves no program, so Match fails and replaces the compile text
// with "NULL regexp"; the compile text can only be read before matching. Size worked out: n
// literal characters take 1 + 3 + 3 + n + 1 + 3 = n + 11 words, so 0x7FFF - 11 characters reach
// 0x7FFF words and are refused.
TEST(RegExpCompile, ErrorsGiveTheirCodeAndText)
{
    const CompileErrorCase cases[] = {
        {L"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 12, L"too many ()"},
        {L"((((((((((a))))))))))", 12, L"too many ()"},
        {L"(ab", 13, L"unterminated ()"},
        {L"(a(b)", 13, L"unterminated ()"},
        {L"ab)", 14, L"unmatched ()"},
        {L"a|b)", 14, L"unmatched ()"},
        {L"(a*)*", 16, L"*+ operand could be empty"},
        {L"(a|)+", 16, L"*+ operand could be empty"},
        {L"^*", 16, L"*+ operand could be empty"},
        {L"\\<+", 16, L"*+ operand could be empty"},
        {L"a**", 17, L"nested *?+"},
        {L"(ab)+?", 17, L"nested *?+"},
        {L"[b-a]", 18, L"invalid [] range"},
        {L"[ab", 19, L"unmatched []"},
        {L"[]", 19, L"unmatched []"},
        {L"[^]", 19, L"unmatched []"},
        {L"*a", 21, L"?+* follows nothing"},
        {L"a|+b", 21, L"?+* follows nothing"},
        {L"(?a)", 21, L"?+* follows nothing"},
        {L"ab\\", 22, L"trailing \\"},
        {L"\\", 22, L"trailing \\"},
        // Sizes: the magic word, BRANCH, EXACTLY with its run and terminator, END.
        {std::wstring(0x7FFF - 11, L'a'), 11, L"regexp too big"},
        {L"[\x01-\xFFFF]", 11, L"regexp too big"},
    };
    for (const auto& c : cases) {
        // Long patterns are traced by a placeholder so the output stays readable.
        SCOPED_TRACE(c.pattern.size() < 40 ? c.pattern : L"long pattern");
        CWideRegExp re(c.pattern);
        EXPECT_EQ(c.code, re.GetErrorCode());
        EXPECT_STREQ(c.text, re.GetErrorText());
        EXPECT_EQ(nullptr, re.GetProgram());
        EXPECT_FALSE(re.Match(L"ab"));
        EXPECT_STREQ(L"NULL regexp", re.GetErrorText());
    }
}

// Nine groups still compile where ten fail with code 12, and 0x7FFF - 12 characters give 0x7FFE
// words, one under the limit. Empty patterns, empty alternatives and empty groups are accepted as
// long as no * or + is applied to them.
TEST(RegExpCompile, LimitsThatStillCompile)
{
    const std::wstring accepted[] = {
        L"(a)(b)(c)(d)(e)(f)(g)(h)(i)",
        std::wstring(0x7FFF - 12, L'a'),
        L"[a-a]",
        L"",
        L"a||b",
        L"()",
    };
    for (const auto& pattern : accepted) {
        CWideRegExp re(pattern);
        EXPECT_STREQ(L"", re.GetErrorText()) << pattern.size();
        ASSERT_NE(nullptr, re.GetProgram());
        EXPECT_LT(re.GetProgram()->GetSize(), 0x7FFF);
    }
}

// A null pattern is reported the same way by the core and by the wide template; Exec on a compiled
// program rejects a null subject with its own text.
TEST(RegExpCompile, NullArgumentsAtTheCore)
{
    CRegProgram program(nullptr);
    EXPECT_FALSE(program.IsCompiled());
    EXPECT_STREQ(L"NULL argument to regcomp", program.GetErrorText());

    CWideRegExp re(static_cast<const wchar_t*>(nullptr));
    EXPECT_STREQ(L"NULL argument to regcomp", re.GetErrorText());

    CRegProgram good(L"a");
    EXPECT_FALSE(good.Exec(nullptr, 0, CRegExpBase::DEFAULT_STEP_LIMIT));
    EXPECT_STREQ(L"NULL argument to regexec", good.GetErrorText());
}

// ---- Program layout ---------------------------------------------------------------------------

// Opcodes as numbered in the program format.
enum : RegWord { END = 0, BRANCH = 6, EXACTLY = 8, STAR = 10, OPEN1 = 21, CLOSE1 = 31 };

// Words hold the whole expected program, starting with the magic word 0xFF9C.
struct LayoutCase
{
    const wchar_t* pattern;
    std::vector<RegWord> words;
};

// Each node is three words: the opcode, the distance from this node's start to the next node (0
// ends a chain), and a third word that is 0 in every case here; EXACTLY is followed by its
// characters and a 0. Trace for (a|b)c: OPEN1 at 4 + 3 = BRANCH at 7; 7 + 8 = the second BRANCH at
// 15; EXACTLY at 10 + 13 = CLOSE1 at 23; 23 + 3 = 26; the outer BRANCH at 1 + 30 = END at 31.
TEST(RegExpProgram, WordsFollowTheLayout)
{
    const LayoutCase cases[] = {
        {L"abc",
         {0xFF9C,
          BRANCH, 10, 0,                     // 1: one alternative, next is END
          EXACTLY, 7, 0, 'a', 'b', 'c', 0,   // 4
          END, 0, 0}},                       // 11
        {L"a*b",
         {0xFF9C,
          BRANCH, 16, 0,             // 1
          STAR, 8, 0,                // 4: repeats the node after it, then goes on to 12
          EXACTLY, 0, 0, 'a', 0,     // 7: the repeated node ends no chain
          EXACTLY, 5, 0, 'b', 0,     // 12
          END, 0, 0}},               // 17
        {L"(a|b)c",
         {0xFF9C,
          BRANCH, 30, 0,             // 1
          OPEN1, 3, 0,               // 4
          BRANCH, 8, 0,              // 7: first alternative, next alternative at 15
          EXACTLY, 13, 0, 'a', 0,    // 10: on to CLOSE at 23
          BRANCH, 8, 0,              // 15
          EXACTLY, 5, 0, 'b', 0,     // 18
          CLOSE1, 3, 0,              // 23
          EXACTLY, 5, 0, 'c', 0,     // 26
          END, 0, 0}},               // 31
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        CRegProgram program(c.pattern);
        ASSERT_TRUE(program.IsCompiled());
        // The size is checked first so that a length mismatch fails this case before the
        // word-by-word comparison.
        ASSERT_EQ(static_cast<int>(c.words.size()), program.GetSize());
        EXPECT_EQ(c.words, std::vector<RegWord>(program.GetWords(), program.GetWords() + program.GetSize()));
    }
}

struct HintCase
{
    const wchar_t* pattern;
    // The character every match must begin with, 0 when there is none; anchored means the pattern
    // starts with ^.
    wchar_t first;
    bool anchored;
    const wchar_t* required;  // null for none
};

// A first character is reported only when the single top-level alternative opens with a literal,
// so a|b gives none. Where several top-level literals exist, the longest is required: abc (3)
// beats ef (2), and efg (3) beats ab (2). Literals inside a group or behind ? or * do not count.
TEST(RegExpProgram, StartHints)
{
    const HintCase cases[] = {
        {L"abc", L'a', false, nullptr},
        {L"ab*", L'a', false, nullptr},
        {L"^ab", 0, true, nullptr},
        {L"a|b", 0, false, nullptr},
        {L"x*abc(d)ef", 0, false, L"abc"},
        {L"x*ab(d)efg", 0, false, L"efg"},
        {L"[ab]*c", 0, false, L"c"},
        {L"(ab)*cd", 0, false, L"cd"},
        // A literal inside a group or an option is no requirement.
        {L"a?bc", 0, false, L"bc"},
        {L"x*(abc)", 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        CRegProgram program(c.pattern);
        ASSERT_TRUE(program.IsCompiled());
        EXPECT_EQ(c.first, program.GetFirstChar());
        EXPECT_EQ(c.anchored, program.IsAnchored());
        int length = 0;
        const RegWord* literal = program.GetRequiredLiteral(&length);
        if (!c.required) {
            EXPECT_EQ(nullptr, literal);
            continue;
        }
        ASSERT_NE(nullptr, literal);
        EXPECT_EQ(std::wstring(c.required), std::wstring(literal, literal + length));

        // The clone's literal lies in the clone's own words.
        CRegProgram clone(program);
        int cloneLength = 0;
        const RegWord* cloneLiteral = clone.GetRequiredLiteral(&cloneLength);
        EXPECT_GE(cloneLiteral, clone.GetWords());
        EXPECT_LT(cloneLiteral, clone.GetWords() + clone.GetSize());
        EXPECT_EQ(std::wstring(c.required), std::wstring(cloneLiteral, cloneLiteral + cloneLength));
    }
}

// ---- Matching ----------------------------------------------------------------------------------

struct MatchCase
{
    const wchar_t* pattern;
    bool ignoreCase;
    const wchar_t* subject;
    // Texts of groups 0, 1, 2 ... of the match; empty for no match.
    std::vector<std::wstring> groups;
};

// Group 0 is the whole match, so a match with k groups listed gives GetGroupCount k - 1; a failed
// match must give -1. Both the text and the length of each group are compared.
void ExpectMatches(const MatchCase& c)
{
    SCOPED_TRACE(std::wstring(c.pattern) + L" on " + c.subject);
    CRegExp re(c.pattern, c.ignoreCase);
    ASSERT_STREQ(L"", re.GetErrorText());
    const bool matched = re.Match(c.subject);
    EXPECT_EQ(!c.groups.empty(), matched);
    if (!matched) {
        EXPECT_EQ(-1, re.GetGroupCount());
        return;
    }
    EXPECT_EQ(static_cast<int>(c.groups.size()) - 1, re.GetGroupCount());
    for (size_t i = 0; i < c.groups.size(); ++i) {
        EXPECT_EQ(c.groups[i], std::wstring(re.GetGroup(static_cast<int>(i)).GetString())) << "group " << i;
        EXPECT_EQ(static_cast<int>(c.groups[i].size()), re.GetGroupLength(static_cast<int>(i)));
    }
}

// Worked case: in "Range: bytes=-20" the match starts at the b, group 1 matches nothing before the
// dash and group 2 takes 20. "bytes 100" fails because = is required.
TEST(RegExpMatch, ByteRangeHeader)
{
    const wchar_t* pattern = L"bytes *= *([0-9]*) *- *([0-9]*) *";
    const MatchCase cases[] = {
        {pattern, false, L"bytes=100-200", {L"bytes=100-200", L"100", L"200"}},
        {pattern, false, L"bytes = 0 - 499 ", {L"bytes = 0 - 499 ", L"0", L"499"}},
        // The second number omitted: group 2 took part, empty, and still counts.
        {pattern, false, L"bytes=500-", {L"bytes=500-", L"500", L""}},
        {pattern, false, L"Range: bytes=-20", {L"bytes=-20", L"", L"20"}},
        {pattern, false, L"bytes 100", {}},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

// Ignoring case folds literal and escaped characters but leaves bracket sets as written: c[a]t
// finds CaT but not CAT. \. stays a literal dot even when folded, so x_y is skipped and X.Y is
// found.
TEST(RegExpMatch, IgnoreCaseLeavesBracketsAsWritten)
{
    const MatchCase cases[] = {
        {L"cat", true, L"CAT", {L"CAT"}},
        {L"cat", true, L"a Cat", {L"Cat"}},
        {L"cat", true, L"cAt", {L"cAt"}},
        {L"cat", false, L"CAT", {}},
        {L"c[a]t", true, L"CaT", {L"CaT"}},
        {L"c[a]t", true, L"CAT", {}},
        {L"c[^a]t", true, L"CaT COT", {L"COT"}},
        {L"\\x\\.y", true, L"x_y X.Y", {L"X.Y"}},
        {L"[]a]b", true, L"]B", {L"]B"}},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

TEST(RegExpMatch, StyleRulesOfSubtitleFiles)
{
    // [^.]* runs to the first dot; the class name may itself hold dots (sub.jp), and [^;]* keeps
    // the trailing space before the semicolon.
    const wchar_t* pattern = L"[^.]*\\.([.a-zA-Z_]*) *{ *Name *:[ ]*([^;]*);";
    const MatchCase cases[] = {
        {pattern, true, L".KRCC { Name: Korean; lang: ko-KR; SAMIType: CC; }",
         {L".KRCC { Name: Korean;", L"KRCC", L"Korean"}},
        {pattern, true, L"    .ENCC {name:English; lang: en-US;}",
         {L"    .ENCC {name:English;", L"ENCC", L"English"}},
        {pattern, true, L".sub.jp {NAME :  Japanese Subtitles ;}",
         {L".sub.jp {NAME :  Japanese Subtitles ;", L"sub.jp", L"Japanese Subtitles "}},
        {pattern, true, L"P { margin-left: 8pt; font-size: 12pt; }", {}},
        {pattern, true, L".ENCC {", {}},
        {pattern, true, L"#Source {font-size: 12pt;}", {}},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

// Word characters include letters, digits and underscore: cat_ gives no word end after cat, and
// b_a gives no word start before _a. A word start needs a word character after it, so a lone space
// does not match.
TEST(RegExpMatch, WordStartsAndEnds)
{
    const MatchCase cases[] = {
        {L"\\<cat", false, L"concat cat", {L"cat"}},
        {L"cat\\>", false, L"cats cat", {L"cat"}},
        {L"\\<cat\\>", false, L"bobcat cats cat_ cat.", {L"cat"}},
        {L"\\<cat\\>", false, L"bobcat cats cat_", {}},
        {L"\\<_a", false, L"b_a _a", {L"_a"}},
        {L"\\<9", false, L"x9 9", {L"9"}},
        {L"(\\<[a-z]*)$", false, L"one two", {L"two", L"two"}},
        // A word end is wherever the next character is no word character, the subject's end too.
        {L"\\>", false, L"ab", {L""}},
        {L"b\\>", false, L"ab", {L"b"}},
        {L"\\<", false, L" ", {}},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

// A repeated group keeps the text of its last iteration: (a|b)*c on abac leaves group 1 as a. The
// inner group of ((a)|b)+ keeps a from an earlier pass even though the last pass took b. An
// optional group that was skipped, as in x(a)?y, is not counted.
TEST(RegExpMatch, GroupsOfTheLastIteration)
{
    const MatchCase cases[] = {
        {L"(a|b)*c", false, L"abac", {L"abac", L"a"}},
        {L"((a)|b)+", false, L"ab", {L"ab", L"b", L"a"}},
        // Group 2 never took part: the count stops before it.
        {L"(a)|(b)", false, L"b", {L"b"}},
        {L"x(a)?y", false, L"xy", {L"xy"}},
        {L"(a*)b", false, L"b", {L"b", L""}},
        {L"a\nb", false, L"a\nb", {L"a\nb"}},
        {L"\n", false, L"x\n", {L"\n"}},
    };
    for (const auto& c : cases)
        ExpectMatches(c);
}

// ---- Errors of the object ----------------------------------------------------------------------

TEST(RegExpObject, GroupNumbersOutsideTheTen)
{
    CRegExp re(L"(a)(b)");
    ASSERT_TRUE(re.Match(L"ab"));
    // Valid group numbers run from 0 to 9; any other number returns length 0 and an empty group,
    // and sets "Unknown error".
    for (int n : {-1, 10, 0x7FFFFFFF}) {
        EXPECT_EQ(0, re.GetGroupLength(n));
        EXPECT_STREQ(L"Unknown error", re.GetErrorText());
        EXPECT_TRUE(re.GetGroup(n).IsEmpty());
        EXPECT_STREQ(L"Unknown error", re.GetErrorText());
    }
    // The next operation starts clean.
    EXPECT_EQ(2, re.GetGroupCount());
    EXPECT_STREQ(L"", re.GetErrorText());
    EXPECT_EQ(L"b", re.GetGroup(2));
}

TEST(RegExpObject, WithoutAProgram)
{
    // A default-constructed object has no program: every query fails with "NULL regexp" and
    // returns -1, an empty group or 0.
    CRegExp re;
    EXPECT_FALSE(re.Match(L"a"));
    EXPECT_STREQ(L"NULL regexp", re.GetErrorText());
    EXPECT_EQ(-1, re.GetGroupCount());
    EXPECT_STREQ(L"NULL regexp", re.GetErrorText());
    EXPECT_TRUE(re.GetGroup(0).IsEmpty());
    EXPECT_STREQ(L"NULL regexp", re.GetErrorText());
    EXPECT_EQ(0, re.GetGroupLength(1));
    EXPECT_STREQ(L"NULL regexp", re.GetErrorText());
}

// No match is not an error, so the text stays empty, but the groups of the earlier match are
// dropped.
TEST(RegExpObject, FailedMatchForgetsTheGroups)
{
    CRegExp re(L"(a)b");
    ASSERT_TRUE(re.Match(L"ab"));
    EXPECT_EQ(1, re.GetGroupCount());
    EXPECT_FALSE(re.Match(L"ac"));
    EXPECT_EQ(-1, re.GetGroupCount());
    EXPECT_STREQ(L"", re.GetErrorText());
    EXPECT_TRUE(re.GetGroup(1).IsEmpty());
}

// Groups are read from the object's own copy of the subject, so reassigning the CString afterwards
// does not change them. A copy keeps the groups of the match made before it, independent of the
// source's later matches and of its deletion.
TEST(RegExpObject, GroupsStayWithTheSubjectCopy)
{
    CString subject = L"key=value";
    CRegExp re(L"(.*)=(.*)");
    ASSERT_TRUE(re.Match(subject));
    subject = L"0123456789";
    EXPECT_EQ(L"value", re.GetGroup(2));

    // A copy reads the groups of the match made before it, also after the original matches again
    // and is gone.
    CRegExp* original = new CRegExp(re);
    CRegExp copy(*original);
    ASSERT_TRUE(original->Match(L"a=b"));
    delete original;
    EXPECT_EQ(L"key", copy.GetGroup(1));
    EXPECT_EQ(L"value", copy.GetGroup(2));
}

// ---- Case folding of patterns ------------------------------------------------------------------

TEST(RegExpCaseFolding, PatternRewrite)
{
    const struct {
        const wchar_t* pattern;
        const wchar_t* folded;
    } cases[] = {
        {L"ab", L"[Aa][Bb]"},
        {L"a.1", L"[Aa].1"},
        {L"\\.", L"\\."},
        {L"\\a", L"[Aa]"},
        {L"\\<x\\>", L"\\<[Xx]\\>"},
        {L"\\\\a", L"\\\\[Aa]"},
        {L"[ab]c", L"[ab][Cc]"},
        {L"[]a]b", L"[]a][Bb]"},
        {L"[^]a]b", L"[^]a][Bb]"},
        {L"[\\]a", L"[\\][Aa]"},
        {L"[ab", L"[ab"},
        {L"x\\", L"[Xx]\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(c.folded), MakeCaseInsensitive(c.pattern)) << c.pattern;
}

// ---- Hostile input -----------------------------------------------------------------------------

struct HostileCase
{
    const wchar_t* pattern;
    std::wstring subject;
    int matchStart;  // -1 for no match
};

// Nested quantifiers like these make naive backtracking exponential in n; they must finish within
// the default budget even for n = 100. Worked case: (a|aa)*c on n a's + "bc" cannot cross the b,
// so the match is the single c at index n + 1. For (a|b|ab)*$ on n a's + "d", the empty match at
// the end, index n + 1, is left.
TEST(RegExpHostile, BacktrackingStaysPolynomial)
{
    std::vector<HostileCase> cases;
    for (int n : {30, 100}) {
        const std::wstring as(n, L'a');
        cases.push_back({L"(a+)+b", as, -1});
        cases.push_back({L"(a|aa)*c", as + L"bc", n + 1});
        cases.push_back({L"(a|a)+b", as, -1});
        cases.push_back({L"(.+)+x", as, -1});
        cases.push_back({L"(a+)*b", as + L"cb", n + 1});
        cases.push_back({L"(a|b|ab)*$", as + L"d", n + 1});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.pattern) + L" on " + std::to_wstring(c.subject.size()));
        CWideRegExp re(c.pattern);
        ASSERT_STREQ(L"", re.GetErrorText());
        EXPECT_EQ(c.matchStart >= 0, re.Match(c.subject));
        // Finished inside the default budget: no "too complex".
        EXPECT_STREQ(L"", re.GetErrorText());
        if (c.matchStart >= 0) {
            const std::wstring whole = re.GetGroup(0);
            EXPECT_EQ(c.subject.substr(c.matchStart, whole.size()), whole);
        }
    }
}

// 100 a's against (a+)+b exhaust 1000 steps, so the match ends with REGERR_TOO_COMPLEX and no
// groups. The copy carries the limit; with the default limit the same subject ends as an ordinary
// no-match with empty error text.
TEST(RegExpHostile, StepBudgetEndsTheMatch)
{
    CWideRegExp re(L"(a+)+b");
    re.SetStepLimit(1000);
    EXPECT_FALSE(re.Match(std::wstring(100, L'a')));
    EXPECT_EQ(REGERR_TOO_COMPLEX, re.GetErrorCode());
    EXPECT_STREQ(L"regexp too complex", re.GetErrorText());
    EXPECT_EQ(-1, re.GetGroupCount());

    // The limit belongs to the object and travels with copies; a larger one lets the same
    // match finish.
    CWideRegExp copy(re);
    EXPECT_EQ(1000u, copy.GetStepLimit());
    copy.SetStepLimit(CRegExpBase::DEFAULT_STEP_LIMIT);
    EXPECT_FALSE(copy.Match(std::wstring(100, L'a')));
    EXPECT_STREQ(L"", copy.GetErrorText());
    EXPECT_TRUE(copy.Match(std::wstring(100, L'a') + L"b"));
}

struct LongSubjectRun
{
    LongSubjectRun(const wchar_t* p, std::wstring s) : pattern(p), subject(std::move(s)) {}

    const wchar_t* pattern;
    std::wstring subject;
    bool matched = false;
    // Sentinel starting values show when the thread never wrote its results.
    int errorCode = -2;
    int count = -2;
    int length0 = -1;
    std::wstring group1;
};

// Thread body: matches with a step limit of 50,000,000 and writes every result back into the run
// for the main thread to check after the wait.
DWORD WINAPI RunOnSmallStack(void* context)
{
    auto* run = static_cast<LongSubjectRun*>(context);
    CWideRegExp re(run->pattern);
    re.SetStepLimit(50000000);
    run->matched = re.Match(run->subject);
    run->errorCode = re.GetErrorCode();
    run->count = re.GetGroupCount();
    run->length0 = re.GetGroupLength(0);
    run->group1 = re.GetGroup(1);
    return 0;
}

// 512 * 1024 pairs give 1,048,576 characters. The match must not use stack in proportion to the
// subject length, or the 64 KB thread would overflow; exit code 0 shows the thread returned
// normally. For (ab)*$ the x stops every iteration from reaching the end, so only the empty match
// at the end remains, with no group taking part.
TEST(RegExpHostile, LongSubjectOnA64KStack)
{
    std::wstring pairs;
    for (int i = 0; i < 512 * 1024; ++i)
        pairs += L"ab";
    LongSubjectRun runs[] = {
        // Forward through a million characters.
        {L"(ab)*", pairs},
        // Forward, then back out of every iteration: only the empty match at the end is left.
        {L"(ab)*$", pairs + L"x"},
    };
    for (auto& run : runs) {
        SCOPED_TRACE(run.pattern);
        // With this flag the 64 KB is the reserved stack size, not only the initial commit, so the
        // stack cannot grow beyond it.
        HANDLE thread = CreateThread(nullptr, 64 * 1024, RunOnSmallStack, &run,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 120000));
        DWORD exitCode = 1;
        GetExitCodeThread(thread, &exitCode);
        CloseHandle(thread);
        EXPECT_EQ(0u, exitCode);
        EXPECT_TRUE(run.matched);
        EXPECT_EQ(0, run.errorCode);
    }
    EXPECT_EQ(static_cast<int>(pairs.size()), runs[0].length0);
    EXPECT_EQ(1, runs[0].count);
    EXPECT_EQ(L"ab", runs[0].group1);
    EXPECT_EQ(0, runs[1].length0);
    EXPECT_EQ(0, runs[1].count);
}

// Each thread owns its own CRegExp, copied from one shared object.
struct ThreadRun
{
    CRegExp re;
    CString subject;
    CString expected1, expected2;
    int mismatches = 0;
};

DWORD WINAPI MatchRepeatedly(void* context)
{
    auto* run = static_cast<ThreadRun*>(context);
    // Any failed match or wrong group in 2000 runs is counted; all runs should match.
    for (int i = 0; i < 2000; ++i) {
        if (!run->re.Match(run->subject) || run->re.GetGroup(1) != run->expected1 ||
            run->re.GetGroup(2) != run->expected2)
            ++run->mismatches;
    }
    return 0;
}

// Both copies come from one const object. If the copies shared match state, each thread would
// sometimes read the other's groups, and those reads would show up as mismatches.
TEST(RegExpObject, CopiesMatchOnTwoThreads)
{
    const CRegExp shared(L"(a+)(b+)");
    ThreadRun runs[] = {
        {shared, L"xaab", L"aa", L"b"},
        {shared, L"abbbb", L"a", L"bbbb"},
    };
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(nullptr, 0, MatchRepeatedly, &runs[i], 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads, TRUE, 120000));
    for (HANDLE thread : threads)
        CloseHandle(thread);
    EXPECT_EQ(0, runs[0].mismatches);
    EXPECT_EQ(0, runs[1].mismatches);
}

} // namespace
