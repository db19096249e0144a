// The skin script lexer: UTF-16 source text to an array of tokens.
#pragma once

#include "ZXScriptErrors.h"

#include <atomic>
#include <vector>

enum ZXSTokenCode : int {
    TK_END = 1, TK_COMMENT = 3, TK_IF = 4, TK_ELSE = 5, TK_INT = 7, TK_DOUBLE = 8, TK_STRING = 9,
    TK_RETURN = 10, TK_VOID = 11, TK_FOR = 12, TK_EQ = 13, TK_NE = 14, TK_LE = 15, TK_GE = 16,
    TK_LT = 17, TK_GT = 18, TK_LPAREN = 19, TK_RPAREN = 20, TK_LBRACE = 21, TK_RBRACE = 22,
    TK_LBRACKET = 23, TK_RBRACKET = 24, TK_MINUS = 25, TK_PLUS = 26, TK_STAR = 27, TK_SLASH = 28,
    TK_PERCENT = 29, TK_ASSIGN = 30, TK_COMMA = 31, TK_SEMI = 32, TK_NOT = 33, TK_REAL = 34,
    TK_INTEGER = 35, TK_STRLIT = 36, TK_IDENT = 37,
};

struct SToken {
    int code = TK_END;
    int line = 0;
    int column = 0;
    double real = 0.0;  // a real literal's value
    int integer = 0;    // an integer literal's value
    CString text;

    SToken() { ++s_live; }
    ~SToken() { --s_live; }
    SToken(const SToken&) = delete;
    SToken& operator=(const SToken&) = delete;

    // Tokens alive in the process: every compilation must give back all it made.
    static int LiveCount() { return s_live.load(); }

private:
    static std::atomic<int> s_live;
};

typedef std::vector<SToken*> ZXSTokenArray;

class ZXScriptLexer
{
public:
    ~ZXScriptLexer() { Clear(); }

    int Tokenize(const wchar_t* source);
    void Clear();

    ZXSTokenArray& Tokens() { return m_tokens; }
    int Line() const { return m_line; }
    int Column() const { return m_column; }

private:
    void Advance(int n);
    void SkipWhitespace();
    // Fills the token; returns its code (TK_END ends the scan). Throws lexer errors.
    int NextToken(SToken& token);
    void ReadNumber(SToken& token);

    bool m_end = false;
    const wchar_t* m_cursor = nullptr;
    int m_column = 0;
    int m_line = 0;
    ZXSTokenArray m_tokens;
};
