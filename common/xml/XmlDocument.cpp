/*
 * Parses XML-like text into a tree of nodes, for wide or narrow characters. Bytes from a file or
 * buffer are decoded into m_text first: UTF-16LE when they start with its mark, UTF-8 when they
 * carry its mark or declaration, otherwise the set or declared code page. A cursor then walks
 * m_text and keeps a line and a column. NextToken skips white space, comments and "<!"
 * declarations and hands the parser single tokens from LexToken; Save and Restore marks let the
 * parser read ahead and put tokens back. ParseDocument reads an optional prolog instruction and
 * then one root element, and ParseElement builds its descendants with a heap stack of open
 * elements. A failure sets an error code, sometimes with a name as detail, and leaves the position
 * where reading stopped.
 */
#include "XmlDocument.h"

#include <string.h>
#include <new>
#include <vector>

namespace {

// Indexed by error code. XmlErrorText formats any code outside the table as "Code:n".
const wchar_t* const ERROR_TEXTS[] = {
    L"오류 없음",
    L"태그 시작(<)이 없음",
    L"잘못된 토큰",
    L"태그의 시작과 끝이 일치하지 않음",
    L"태그의 종료('>')가 제대로 안됨",
    L"잘못된 태그 이름(Processing Instruction)",
    L"Processing Instruction 내 잘못된 토큰",
    L"Processing Instruction 태그의 끝이 > 로 끝나지 않음",
    L"잘못된 태그 이름",
    L"태그내 잘못된 속성",
    L"태그내 잘못된 속성값",
    L"중복된 속성값",
    L"태그가 제대로 종료 안됨",
    L"잘못된 끝",
    L"주석문의 종료가 잘못됨",
    L"--> 형태로 주석문이 끝나지 않음",
    L"주석의 끝이 닫히지 않음",
};

// The code page an xml declaration selects when its encoding is EUC-KR.
const UINT EUC_KR_CODE_PAGE = 949;

// Documents are converted with int-sized system calls.
const size_t MAX_DOCUMENT_BYTES = 0x7FFFFFF0;

template <class TChar>
bool IsWhite(TChar ch)
{
    return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
}

template <class TChar>
bool StartsWith(const TChar* p, const char* ascii)
{
    // Stops at the first mismatch, so it never reads past a terminator in p that differs from the
    // literal. Callers whose text is a slice check the length first.
    for (; *ascii; ++p, ++ascii) {
        if (*p != static_cast<TChar>(*ascii))
            return false;
    }
    return true;
}

template <class TChar>
void AppendUnescaped(std::basic_string<TChar>& out, const TChar* p, size_t length)
{
    struct Entity {
        const char* name;
        size_t length;
        char ch;
    };
    // Each "&&" becomes a single "&". An unknown entity such as "&nbsp;" keeps its "&", and the
    // rest is copied as plain text. E.g. "a&lt;b&&c" gives "a<b&c".
    static const Entity entities[] = {
        {"&&", 2, '&'},       {"&amp;", 5, '&'},   {"&gt;", 4, '>'},
        {"&lt;", 4, '<'},     {"&quot;", 6, '"'},  {"&apos;", 6, '\''},
    };
    const TChar* const end = p + length;
    while (p < end) {
        const TChar* amp = p;
        while (amp < end && *amp != '&')
            ++amp;
        out.append(p, static_cast<size_t>(amp - p));
        if (amp == end)
            break;
        p = amp;
        bool replaced = false;
        for (const Entity& entity : entities) {
            // The length check keeps the comparison inside the run, which is a slice of m_text and
            // need not end with a terminator.
            if (static_cast<size_t>(end - p) >= entity.length && StartsWith(p, entity.name)) {
                out.push_back(static_cast<TChar>(entity.ch));
                p += entity.length;
                replaced = true;
                break;
            }
        }
        // A lone "&" or an unknown entity: only the "&" is copied here, and the scan goes on after
        // it.
        if (!replaced) {
            out.push_back(*p);
            ++p;
        }
    }
}

template <class TChar>
CStringT<TChar> Unescape(const TChar* pszText)
{
    // A null text unescapes to an empty string.
    if (!pszText)
        return CStringT<TChar>();
    std::basic_string<TChar> out;
    AppendUnescaped(out, pszText, std::char_traits<TChar>::length(pszText));
    return CStringT<TChar>(out.c_str(), static_cast<int>(out.size()));
}

// A first line "<?xml ... "utf-8" ...": the search stops at the first line end or '?' after "<?".
bool DeclaresUtf8(const unsigned char* p, size_t length)
{
    // Only the double-quoted form counts, in any case. E.g. in <?xml version="1.0"
    // encoding="UTF-8"?> the stop is the closing '?', and "\"UTF-8\"" matches before it.
    if (length < 2 || p[0] != '<' || p[1] != '?')
        return false;
    static const char quoted[] = "\"utf-8\"";
    const size_t quotedLength = sizeof(quoted) - 1;
    size_t stop = 2;
    while (stop < length && p[stop] != '\n' && p[stop] != '\r' && p[stop] != '?' && p[stop] != 0)
        ++stop;
    // i + quotedLength <= stop keeps every comparison before the stop, so a value cut by a line
    // end is not matched.
    for (size_t i = 2; i + quotedLength <= stop; ++i) {
        if (_strnicmp(reinterpret_cast<const char*>(p + i), quoted, quotedLength) == 0)
            return true;
    }
    return false;
}

template <class TChar>
const TChar* TokenSymbol(int token)
{
    // The text of the symbol tokens that ParseTextRun joins into a run. LT, GT and NAME give an
    // empty text.
    if constexpr (std::is_same_v<TChar, wchar_t>) {
        switch (token) {
        case XML_TOKEN_SLASH: return L"/";
        case XML_TOKEN_EQUAL: return L"=";
        case XML_TOKEN_QUESTION: return L"?";
        case XML_TOKEN_DASHES: return L"--";
        default: return L"";
        }
    } else {
        switch (token) {
        case XML_TOKEN_SLASH: return "/";
        case XML_TOKEN_EQUAL: return "=";
        case XML_TOKEN_QUESTION: return "?";
        case XML_TOKEN_DASHES: return "--";
        default: return "";
        }
    }
}

// Exact or ASCII case-insensitive comparison with an ASCII literal.
template <class TChar>
bool EqualsAscii(const CStringT<TChar>& text, const char* ascii, bool ignoreCase)
{
    const int length = static_cast<int>(strlen(ascii));
    if (text.GetLength() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        TChar a = text[i];
        char b = ascii[i];
        // Only A-Z are folded. Any other character, non-ASCII included, must match exactly.
        if (ignoreCase) {
            if (a >= 'A' && a <= 'Z')
                a = static_cast<TChar>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != static_cast<TChar>(b))
            return false;
    }
    return true;
}

template <class TChar>
CStringT<TChar> ToString(const std::basic_string<TChar>& text)
{
    return CStringT<TChar>(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

CStringW XmlErrorText(int nCode)
{
    const unsigned count = sizeof(ERROR_TEXTS) / sizeof(ERROR_TEXTS[0]);
    // The unsigned cast also sends negative codes to the "Code:%d" branch.
    if (static_cast<unsigned>(nCode) < count)
        return CStringW(ERROR_TEXTS[nCode]);
    CStringW text;
    text.Format(L"Code:%d", nCode);
    return text;
}

CStringA XmlErrorTextA(int nCode)
{
    const CStringW text = XmlErrorText(nCode);
    // The narrow text is the wide table converted to the ANSI code page.
    return WideToCodePage(text.GetString(), text.GetLength(), CP_ACP);
}

CStringW XmlUnescape(const wchar_t* pszText)
{
    return Unescape(pszText);
}

CStringA XmlUnescape(const char* pszText)
{
    return Unescape(pszText);
}

// ---------------------------------------------------------------------------------------------
// Document

template <class TChar>
TXmlDocument<TChar>::TXmlDocument()
    : m_pProlog(nullptr),
      m_pRoot(nullptr),
      m_nCodePage(0),
      m_nDocCodePage(0),
      m_bUtf8Attributes(FALSE),
      m_pCursor(nullptr),
      m_nLine(0),
      m_nColumn(0),
      m_bEnd(false),
      m_nErrorCode(XML_ERROR_NONE)
{
    // The cursor points at the empty string's terminator, so it is valid before any parse.
    m_pCursor = m_text.c_str();
}

template <class TChar>
TXmlDocument<TChar>::~TXmlDocument()
{
    delete m_pProlog;
    delete m_pRoot;
}

template <class TChar>
void TXmlDocument<TChar>::Clear()
{
    m_text.clear();
    // Releases the previous document's buffer instead of keeping its capacity.
    m_text.shrink_to_fit();
    delete m_pProlog;
    m_pProlog = nullptr;
    delete m_pRoot;
    m_pRoot = nullptr;
    // The cursor is reset after the clear, because the old pointer may point into released
    // storage.
    m_pCursor = m_text.c_str();
    m_nLine = 0;
    m_nColumn = 0;
    m_bEnd = false;
    m_nErrorCode = XML_ERROR_NONE;
}

template <class TChar>
BOOL TXmlDocument<TChar>::LoadFile(LPCWSTR pszPath) requires kWide
{
    Clear();
    // A null path is opened as an empty name and fails. FILE_SHARE_WRITE lets another process keep
    // the file open for writing while it is read.
    HANDLE hFile = CreateFileW(pszPath ? pszPath : L"", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    LARGE_INTEGER size;
    // A size above MAX_DOCUMENT_BYTES is refused before any allocation, so the later int and DWORD
    // conversions cannot overflow.
    if (!GetFileSizeEx(hFile, &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > MAX_DOCUMENT_BYTES) {
        CloseHandle(hFile);
        return FALSE;
    }
    BOOL ok = FALSE;
    try {
        std::vector<unsigned char> bytes(static_cast<size_t>(size.QuadPart) + 2, 0);
        size_t total = 0;
        bool readFailed = false;
        // Reading repeats until the size taken at the start is reached. A file that grew in the
        // meantime is cut at that size.
        while (total < static_cast<size_t>(size.QuadPart)) {
            DWORD read = 0;
            // Each request asks for the rest of the file, which fits a DWORD because of the size
            // limit.
            const DWORD want = static_cast<DWORD>(static_cast<size_t>(size.QuadPart) - total);
            if (!ReadFile(hFile, bytes.data() + total, want, &read, NULL)) {
                readFailed = true;
                break;
            }
            if (read == 0)
                break;  // the file shrank while we read it
            total += read;
        }
        CloseHandle(hFile);
        hFile = INVALID_HANDLE_VALUE;
        // A read error fails without parsing. A short read parses what was read.
        if (!readFailed)
            ok = ParseBuffer(bytes.data(), total);
    } catch (const std::bad_alloc&) {
        // A document too big for memory fails like one that cannot be read.
        if (hFile != INVALID_HANDLE_VALUE)
            CloseHandle(hFile);
        Clear();
        ok = FALSE;
    }
    return ok;
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseBytes(const void* pBytes, size_t nLength) requires kWide
{
    Clear();
    // A null buffer fails after the document has been cleared, and no error code is set.
    if (!pBytes)
        return FALSE;
    try {
        return ParseBuffer(static_cast<const unsigned char*>(pBytes), nLength);
    } catch (const std::bad_alloc&) {
        Clear();
        return FALSE;
    }
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseString(PCTEXT pszText)
{
    Clear();
    try {
        // A null text is parsed as an empty one.
        m_text = pszText ? pszText : Text();
        return ParseLoaded();
    } catch (const std::bad_alloc&) {
        Clear();
        return FALSE;
    }
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseBuffer(const unsigned char* pBytes, size_t nLength) requires kWide
{
    // Fewer than two bytes are refused before decoding, with no error code set. For example, a
    // one-byte file fails here.
    if (nLength < 2 || nLength > MAX_DOCUMENT_BYTES)
        return FALSE;
    if (pBytes[0] == 0xFF && pBytes[1] == 0xFE) {
        // UTF-16LE whatever the prolog says; an odd last byte gets a zero high byte.
        const size_t bytes = nLength - 2;
        // Rounds up: 5 payload bytes become 3 units, and the last unit takes a zero high byte from
        // the zero fill.
        m_text.assign((bytes + 1) / sizeof(wchar_t), 0);
        memcpy(m_text.data(), pBytes + 2, bytes);
        return ParseLoaded();
    }
    size_t offset = 0;
    bool utf8Mark = false;
    if (nLength >= 3 && pBytes[0] == 0xEF && pBytes[1] == 0xBB && pBytes[2] == 0xBF) {
        offset = 3;
        utf8Mark = true;
    }
    UINT codePage;
    // Precedence is a UTF-8 declaration or mark, then the caller's code page, then m_nDocCodePage.
    // Clear does not reset m_nDocCodePage, so it may come from an earlier document's declaration.
    // When neither is set it is 0, the ANSI code page.
    if (DeclaresUtf8(pBytes + offset, nLength - offset) || utf8Mark)
        codePage = CP_UTF8;
    else if (m_nCodePage != 0)
        codePage = m_nCodePage;
    else
        codePage = m_nDocCodePage;
    const char* source = reinterpret_cast<const char*>(pBytes + offset);
    const int sourceLength = static_cast<int>(nLength - offset);
    // A conversion that yields no characters leaves m_text empty, as Clear left it.
    if (sourceLength > 0) {
        const int chars = MultiByteToWideChar(codePage, 0, source, sourceLength, NULL, 0);
        if (chars > 0) {
            m_text.assign(static_cast<size_t>(chars), 0);
            MultiByteToWideChar(codePage, 0, source, sourceLength, m_text.data(), chars);
        }
    }
    return ParseLoaded();
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseLoaded()
{
    m_pCursor = m_text.c_str();
    m_nLine = 0;
    m_nColumn = 0;
    // The end flag must agree with the cursor before the first token. An empty text starts at the
    // end.
    m_bEnd = AtEnd();
    return ParseDocument();
}

template <class TChar>
typename TXmlDocument<TChar>::String TXmlDocument<TChar>::GetErrorText() const
{
    String text;
    if constexpr (kWide)
        text = XmlErrorText(m_nErrorCode);
    else
        text = XmlErrorTextA(m_nErrorCode);
    // The detail follows a space. It is empty unless the error named an attribute or a pair of
    // tags.
    text += static_cast<TChar>(' ');
    text += m_strErrorDetail;
    return text;
}

template <class TChar>
BOOL TXmlDocument<TChar>::GetErrorPosition(int& nLine, int& nColumn) const
{
    nLine = m_nLine;
    nColumn = m_nColumn;
    // Always TRUE. Line and column are counted from 0 by Advance, and give where the cursor stood
    // when reading stopped.
    return TRUE;
}

template <class TChar>
void TXmlDocument<TChar>::SetError(int nCode)
{
    m_nErrorCode = nCode;
    // The detail is cleared so that an older one never sticks to a new code. Callers that have a
    // detail set it after this call.
    m_strErrorDetail.Empty();
}

template <class TChar>
BOOL TXmlDocument<TChar>::Fail(int nCode)
{
    SetError(nCode);
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Cursor and lexer

template <class TChar>
void TXmlDocument<TChar>::Advance()
{
    const TChar ch = *m_pCursor;
    // On the terminator the cursor does not move and only the end flag is set, so a loop on
    // Advance stops.
    if (ch == 0) {
        m_bEnd = true;
        return;
    }
    ++m_pCursor;
    // '\r' moves the cursor without counting a column, so CRLF and LF both start column 0 of the
    // next line.
    if (ch == '\n') {
        ++m_nLine;
        m_nColumn = 0;
    } else if (ch != '\r') {
        ++m_nColumn;
    }
    // The flag is also set on arrival at the terminator, so AtEnd callers see the end without
    // another step.
    if (*m_pCursor == 0)
        m_bEnd = true;
}

template <class TChar>
void TXmlDocument<TChar>::SkipWhite()
{
    while (IsWhite(*m_pCursor))
        Advance();
    // The flag is refreshed from the cursor after the skip, whether or not any white space was
    // passed.
    m_bEnd = AtEnd();
}

template <class TChar>
void TXmlDocument<TChar>::Restore(const Mark& mark)
{
    m_pCursor = mark.pCursor;
    m_nLine = mark.nLine;
    m_nColumn = mark.nColumn;
    // The end flag follows the cursor: a token read ahead up to the end and put back must not
    // leave the text looking finished.
    m_bEnd = AtEnd();
}

// One token that is not a comment or declaration; the cursor stands on its first character.
template <class TChar>
int TXmlDocument<TChar>::LexToken(Text& text, bool bSlashInName)
{
    const TChar ch = *m_pCursor;
    switch (ch) {
    case '<': Advance(); return XML_TOKEN_LT;
    case '>': Advance(); return XML_TOKEN_GT;
    case '=': Advance(); return XML_TOKEN_EQUAL;
    case '/': Advance(); return XML_TOKEN_SLASH;
    case '?': Advance(); return XML_TOKEN_QUESTION;
    default: break;
    }
    // Two dashes form one token. A single '-' falls through and becomes part of a name.
    if (ch == '-' && m_pCursor[1] == '-') {
        Advance();
        Advance();
        return XML_TOKEN_DASHES;
    }
    if (ch == '"') {
        // Everything up to the next double quote; one left open ends with the text.
        Advance();
        const TChar* start = m_pCursor;
        while (!AtEnd() && *m_pCursor != '"')
            Advance();
        // Entities are replaced inside the quotes too, and the quotes are not kept. E.g. "a&amp;b"
        // gives a&b.
        AppendUnescaped(text, start, static_cast<size_t>(m_pCursor - start));
        if (!AtEnd())
            Advance();
        return XML_TOKEN_NAME;
    }
    const TChar* start = m_pCursor;
    for (;;) {
        const TChar c = *m_pCursor;
        // A name stops at markup, white space or '=', and at '/' unless bSlashInName is set.
        // ParseElement passes true for the first content token, so a word like a/b stays one name.
        // ParseTextRun's later reads pass false.
        if (c == 0 || c == '<' || c == '>' || c == '=' || IsWhite(c) || (c == '/' && !bSlashInName))
            break;
        Advance();
    }
    AppendUnescaped(text, start, static_cast<size_t>(m_pCursor - start));
    return XML_TOKEN_NAME;
}

template <class TChar>
BOOL TXmlDocument<TChar>::NextToken(int& nToken, Text& text, bool bPeek, bool bSlashInName)
{
    // Comments and declarations are skipped in a loop rather than by reading the following
    // token recursively, so that a long run of them cannot exhaust the stack. 'open' counts the
    // comments whose "--" was seen and whose ">" is still awaited; an error while one is open
    // is reported as error 14 by that comment (as 15 when the innermost sees a wrong token).
    int open = 0;
    bool first = true;
    // start marks the first non-white position, before any comment. A peek therefore puts the
    // comments back too, and the next read skips them again.
    Mark start = Save();
    for (;;) {
        SkipWhite();
        if (AtEnd())
            return Fail(open ? XML_ERROR_COMMENT_END : XML_ERROR_UNEXPECTED_END);
        if (first) {
            start = Save();
            first = false;
        }
        text.clear();
        // "<!--" opens a comment: the scan stops at the next "--", and the next token must be ">".
        // Any other "<!" runs to the next '>' as a declaration. E.g. "<!-- x -->" counts open up
        // to 1 at the "--", and the ">" brings it back to 0.
        if (m_pCursor[0] == '<' && m_pCursor[1] == '!') {
            if (m_pCursor[2] == '-' && m_pCursor[3] == '-') {
                for (int i = 0; i < 4; ++i)
                    Advance();
                while (!AtEnd() && !(m_pCursor[0] == '-' && m_pCursor[1] == '-'))
                    Advance();
                if (AtEnd())
                    return Fail(open ? XML_ERROR_COMMENT_END : XML_ERROR_COMMENT_UNTERMINATED);
                Advance();
                Advance();
                // A "--" found inside a comment's text also ends the scan. In "<!-- a -- b -->",
                // the word b then arrives while open is 1, and the comment fails.
                ++open;
                continue;
            }
            Advance();
            Advance();
            while (!AtEnd() && *m_pCursor != '>')
                Advance();
            if (AtEnd())
                return Fail(open ? XML_ERROR_COMMENT_END : XML_ERROR_COMMENT_UNTERMINATED);
            Advance();
            continue;
        }
        const int token = LexToken(text, bSlashInName);
        if (open) {
            if (token == XML_TOKEN_GT) {
                --open;
                continue;
            }
            // open exceeds 1 only when a new comment starts before the earlier one's ">". E.g.
            // "<!-- a --<!-- b -- x" fails with the comment-end code.
            return Fail(open > 1 ? XML_ERROR_COMMENT_END : XML_ERROR_COMMENT_NOT_CLOSED_BY_GT);
        }
        nToken = token;
        // A peek returns the token but puts the cursor back before it, and before any comments
        // skipped on the way.
        if (bPeek)
            Restore(start);
        return TRUE;
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

template <class TChar>
typename TXmlDocument<TChar>::String TXmlDocument<TChar>::StoredValue(const Text& value) const
{
    // Applies only to the narrow document with m_bUtf8Attributes set. A value holding any byte of
    // 0x80 or above is read as UTF-8 and converted to m_nDocCodePage. An all-ASCII value is kept
    // as it is.
    if constexpr (!kWide) {
        if (m_bUtf8Attributes) {
            for (const char ch : value) {
                if (static_cast<unsigned char>(ch) >= 0x80) {
                    const CStringW wide =
                        CodePageToWide(value.c_str(), static_cast<int>(value.size()), CP_UTF8);
                    return WideToCodePage(wide.GetString(), wide.GetLength(), m_nDocCodePage);
                }
            }
        }
    }
    return ToString(value);
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseDocument()
{
    int token = 0;
    Text text;
    // Marks the very start, so that ParseElement reads the first '<' again when no prolog follows.
    const Mark start = Save();
    if (!NextToken(token, text, false, false))
        return FALSE;
    if (token != XML_TOKEN_LT)
        return Fail(XML_ERROR_NO_TAG_START);
    // Reads the token after '<' to look for '?'. A failed read here is treated like a missing
    // prolog and restored.
    if (NextToken(token, text, false, false) && token == XML_TOKEN_QUESTION) {
        // An error in the prolog does not stop the parse.
        m_pProlog = new Node(XmlNodeElement);
        // The prolog's result is not checked. Its attributes, and any EUC-KR encoding, take effect
        // even when it ends badly.
        ParseInstruction(m_pProlog, false);
    } else {
        Restore(start);
    }
    m_pRoot = new Node(XmlNodeElement);
    return ParseElement(m_pRoot);
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseStartTag(Node* pNode, bool& bEmpty, bool bSetPosition)
{
    SkipWhite();
    bEmpty = false;
    int token = 0;
    Text text;
    if (!NextToken(token, text, false, false))
        return FALSE;
    if (token != XML_TOKEN_NAME)
        return Fail(XML_ERROR_BAD_TAG_NAME);
    pNode->m_strName = ToString(text);
    // The position is where the cursor stands after the name. The root is parsed with false and
    // gets no position here.
    if (bSetPosition) {
        pNode->m_nLine = m_nLine;
        pNode->m_nColumn = m_nColumn;
    }
    Text value;
    for (;;) {
        if (!NextToken(token, text, false, false))
            return FALSE;
        if (token == XML_TOKEN_GT)
            return TRUE;
        if (token == XML_TOKEN_SLASH) {
            if (!NextToken(token, text, false, false))
                return FALSE;
            if (token != XML_TOKEN_GT)
                return Fail(XML_ERROR_EMPTY_TAG_NOT_CLOSED);
            bEmpty = true;
            return TRUE;
        }
        // Tokens that are not names are skipped until the next name, '>' or "/".
        if (token != XML_TOKEN_NAME)
            continue;  // a stray "<", "=", "?" or "--" is passed over
        const String name = ToString(text);
        const Mark afterName = Save();
        if (!NextToken(token, value, false, false))
            return FALSE;
        // Restoring to just after the name makes the error position point at the attribute, not at
        // the token that followed.
        if (token != XML_TOKEN_EQUAL) {
            Restore(afterName);
            return Fail(XML_ERROR_BAD_ATTRIBUTE);
        }
        if (!NextToken(token, value, false, false))
            return FALSE;
        if (token != XML_TOKEN_NAME) {
            SetError(XML_ERROR_BAD_ATTRIBUTE_VALUE);
            m_strErrorDetail = name;
            return FALSE;
        }
        // A repeated attribute in a start tag fails, with its name as detail. The earlier value
        // stays on the node.
        if (pNode->HasAttribute(name)) {
            SetError(XML_ERROR_DUPLICATE_ATTRIBUTE);
            m_strErrorDetail = name;
            return FALSE;
        }
        pNode->SetAttribute(name, StoredValue(value));
    }
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseTextRun(Node* pParent, int nFirstToken, const Text& firstText)
{
    // The text node is attached before reading, so it stays in the tree even when the run fails.
    // Its position is where the first token ended.
    Node* pText = new Node(XmlNodeText);
    pParent->AddChild(pText);
    pText->m_nLine = m_nLine;
    pText->m_nColumn = m_nColumn;
    // Words are joined by one space, whatever white space stood between them; the symbols
    // "/", "=", "?" and "--" join without one.
    Text run = nFirstToken == XML_TOKEN_NAME ? firstText : Text(TokenSymbol<TChar>(nFirstToken));
    int token = 0;
    Text text;
    BOOL ok = TRUE;
    // Example: the tokens hello, world and = give "hello world=". A first symbol starts the run
    // with no leading space.
    for (;;) {
        const Mark before = Save();
        if (!NextToken(token, text, false, false)) {
            ok = FALSE;
            break;
        }
        // '<' or '>' ends the run and is put back for ParseElement to read. The end of the text
        // fails the run but keeps what was joined.
        if (token == XML_TOKEN_LT || token == XML_TOKEN_GT) {
            Restore(before);
            break;
        }
        if (token == XML_TOKEN_NAME) {
            run.push_back(static_cast<TChar>(' '));
            run += text;
        } else {
            run += TokenSymbol<TChar>(token);
        }
    }
    pText->m_strName = ToString(run);
    return ok;
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseElement(Node* pNode)
{
    // The open elements wait on a heap stack instead of the thread's stack: nesting depth is
    // bounded by memory only, and a deep document fails or succeeds like a shallow one.
    int token = 0;
    Text text;
    bool empty = false;
    if (!NextToken(token, text, false, false))
        return FALSE;
    if (token != XML_TOKEN_LT)
        return Fail(XML_ERROR_NO_TAG_START);
    if (!ParseStartTag(pNode, empty, false))
        return FALSE;
    if (empty)
        return TRUE;

    // pNode is the first open element. Its children are pushed and popped as their start and end
    // tags arrive.
    std::vector<Node*> open(1, pNode);
    while (!open.empty()) {
        Node* pCurrent = open.back();
        const Mark beforeLess = Save();
        if (!NextToken(token, text, false, true))
            return FALSE;
        // A '>' where content is expected is an error. ParseTextRun stops at it, so this is where
        // a stray '>' in text fails.
        if (token == XML_TOKEN_GT)
            return Fail(XML_ERROR_BAD_TOKEN);
        if (token != XML_TOKEN_LT) {
            if (!ParseTextRun(pCurrent, token, text))
                return FALSE;
            continue;
        }
        const Mark afterLess = Save();
        if (!NextToken(token, text, false, false))
            return FALSE;
        if (token == XML_TOKEN_QUESTION) {
            // An error in an instruction does not stop the parse.
            Node* pInstruction = new Node(XmlNodeInstruction);
            pCurrent->AddChild(pInstruction);
            ParseInstruction(pInstruction, true);
        } else if (token == XML_TOKEN_SLASH) {
            Restore(afterLess);
            if (!NextToken(token, text, false, false))  // the "/" again
                return FALSE;
            if (!NextToken(token, text, false, false))
                return FALSE;
            // An end tag with no name compares as an empty name, so it mismatches any named
            // element.
            if (token != XML_TOKEN_NAME)
                text.clear();
            const String endName = ToString(text);
            if (endName != pCurrent->m_strName) {
                SetError(XML_ERROR_TAG_MISMATCH);  // detail "%s,%s": element name, end tag name
                m_strErrorDetail = pCurrent->m_strName;
                m_strErrorDetail += static_cast<TChar>(',');
                m_strErrorDetail += endName;
                return FALSE;
            }
            if (!NextToken(token, text, false, false))
                return FALSE;
            if (token != XML_TOKEN_GT)
                SetError(XML_ERROR_END_TAG_NOT_CLOSED);  // recorded; the element still closes
            // Once the root's end tag pops the last element, the loop ends. Anything after it is
            // not read.
            open.pop_back();
        } else if (token == XML_TOKEN_NAME) {
            Node* pChild = new Node(XmlNodeElement);
            pCurrent->AddChild(pChild);
            Restore(beforeLess);
            if (!NextToken(token, text, false, false))  // the "<" again
                return FALSE;
            if (!ParseStartTag(pChild, empty, true))
                return FALSE;
            // An empty child such as <a/> is already complete and is not pushed.
            if (!empty)
                open.push_back(pChild);
        }
        // any other token after "<" is passed over
    }
    return TRUE;
}

template <class TChar>
BOOL TXmlDocument<TChar>::ParseInstruction(Node* pNode, bool bSetPosition)
{
    if (bSetPosition) {
        pNode->m_nLine = m_nLine;
        pNode->m_nColumn = m_nColumn;
    }
    int token = 0;
    Text text;
    if (!NextToken(token, text, false, false))
        return FALSE;
    if (token != XML_TOKEN_NAME)
        return Fail(XML_ERROR_PI_BAD_NAME);
    pNode->m_strName = ToString(text);

    // Matched case-sensitively and only in full. "script" or "Scripts" goes on as an ordinary
    // instruction.
    if (text.size() == 6 && StartsWith(text.c_str(), "Script")) {
        // The script's own text, kept raw: its operators must not be read as XML.
        const TChar* start = m_pCursor;
        while (!AtEnd() && !(m_pCursor[0] == '?' && m_pCursor[1] == '>'))
            Advance();
        if (AtEnd())
            return Fail(XML_ERROR_PI_NOT_CLOSED);
        // The body is everything between the name and "?>", including any white space right after
        // the name.
        pNode->m_strBody.Append(start, static_cast<int>(m_pCursor - start));
        Advance();
        Advance();
        return TRUE;
    }

    // Only the instruction named exactly "xml" may change the document code page below.
    const bool isXml = text.size() == 3 && StartsWith(text.c_str(), "xml");
    Text value;
    for (;;) {
        if (!NextToken(token, text, false, false))
            return FALSE;
        if (token == XML_TOKEN_QUESTION) {
            if (!NextToken(token, text, false, false))
                return FALSE;
            if (token != XML_TOKEN_GT)
                return Fail(XML_ERROR_PI_NOT_CLOSED);
            return TRUE;
        }
        if (token != XML_TOKEN_NAME)
            return Fail(XML_ERROR_PI_BAD_TOKEN);
        const String name = ToString(text);
        const Mark afterName = Save();
        if (!NextToken(token, value, false, false))
            return FALSE;
        if (token != XML_TOKEN_EQUAL) {
            // A name alone is an attribute with an empty value; the token is read again.
            pNode->SetAttribute(name, String());
            // E.g. <?xml standalone?> gives standalone an empty value. The '?' is then read again
            // and closes the instruction.
            Restore(afterName);
            continue;
        }
        if (!NextToken(token, value, false, false))
            return FALSE;
        if (token != XML_TOKEN_NAME)
            return Fail(XML_ERROR_PI_BAD_TOKEN);
        const String stored = StoredValue(value);
        pNode->SetAttribute(name, stored);  // a repeated attribute replaces the earlier value
        // Only the xml declaration's encoding can set the document code page, and only to EUC-KR.
        // E.g. encoding="euc-kr" selects 949, while any other value leaves the page unchanged.
        if (isXml && EqualsAscii(name, "encoding", false) && !EqualsAscii(stored, "utf-8", true) &&
            EqualsAscii(stored, "EUC-KR", true))
            m_nDocCodePage = EUC_KR_CODE_PAGE;
    }
}

// Both the wide and the narrow document are compiled here, because the member definitions are only
// in this file.
template class TXmlDocument<wchar_t>;
template class TXmlDocument<char>;
