#include "ScriptTestUtil.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
    int code = 0;
    std::wstring tree;
    int line = -1, column = -1;
};

Parsed ParseText(const wchar_t* text, long long maxSteps = ZXScriptParser::kDefaultMaxSteps)
{
    int nodes = SStmt::LiveCount();
    int tokens = SToken::LiveCount();
    Parsed p;
    {
        ZXScriptLexer lexer;
        ZXScriptParser parser;
        EXPECT_EQ(0, lexer.Tokenize(text));
        parser.SetTokens(&lexer.Tokens());
        parser.SetLimits(ZXScriptParser::kDefaultMaxNesting, maxSteps);
        p.code = parser.Parse();
        p.tree = zxstest::DumpChain(parser.Root());
        p.line = parser.ErrorLine();
        p.column = parser.ErrorColumn();
        parser.ClearRoot();
        lexer.Clear();
    }
    // Nothing built on a failed path may outlive the parse.
    EXPECT_EQ(nodes, SStmt::LiveCount());
    EXPECT_EQ(tokens, SToken::LiveCount());
    return p;
}

// Which texts the language takes is fixed: skins in the field were written against it.
TEST(ZXScriptParser, AcceptanceTable)
{
    const struct { const wchar_t* text; int code; } cases[] = {
        {L"(a + b) * c;", 0},
        {L"f(a + b) + 1;", 0},
        {L"-a + b;", 0},
        {L"x = -1;", 0},
        {L"x = a * -b;", 0},
        {L"f(g(a, b), c);", 0},
        {L"if ((a + b) > 2) f();", 0},
        {L"int a; a = 1;", 0},
        {L"while (x) f();", 0},
        {L"int f(void) { return 1; }", 0},
        {L"int f() { return 1; }", 0},
        {L"void f(int a, string b) { int c; c = a; }", 0},
        {L"void f() { x = 1; }; g();", 0},
        {L"if (a) { f(); } else { g(); } h();", 0},
        {L"a[1] = b[c + 1];", 0},
        {L"{ int a; a = 1; { int b; } }", 0},
        {L"", 0},
        {L"a - (b - c);", ZXS_ERR_EOF},
        {L"a * (b * c);", ZXS_ERR_EOF},
        {L"a + -b;", ZXS_ERR_EOF},
        {L"a - (-b);", ZXS_ERR_EOF},
        {L"f(a, g(b, c));", ZXS_ERR_EOF},
        {L"a < b < c;", ZXS_ERR_EOF},
        {L"int a = 1;", ZXS_ERR_EOF},
        {L"{ int a; a = 1; int b; }", ZXS_ERR_EOF},
        {L"for (x) f();", ZXS_ERR_EOF},
        {L"x = for;", ZXS_ERR_EOF},
        {L"int a[3];", ZXS_ERR_EOF},
        {L"f()", ZXS_ERR_EOF},
        {L"void f(int a,) { }", ZXS_ERR_EOF},
        {L"if (a +) f();", ZXS_ERR_SYNTAX},
        {L"if () f();", ZXS_ERR_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        EXPECT_EQ(c.code, ParseText(c.text).code);
    }
}

TEST(ZXScriptParser, TreeShapes)
{
    const struct { const wchar_t* text; const wchar_t* tree; } cases[] = {
        {L"x = a - b - c;", L"(= x (- (- a b) c))"},
        {L"x = y = 1;", L"(= x (= y i:1))"},
        {L"x = a + b * c;", L"(= x (+ a (* b c)))"},
        {L"a == -b;", L"(== a (neg b))"},
        {L"!!a;", L"(! (! a))"},
        // A trailing else binds the outermost if of an unbraced chain.
        {L"if (a) if (b) f(); else g();", L"(if a (if b (call f) _) (call g))"},
        {L"f(); ; g();", L"(call f) (call g)"},
        {L"void f() { x = 1; }; g();", L"(func 4 f [] { | (= x i:1)}) (call g)"},
        {L"int f(double d, string s) { int n; return n; }",
         L"(func 3 f [(decl 1 d) (decl 2 s)] {(decl 3 n) | (return n)})"},
        {L"f(1.5, \"s\", g());", L"(call f d:1.5 s:s (call g))"},
        {L"return;", L"(return _)"},
        {L"a[i + 1] = 2;", L"(= a[(+ i i:1)] i:2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        Parsed p = ParseText(c.text);
        EXPECT_EQ(0, p.code);
        EXPECT_EQ(std::wstring(c.tree), p.tree);
    }
}

TEST(ZXScriptParser, ErrorPositions)
{
    const struct { const wchar_t* text; int code; int line, column; } cases[] = {
        {L"x = 1;\n  y = 1 +;", ZXS_ERR_EOF, 1, 9},  // the last token
        {L"f();\n  if (a +) f();", ZXS_ERR_SYNTAX, 1, 2},  // the "if"
        // An if probed as a candidate statement inside a block ends the whole parse.
        {L"void f() {\n g(); if (a b) h(); }", ZXS_ERR_SYNTAX, 1, 6},
        {L"x = ((((((((((1))))))))));", 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        Parsed p = ParseText(c.text);
        EXPECT_EQ(c.code, p.code);
        EXPECT_EQ(c.line, p.line);
        EXPECT_EQ(c.column, p.column);
    }
}

std::wstring Repeat(const wchar_t* head, const wchar_t* part, int times, const wchar_t* tail)
{
    std::wstring text = head;
    for (int i = 0; i < times; ++i)
        text += part;
    return text + tail;
}

// A block's statements are found by trying every start from the left, so a long block costs
// more than its length. An ordinary long set-up function must still parse within the budget.
TEST(ZXScriptParser, ALongBlockOfOrdinaryStatementsParses)
{
    const std::wstring text = Repeat(L"int a;\nint b;\nvoid main()\n{\n  int c;\n",
                                     L"  a = a + 1;\n  SetText(\"c\", \"x\");\n"
                                     L"  if (a > 3) { b = b + 1; } else b = 0;\n  f(a, b);\n",
                                     250, L"}\nmain();\n");
    Parsed p = ParseText(text.c_str());
    EXPECT_EQ(0, p.code);
}

// Texts made so that each candidate start walks the rest of the range (an if whose else or
// branch is searched for to the end, an expression with nothing to split it) end at the step
// budget, with the tokens looked at counted, instead of running on for minutes. The budget's own
// error: an expression of 20,000 names enters only some 160,000 rules, and a parser that did not
// count the tokens its searches walk would answer "unexpected eof" after walking them all.
TEST(ZXScriptParser, TextsThatWalkTheRestOfTheRangeEndAtTheBudget)
{
    const long long budget = 200000;
    const struct { const char* name; std::wstring text; } cases[] = {
        {"unclosed functions", Repeat(L"", L"int f(int n) { if (n) return f(n", 60000, L"}")},
        {"ifs between statements",
         Repeat(L"void main() { a = \"x\";", L" if (a == \"\") { b = 2; } c;", 20000, L" }")},
        {"an expression of names", Repeat(L"void main() { ", L"a ", 20000, L"; }")},
        {"else searched to the end", Repeat(L"void main() { ", L"if (a) b; ", 20000, L"else c; }")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = ParseText(c.text.c_str(), budget);
        EXPECT_EQ(ZXS_ERR_TOO_LONG, p.code);
    }
}

}  // namespace
