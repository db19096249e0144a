#include "ScriptTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Tokens as "code" or "code=value", with "@line:col" where the case asks for positions.
std::wstring Tokens(ZXScriptLexer& lexer, bool positions)
{
    std::wstring out;
    for (SToken* t : lexer.Tokens()) {
        if (!out.empty())
            out += L" ";
        out += std::to_wstring(t->code);
        if (t->code == TK_INTEGER)
            out += L"=" + std::to_wstring(t->integer);
        else if (t->code == TK_REAL)
            out += L"=" + zxstest::Describe(ZXSVal::Double(t->real)).substr(2);
        else if (t->code == TK_IDENT || t->code == TK_STRLIT)
            out += std::wstring(L"=") + t->text.GetString();
        if (positions)
            out += L"@" + std::to_wstring(t->line) + L":" + std::to_wstring(t->column);
    }
    return out;
}

struct LexCase {
    const wchar_t* text;
    int error;
    const wchar_t* tokens;  // the tokens scanned (before the error, if any)
    bool positions;
    int line, column;       // the lexer's position at the end (where errors are reported)
};

TEST(ZXScriptLexer, TokensNumbersKeywordsAndErrors)
{
    const LexCase cases[] = {
        // Positions: tab and CR count one column each; a line feed starts line 1 at column 0.
        {L"a\t=\r1;\nb", 0, L"37=a@0:0 30@0:2 35=1@0:4 32@0:5 37=b@1:0", true, 1, 1},
        {L"  if(x)", 0, L"4@0:2 19@0:4 37=x@0:5 20@0:6", true, 0, 7},
        // Numbers and their radixes.
        {L"0xffffffff", 0, L"35=-1", false, 0, 10},
        {L"0X1f 0b101 0B1", 0, L"35=31 35=5 35=1", false, 0, 14},
        {L"0x1.8 .5 5. 0b1.1", 0, L"34=1.5 34=0.5 34=5 34=1.5", false, 0, 17},
        {L"4294967297", 0, L"35=1", false, 0, 10},
        {L"x 0x1F", ZXS_ERR_DECIMAL, L"37=x", false, 0, 6},
        {L"1e5", ZXS_ERR_DECIMAL, L"", false, 0, 3},
        {L"0b102", ZXS_ERR_DECIMAL, L"", false, 0, 5},
        {L"12ab", ZXS_ERR_DECIMAL, L"", false, 0, 4},
        {L"1..2", ZXS_ERR_REAL, L"", false, 0, 4},
        {L"0x", ZXS_ERR_HEX, L"", false, 0, 2},
        {L"0b;", ZXS_ERR_BINARY, L"", false, 0, 2},
        // Keywords only as whole words, case-sensitive; "while" is "if"; letters of any script.
        {L"iffy If WHILE while int2 for _x \uD55C\uAE00", 0,
         L"37=iffy 37=If 37=WHILE 4 37=int2 12 37=_x 37=\uD55C\uAE00", false, 0, 34},
        {L"else int double string return void", 0, L"5 7 8 9 10 11", false, 0, 34},
        {L"== != <= >= < > <<= =!", 0, L"13 14 15 16 17 18 17 15 30 33", false, 0, 22},
        {L"!%()*+,-/;=[]{}", 0, L"33 29 19 20 27 26 31 25 28 32 30 23 24 21 22", false, 0, 15},
        // Comments leave no token; an open block comment is an error at the end of the text.
        {L"a /* x\n y */ b // c\nd", 0, L"37=a 37=b 37=d", false, 2, 1},
        {L"a = 1; // note", 0, L"37=a 30 35=1 32", false, 0, 14},
        {L"a = 1 /* note", ZXS_ERR_EOF_COMMENT, L"37=a 30 35=1", false, 0, 13},
        {L"a @ b", ZXS_ERR_TOKEN, L"37=a", false, 0, 3},
        // Strings: no escapes, line feeds kept; an open one silently ends the text.
        {L"s = \"a\\n\nb\";", 0, L"37=s 30 36=a\\n\nb 32", false, 1, 3},
        {L"s = \"open; t = 1;", 0, L"37=s 30", false, 0, 17},
        {L"", 0, L"", false, 0, 0},
    };
    for (const LexCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        ZXScriptLexer lexer;
        int before = SToken::LiveCount();
        EXPECT_EQ(c.error, lexer.Tokenize(c.text));
        EXPECT_EQ(std::wstring(c.tokens), Tokens(lexer, c.positions));
        EXPECT_EQ(c.line, lexer.Line());
        EXPECT_EQ(c.column, lexer.Column());
        lexer.Clear();
        EXPECT_EQ(before, SToken::LiveCount());
    }
}

}  // namespace
