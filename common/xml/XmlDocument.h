// A small non-validating XML reader: a document becomes a tree of TXmlNode in memory.
// It knows elements, attributes, text, comments, processing instructions (with a raw form for a
// "Script" instruction) and the five predefined entities; no writer, no document types, no
// namespaces, no character references. Errors are a code from 0 to 16 with a fixed text, a
// detail text and the line and column where the parse stopped.
//
// CXmlDocument reads UTF-16 text, files and byte buffers (UTF-16LE and UTF-8 by their marks, UTF-8
// by a "utf-8" prolog, else a code page). CXmlDocumentA is the launcher's narrow build: ANSI
// strings only, and with m_bUtf8Attributes set, attribute values holding bytes of 0x80 and above
// are taken as UTF-8 and stored in the document's code page.
//
// The parser holds no recursion: nesting depth costs heap memory only (see docs/common.md).
#pragma once

#include "XmlNode.h"

#include <string>
#include <type_traits>

// The error codes of the reader; XmlErrorText gives their texts.
enum XmlError {
    XML_ERROR_NONE = 0,
    XML_ERROR_NO_TAG_START = 1,
    XML_ERROR_BAD_TOKEN = 2,
    XML_ERROR_TAG_MISMATCH = 3,
    XML_ERROR_END_TAG_NOT_CLOSED = 4,
    XML_ERROR_PI_BAD_NAME = 5,
    XML_ERROR_PI_BAD_TOKEN = 6,
    XML_ERROR_PI_NOT_CLOSED = 7,
    XML_ERROR_BAD_TAG_NAME = 8,
    XML_ERROR_BAD_ATTRIBUTE = 9,
    XML_ERROR_BAD_ATTRIBUTE_VALUE = 10,
    XML_ERROR_DUPLICATE_ATTRIBUTE = 11,
    XML_ERROR_EMPTY_TAG_NOT_CLOSED = 12,
    XML_ERROR_UNEXPECTED_END = 13,
    XML_ERROR_COMMENT_END = 14,
    XML_ERROR_COMMENT_NOT_CLOSED_BY_GT = 15,
    XML_ERROR_COMMENT_UNTERMINATED = 16,
};

// What the lexer returns. XML_TOKEN_END is never returned: running out of text where a token is
// expected is error 13.
enum XmlToken {
    XML_TOKEN_LT = 0,
    XML_TOKEN_GT = 1,
    XML_TOKEN_NAME = 2,  // a name or a double-quoted string, entities decoded
    XML_TOKEN_SLASH = 3,
    XML_TOKEN_EQUAL = 4,
    XML_TOKEN_QUESTION = 5,
    XML_TOKEN_END = 6,
    XML_TOKEN_DASHES = 7,
};

// The fixed text of an error code; any other code gives "Code:%d".
CStringW XmlErrorText(int nCode);
// The same in the ANSI code page, for the narrow build.
CStringA XmlErrorTextA(int nCode);

// One left-to-right pass: "&&" gives "&"; "&amp;" "&gt;" "&lt;" "&quot;" "&apos;" give their
// characters; any other '&' stays. A replacement's output is not looked at again.
CStringW XmlUnescape(const wchar_t* pszText);
CStringA XmlUnescape(const char* pszText);

template <class TChar>
class TXmlDocument {
public:
    typedef CStringT<TChar> String;
    typedef TXmlNode<TChar> Node;
    typedef const TChar* PCTEXT;
    static constexpr bool kWide = std::is_same_v<TChar, wchar_t>;

    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Each load clears the previous tree and error code first. TRUE only when the root element
    // was parsed to its end (an error 4 or an instruction error may still be recorded then).
    // A file that cannot be opened or read, or fewer than 2 bytes, give FALSE with error code 0.
    BOOL LoadFile(LPCWSTR pszPath) requires kWide;
    BOOL ParseBytes(const void* pBytes, size_t nLength) requires kWide;
    BOOL ParseString(PCTEXT pszText);
    // Frees the text and the tree; resets position, end flag and error code (the detail text and
    // both code pages stay).
    void Clear();

    int GetErrorCode() const { return m_nErrorCode; }
    const String& GetErrorDetail() const { return m_strErrorDetail; }
    // XmlErrorText(code) + " " + detail.
    String GetErrorText() const;
    // Where the parse stopped. Always TRUE.
    BOOL GetErrorPosition(int& nLine, int& nColumn) const;
    void SetError(int nCode);
    template <class... A>
    void SetError(int nCode, PCTEXT pszFormat, const A&... args)
    {
        m_nErrorCode = nCode;
        m_strErrorDetail.Format(pszFormat, args...);
    }

    Node* GetProlog() const { return m_pProlog; }
    Node* GetRoot() const { return m_pRoot; }

    // The leading processing instruction (element kind), or NULL; owned by the document.
    Node* m_pProlog;
    // The document element, NULL when nothing was parsed; owned by the document.
    Node* m_pRoot;
    // Code page for bytes without a byte-order mark or "utf-8" prolog; 0 = none.
    UINT m_nCodePage;
    // 0 (the ANSI code page) until a prolog declares EUC-KR; then 949 for the object's life.
    UINT m_nDocCodePage;
    // Narrow build only: attribute values with bytes of 0x80 and above are UTF-8.
    BOOL m_bUtf8Attributes;

private:
    typedef std::basic_string<TChar> Text;

    struct Mark {
        const TChar* pCursor;
        int nLine;
        int nColumn;
    };

    BOOL ParseBuffer(const unsigned char* pBytes, size_t nLength) requires kWide;
    BOOL ParseLoaded();
    BOOL ParseDocument();
    BOOL ParseStartTag(Node* pNode, bool& bEmpty, bool bSetPosition);
    BOOL ParseElement(Node* pNode);
    BOOL ParseTextRun(Node* pParent, int nFirstToken, const Text& firstText);
    BOOL ParseInstruction(Node* pNode, bool bSetPosition);
    BOOL NextToken(int& nToken, Text& text, bool bPeek, bool bSlashInName);
    int LexToken(Text& text, bool bSlashInName);
    BOOL Fail(int nCode);

    void Advance();
    void SkipWhite();
    bool AtEnd() const { return *m_pCursor == 0; }
    Mark Save() const { return Mark{m_pCursor, m_nLine, m_nColumn}; }
    void Restore(const Mark& mark);
    String StoredValue(const Text& value) const;

    Text m_text;
    const TChar* m_pCursor;
    int m_nLine;
    int m_nColumn;
    bool m_bEnd;
    int m_nErrorCode;
    String m_strErrorDetail;
};

extern template class TXmlDocument<wchar_t>;
extern template class TXmlDocument<char>;

typedef TXmlDocument<wchar_t> CXmlDocument;
typedef TXmlDocument<char> CXmlDocumentA;
