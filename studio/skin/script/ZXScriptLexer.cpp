/*
 * Scans UTF-16 source into an array of heap-allocated tokens, tracking a zero-based line and
 * column so that errors and tree nodes can point back at the text. NextToken tries keywords first,
 * then the comparison operators, then comments, and then single characters, string literals,
 * numbers and names. Lexer errors are thrown as ZXS_ERR and caught only in Tokenize, which returns
 * the code. Comments are scanned but never stored, and the live-token counter lets a caller check
 * that Clear gave back every token.
 */
#include "ZXScriptLexer.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>

std::atomic<int> SToken::s_live{0};

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Letters of any script count, as skins name things in their own language.
bool IsLetter(wchar_t c) { return c != 0 && iswalpha(c); }
bool IsWordChar(wchar_t c) { return IsLetter(c) || IsDigit(c) || c == L'_'; }

const struct { const wchar_t* text; int code; } kKeywords[] = {
    {L"if", TK_IF}, {L"else", TK_ELSE}, {L"while", TK_IF}, {L"int", TK_INT},
    {L"double", TK_DOUBLE}, {L"string", TK_STRING}, {L"return", TK_RETURN}, {L"void", TK_VOID},
    {L"for", TK_FOR},
};
const struct { const wchar_t* text; int code; } kOperators[] = {
    {L"==", TK_EQ}, {L"!=", TK_NE}, {L"<=", TK_LE}, {L">=", TK_GE}, {L"<", TK_LT}, {L">", TK_GT},
};

int PunctuationCode(wchar_t c)
{
    switch (c) {
    case L'!': return TK_NOT;
    case L'%': return TK_PERCENT;
    case L'(': return TK_LPAREN;
    case L')': return TK_RPAREN;
    case L'*': return TK_STAR;
    case L'+': return TK_PLUS;
    case L',': return TK_COMMA;
    case L'-': return TK_MINUS;
    case L'/': return TK_SLASH;
    case L';': return TK_SEMI;
    case L'=': return TK_ASSIGN;
    case L'[': return TK_LBRACKET;
    case L']': return TK_RBRACKET;
    case L'{': return TK_LBRACE;
    case L'}': return TK_RBRACE;
    default: return 0;
    }
}

}  // namespace

// Moves up to n characters but never past the terminating zero, so a count that overruns the text
// stops at its end. A newline resets the column to 0, and m_end is set once the cursor rests on
// the zero.
void ZXScriptLexer::Advance(int n)
{
    for (int i = 0; i < n && *m_cursor; ++i) {
        if (*m_cursor == L'\n') {
            ++m_line;
            m_column = 0;
        } else {
            ++m_column;
        }
        ++m_cursor;
    }
    if (*m_cursor == 0)
        m_end = true;
}

void ZXScriptLexer::SkipWhitespace()
{
    for (;;) {
        wchar_t c = *m_cursor;
        if (c == L'\t' || c == L'\r' || c == L' ') {
            ++m_column;
        } else if (c == L'\n') {
            ++m_line;
            m_column = 0;
        } else {
            if (c == 0)
                m_end = true;
            return;
        }
        ++m_cursor;
    }
}

int ZXScriptLexer::NextToken(SToken& token)
{
    SkipWhitespace();
    token.line = m_line;
    token.column = m_column;
    if (m_end)
        return token.code = TK_END;

    // A keyword must not be followed by a word character, so "iffy" or "int2" stays a name, while
    // "if(" still splits into a keyword and a parenthesis.
    for (const auto& k : kKeywords) {
        size_t len = wcslen(k.text);
        if (wcsncmp(m_cursor, k.text, len) == 0 && !IsWordChar(m_cursor[len])) {
            Advance(static_cast<int>(len));
            return token.code = k.code;
        }
    }
    // Operators are tried before single punctuation so that "==" is not read as two assignments.
    // In the table the two-character forms come before "<" and ">" for the same reason.
    for (const auto& o : kOperators) {
        size_t len = wcslen(o.text);
        if (wcsncmp(m_cursor, o.text, len) == 0) {
            Advance(static_cast<int>(len));
            return token.code = o.code;
        }
    }
    // Comments must be checked before punctuation, because '/' on its own is a punctuation token.
    if (m_cursor[0] == L'/' && m_cursor[1] == L'*') {
        Advance(2);
        for (;;) {
            if (*m_cursor == 0)
                throw ZXS_ERR(ZXS_ERR_EOF_COMMENT);
            if (m_cursor[0] == L'*' && m_cursor[1] == L'/') {
                Advance(2);
                return token.code = TK_COMMENT;
            }
            Advance(1);
        }
    }
    // A line comment stops at its newline and leaves it to the next blank skip, which keeps the
    // line count right.
    if (m_cursor[0] == L'/' && m_cursor[1] == L'/') {
        while (*m_cursor && *m_cursor != L'\n')
            Advance(1);
        return token.code = TK_COMMENT;
    }

    wchar_t c = *m_cursor;
    Advance(1);
    if (int code = PunctuationCode(c))
        return token.code = code;
    if (c == L'"') {
        const wchar_t* start = m_cursor;
        while (*m_cursor && *m_cursor != L'"')
            Advance(1);
        // An unterminated literal silently ends the text: skins written for this behaviour
        // would break if it became an error.
        if (*m_cursor == 0)
            return token.code = TK_END;
        token.text = CString(start, static_cast<int>(m_cursor - start));
        Advance(1);
        return token.code = TK_STRLIT;
    }
    if (c == L'.' || IsDigit(c)) {
        // The number is taken greedily over word characters and dots, so "12ab" becomes one token
        // that ReadNumber rejects, rather than a number followed by a name.
        const wchar_t* start = m_cursor - 1;
        while (IsWordChar(*m_cursor) || *m_cursor == L'.')
            Advance(1);
        token.text = CString(start, static_cast<int>(m_cursor - start));
        ReadNumber(token);
        return token.code;
    }
    if (IsLetter(c) || c == L'_') {
        const wchar_t* start = m_cursor - 1;
        while (IsWordChar(*m_cursor))
            Advance(1);
        token.text = CString(start, static_cast<int>(m_cursor - start));
        return token.code = TK_IDENT;
    }
    throw ZXS_ERR(ZXS_ERR_TOKEN);
}

// Reads the text as hex after "0x", as binary after "0b" and as decimal otherwise. A dot makes the
// number a real, whose fraction digits are weighted by powers of the radix. For example, "0x1.8"
// has the whole part 1 and then 8 * 1/16 = 0.5, giving the real 1.5, while "0b101" gives the
// integer 5. A second dot throws the real-format error, and any digit outside the radix throws the
// decimal-format error.
void ZXScriptLexer::ReadNumber(SToken& token)
{
    const wchar_t* p = token.text.GetString();
    int len = token.text.GetLength();
    unsigned radix = 10;
    int i = 0;
    if (len >= 2 && p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        radix = 16;
        i = 2;
        if (len == 2)
            throw ZXS_ERR(ZXS_ERR_HEX);
    } else if (len >= 2 && p[0] == L'0' && (p[1] == L'b' || p[1] == L'B')) {
        radix = 2;
        i = 2;
        if (len == 2)
            throw ZXS_ERR(ZXS_ERR_BINARY);
    }
    // Integer literals wrap in 32 bits ('0xffffffff' is -1): unsigned arithmetic keeps that defined.
    uint32_t whole = 0;
    double real = 0.0;
    double weight = 0.0;
    bool fraction = false;
    for (; i < len; ++i) {
        wchar_t c = p[i];
        if (c == L'.') {
            if (fraction)
                throw ZXS_ERR(ZXS_ERR_REAL);
            fraction = true;
            weight = 1.0 / radix;
            continue;
        }
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (radix == 16 && c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else
            throw ZXS_ERR(ZXS_ERR_DECIMAL);
        if (digit >= radix)
            throw ZXS_ERR(ZXS_ERR_DECIMAL);
        if (!fraction) {
            whole = whole * radix + digit;
            real = real * radix + digit;
        } else {
            real += digit * weight;
            weight /= radix;
        }
    }
    if (fraction) {
        token.code = TK_REAL;
        token.real = real;
    } else {
        token.code = TK_INTEGER;
        token.integer = static_cast<int>(whole);
    }
}

int ZXScriptLexer::Tokenize(const wchar_t* source)
{
    static const wchar_t kEmpty[] = L"";
    m_cursor = source ? source : kEmpty;
    m_line = 0;
    m_column = 0;
    m_end = false;
    try {
        for (;;) {
            auto token = std::make_unique<SToken>();
            int code = NextToken(*token);
            if (code == TK_END)
                return 0;
            // Comment tokens are not kept; the unique pointer frees them at the end of the pass.
            if (code != TK_COMMENT) {
                // Released once the array holds it: a failed growth must not lose the token.
                m_tokens.push_back(token.get());
                token.release();
            }
        }
    } catch (ZXS_ERR err) {
        // Tokens made before the error stay in the array until Clear, and Line and Column then
        // give the place where scanning stopped.
        return err;
    }
}

void ZXScriptLexer::Clear()
{
    for (SToken* t : m_tokens)
        delete t;
    m_tokens.clear();
}
