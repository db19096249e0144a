/*
 * Tests for the XML reader. They load the cast fixtures in every encoding and require one tree,
 * and they check error codes, zero-based positions and details for malformed text. They also cover
 * text runs, entities, attribute readers, child search, raw Script bodies, hostile sizes and the
 * narrow build. Helpers build fixture paths under the Z: drive from ZC_XML_FIXTURES, copy CString
 * results into std::basic_string so gtest can compare and print them, and list a node's children
 * in order. Some tests reuse one document across several parses to see what carries over (the
 * learnt code page) and what each load replaces (tree and error code).
 */
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies each byte of the narrow path into one wide character, and prefixes "Z:" the same way
// ReadFixture does, so LoadFile and ParseBytes read the same file.
std::wstring FixturePath(const char* name)
{
    const std::string path = std::string(ZC_XML_FIXTURES) + "/" + name;
    return L"Z:" + std::wstring(path.begin(), path.end());
}

// Binary mode keeps byte order marks, CR LF pairs and UTF-16 bytes exactly as stored, so
// ParseBytes sees what LoadFile sees.
std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string("Z:") + ZC_XML_FIXTURES + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Used to turn rows of the UTF-8 error table into wide text, so they can be compared with
// XmlErrorText.
std::wstring FromUtf8(const std::string& text)
{
    const CStringW wide = CodePageToWide(text.c_str(), static_cast<int>(text.size()), CP_UTF8);
    return std::wstring(wide.GetString(), static_cast<size_t>(wide.GetLength()));
}

// Takes the character type from the pointer that GetString returns, so one helper serves CString,
// CStringA and CStringW. Copying GetLength characters keeps the whole value, including any
// embedded zero.
template <class S>
auto Str(const S& s)
{
    using C = std::remove_cv_t<std::remove_pointer_t<decltype(s.GetString())>>;
    return std::basic_string<C>(s.GetString(), static_cast<size_t>(s.GetLength()));
}

// The iteration contract: GetFirstChildPosition starts it, and each GetNextChild returns one child
// and advances pos until pos becomes null.
std::vector<CXmlNode*> Children(const CXmlNode* node)
{
    std::vector<CXmlNode*> out;
    for (POSITION pos = node->GetFirstChildPosition(); pos;)
        out.push_back(node->GetNextChild(pos));
    return out;
}

// EXPECT rather than ASSERT: a missing attribute records a failure and returns the empty value, so
// the caller's comparison reports it too.
std::wstring Attr(const CXmlNode* node, const wchar_t* name)
{
    CString value;
    EXPECT_TRUE(node->GetAttribute(name, value)) << "attribute " << name;
    return Str(value);
}

// Every encoding of the cast description must come out as this tree.
void ExpectCastTree(const CXmlDocument& doc)
{
    // An ASSERT here returns only from this helper, so the calling test goes on with its next
    // file.
    ASSERT_NE(doc.m_pRoot, nullptr);
    const CXmlNode* root = doc.m_pRoot;
    EXPECT_EQ(Str(root->GetName()), L"ZCInfo");
    EXPECT_EQ(Attr(root, L"Version"), L"2");
    const auto children = Children(root);
    ASSERT_EQ(children.size(), 2u);  // white space between elements makes no text nodes
    const CXmlNode* cast = children[0];
    EXPECT_EQ(Str(cast->GetName()), L"Cast");
    EXPECT_EQ(Attr(cast, L"Name"), L"한국어 방송");
    EXPECT_EQ(Attr(cast, L"Category"), L"게임 & 음악");
    int limit = 0;
    // Limit must parse as a signed value, -5.
    EXPECT_TRUE(cast->GetAttributeInt(L"Limit", limit));
    EXPECT_EQ(limit, -5);
    // Looks only at direct children of root, not at deeper levels.
    const CXmlNode* comment = root->FindChildElement(L"Comment");
    ASSERT_NE(comment, nullptr);
    const auto text = Children(comment);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0]->GetKind(), XmlNodeText);
    // A text node keeps its text in m_strName, not in its name.
    EXPECT_EQ(Str(text[0]->m_strName), L"안녕 하세요, 반갑습니다 <3");
}

// ---------------------------------------------------------------------------------------------
// Encodings

TEST(XmlEncodings, MarksAndPrologsPickTheDecoding)
{
    // These three carry a byte order mark or a prolog. EUC-KR has no mark and is tested
    // separately, because it needs a code page.
    const char* const files[] = {"cast_utf8_prolog.xml", "cast_utf8_bom.xml", "cast_utf16le.xml"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        CXmlDocument fromFile;
        EXPECT_TRUE(fromFile.LoadFile(FixturePath(file).c_str()));
        ExpectCastTree(fromFile);
        const std::string bytes = ReadFixture(file);
        CXmlDocument fromBytes;
        // The file path and the in-memory path must produce identical trees.
        EXPECT_TRUE(fromBytes.ParseBytes(bytes.data(), bytes.size()));
        ExpectCastTree(fromBytes);
    }
    CXmlDocument prolog;
    ASSERT_TRUE(prolog.LoadFile(FixturePath("cast_utf8_prolog.xml").c_str()));
    // The prolog is kept as its own node outside the root, named "xml", with its pseudo-attributes
    // readable.
    ASSERT_NE(prolog.m_pProlog, nullptr);
    EXPECT_EQ(Str(prolog.m_pProlog->GetName()), L"xml");
    EXPECT_EQ(Attr(prolog.m_pProlog, L"encoding"), L"utf-8");
}

TEST(XmlEncodings, Utf16MarkWinsOverTheProlog)
{
    const std::wstring text = L"<?xml encoding=\"EUC-KR\"?><a>한글</a>";
    std::string bytes = "\xFF\xFE";
    // On Windows, wchar_t is two bytes, so this copy is UTF-16LE following the FF FE mark, even
    // though the prolog inside names EUC-KR.
    bytes.append(reinterpret_cast<const char*>(text.c_str()), text.size() * sizeof(wchar_t));
    CXmlDocument doc;
    ASSERT_TRUE(doc.ParseBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(Str(Children(doc.m_pRoot)[0]->m_strName), L"한글");
}

TEST(XmlEncodings, EucKrUsesTheForcedCodePageOrLearnsIt)
{
    const std::string bytes = ReadFixture("cast_euckr.xml");
    {
        CXmlDocument doc;
        // A forced code page decodes the bytes directly, so the tree matches the UTF-8 and UTF-16
        // fixtures.
        doc.m_nCodePage = 949;
        EXPECT_TRUE(doc.ParseBytes(bytes.data(), bytes.size()));
        ExpectCastTree(doc);
    }
    // Without a forced code page the first load goes through the ANSI code page; the prolog then
    // sets 949 for every later load with the same object.
    CXmlDocument doc;
    // A fresh document has learnt no code page yet.
    EXPECT_EQ(doc.m_nDocCodePage, 0u);
    ASSERT_TRUE(doc.LoadFile(FixturePath("cast_euckr.xml").c_str()));
    EXPECT_EQ(doc.m_nDocCodePage, 949u);
    const CStringW ansi = CodePageToWide("\xC7\xD1\xB1\xB9\xBE\xEE", CP_ACP);  // 한국어 in EUC-KR
    CString name;
    ASSERT_TRUE(doc.m_pRoot->FindChildElement(L"Cast")->GetAttribute(L"Name", name));
    // Without 949, the first load decodes with the ANSI code page, so the expected name is the
    // same fixture bytes run through CP_ACP, not the Korean text itself.
    EXPECT_EQ(Str(name), Str(ansi) + L" " + Str(CodePageToWide("\xB9\xE6\xBC\xDB", CP_ACP)));
    // The same object now decodes with the learnt 949 and yields the reference tree.
    ASSERT_TRUE(doc.LoadFile(FixturePath("cast_euckr.xml").c_str()));
    ExpectCastTree(doc);

    // Learnt for good: a document without a prolog is read as 949 too.
    const std::string plain = "<a>\xC7\xD1</a>";
    ASSERT_TRUE(doc.ParseBytes(plain.data(), plain.size()));
    EXPECT_EQ(Str(Children(doc.m_pRoot)[0]->m_strName), L"한");
}

TEST(XmlEncodings, UnreadableInputsGiveCodeZero)
{
    CXmlDocument doc;
    // A single byte gives failure with code 0 and no root. This is why ExpectSane in the mutation
    // test accepts code 0 only for inputs shorter than two bytes.
    EXPECT_FALSE(doc.ParseBytes("<", 1));
    EXPECT_EQ(doc.GetErrorCode(), 0);
    EXPECT_EQ(doc.m_pRoot, nullptr);
    EXPECT_FALSE(doc.LoadFile(FixturePath("no_such_file.xml").c_str()));
    EXPECT_EQ(doc.GetErrorCode(), 0);
    // An empty path fails as well.
    EXPECT_FALSE(doc.LoadFile(L""));
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(XmlErrors, MalformedDocumentsReportCodeAndPosition)
{
    struct Case {
        const wchar_t* text;
        bool result;  // some errors are recorded while the parse goes on
        int code;
        int line;
        int column;
        const wchar_t* detail;
    };
    // Positions are zero-based. A stray '>' is reported just after itself: in "<a>x > y</a>" the
    // '>' sits at column 5 and reports 6, and in "<a>\r\r\r>" the carriage returns add no column,
    // so the '>' at column 3 reports 4. Detail holds the open name, a comma, then the close name.
    // Every input that stops early, from empty text to an unclosed Script, gives 13 where the text
    // ends.
    const Case cases[] = {
        {L"Not Found", false, 1, 0, 3, L""},
        {L"", false, 13, 0, 0, L""},
        {L"<a>x > y</a>", false, 2, 0, 6, L""},
        {L"<a>\r\r\r>", false, 2, 0, 4, L""},  // carriage returns take no column
        {L"<a></A>", false, 3, 0, 6, L"a,A"},
        {L"<a></>", false, 3, 0, 6, L"a,"},
        {L"<a>\n<b>\n</c>", false, 3, 2, 3, L"b,c"},
        {L"<a></a x>", true, 4, 0, 8, L""},
        {L"<?=<a/>", true, 5, 0, 7, L""},
        {L"<?xml =<a/>", true, 6, 0, 11, L""},
        {L"<?xml ?x<a/>", true, 7, 0, 12, L""},
        {L"<=a/>", false, 8, 0, 2, L""},
        {L"<a b c=\"1\"/>", false, 9, 0, 4, L""},
        {L"<a b=/>", false, 10, 0, 6, L"b"},
        {L"<a b=\"1\" b=\"2\"/>", false, 11, 0, 14, L"b"},
        {L"<a/b>", false, 12, 0, 4, L""},
        {L"<a", false, 13, 0, 2, L""},
        {L"<a><b>text", false, 13, 0, 10, L""},
        {L"<a>\n  <b>\n", false, 13, 2, 0, L""},
        {L"<a><?Script never closed", false, 13, 0, 24, L""},
        {L"<a><!-- x --", false, 14, 0, 12, L""},
        {L"<a><!-- x -- y --></a>", false, 15, 0, 14, L""},
        {L"<!-- x -- y --><a/>", false, 15, 0, 11, L""},
        {L"<a><!-- never closed", false, 16, 0, 20, L""},
        {L"<a><!DOCTYPE x", false, 16, 0, 14, L""},
        {L"<root>\r\n  <item a=\"1\">\r\n    oops >\r\n</root>", false, 2, 2, 10, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "document: " << c.text);
        CXmlDocument doc;
        // !! turns BOOL into bool so the comparison matches the Case field type.
        EXPECT_EQ(!!doc.ParseString(c.text), c.result);
        EXPECT_EQ(doc.GetErrorCode(), c.code);
        int line = -1, column = -1;
        // A position is available for every case, including those whose parse succeeded.
        EXPECT_TRUE(doc.GetErrorPosition(line, column));
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(Str(doc.GetErrorDetail()), c.detail);
    }
}

TEST(XmlErrors, TextsAreTheFixedKoreanOnes)
{
    // The reference texts are kept as UTF-8 in a file of their own, apart from the code.
    std::istringstream table(ReadFixture("error_texts.tsv"));
    std::string line;
    int rows = 0;
    // Each row is a code, a tab, then the UTF-8 reference text; a row without a tab stops the
    // test.
    while (std::getline(table, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const int code = std::stoi(line.substr(0, tab));
        EXPECT_EQ(Str(XmlErrorText(code)), FromUtf8(line.substr(tab + 1))) << "code " << code;
        ++rows;
    }
    // Rows cover codes 0 to 16; codes outside that range fall back to "Code:N".
    EXPECT_EQ(rows, 17);
    EXPECT_EQ(Str(XmlErrorText(17)), L"Code:17");
    EXPECT_EQ(Str(XmlErrorText(-1)), L"Code:-1");

    CXmlDocument doc;
    EXPECT_FALSE(doc.ParseString(L"<a></A>"));
    // The error text is the fixed text for the code, a space, then the detail.
    EXPECT_EQ(Str(doc.GetErrorText()), L"태그의 시작과 끝이 일치하지 않음 a,A");
    doc.SetError(10, L"%s", L"Name");
    EXPECT_EQ(Str(doc.GetErrorText()), L"태그내 잘못된 속성값 Name");
    doc.SetError(99);
    // SetError with no detail still appends the space, hence the trailing blank.
    EXPECT_EQ(Str(doc.GetErrorText()), L"Code:99 ");
}

TEST(XmlErrors, TreeBuiltBeforeAnErrorStaysUntilTheNextLoad)
{
    CXmlDocument doc;
    // The parse fails with the input cut inside c, but the nodes built so far stay: root a with
    // children b and c, and c keeps its attribute.
    EXPECT_FALSE(doc.ParseString(L"<a><b/><c x=\"1\">"));
    ASSERT_NE(doc.m_pRoot, nullptr);
    const auto children = Children(doc.m_pRoot);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(Attr(children[1], L"x"), L"1");
    // A successful parse replaces the old tree and resets the code to 0.
    EXPECT_TRUE(doc.ParseString(L"<ok/>"));
    EXPECT_EQ(doc.GetErrorCode(), 0);
    EXPECT_EQ(Children(doc.m_pRoot).size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Content

TEST(XmlContent, TextRunsAndEntities)
{
    struct Case {
        const wchar_t* content;
        const wchar_t* text;
    };
    // White-space runs collapse to one space and are trimmed at both ends, and entities are
    // decoded once. Unknown entities and a lone & stay, and "&&" becomes one &. Inside double
    // quotes the spaces stay as written while the quotes themselves are dropped: "say " plus the
    // quoted "  two" gives three spaces. A space before =, / or ? is removed, and a comment
    // between words becomes a single space.
    const Case cases[] = {
        {L"a &amp;lt; b", L"a &lt; b"},  // decoded once
        {L"x&&y", L"x&y"},
        {L"&quot;q&quot; &apos;s&apos; &gt;&amp;&unknown; & end", L"\"q\" 's' >&&unknown; & end"},
        {L"  one\n two\t\r\n three  ", L"one two three"},
        {L"say \"  two  spaces  \" here", L"say   two  spaces   here"},
        {L"1 = 2", L"1= 2"},
        {L"a / b", L"a/ b"},
        {L"x/y", L"x/y"},
        {L"-- a ? b", L"-- a? b"},
        {L"one<!-- hidden -->two", L"one two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "content: " << c.content);
        CXmlDocument doc;
        ASSERT_TRUE(doc.ParseString((std::wstring(L"<a>") + c.content + L"</a>").c_str()));
        const auto children = Children(doc.m_pRoot);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0]->GetKind(), XmlNodeText);
        EXPECT_EQ(Str(children[0]->m_strName), c.text);
        // GetText gives the same text as m_strName.
        EXPECT_EQ(Str(children[0]->GetText()), c.text);
        EXPECT_TRUE(children[0]->GetName().IsEmpty());
        // Text nodes have an empty name and never have children.
        EXPECT_EQ(children[0]->GetFirstChildPosition(), nullptr);
    }
}

TEST(XmlContent, XmlUnescapeIsOnePass)
{
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // One pass, left to right. "&amp;amp;" yields "&amp;", not "&", and "&amp" without its
    // semicolon stays as written.
    const Case cases[] = {
        {L"&&&amp;", L"&&"},
        {L"&amp;amp;", L"&amp;"},
        {L"&amp&lt;", L"&amp<"},
        {L"&", L"&"},
        {L"tail&", L"tail&"},
        {L"&lt;&gt;&quot;&apos;", L"<>\"'"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(XmlUnescape(c.in)), c.out) << "input " << c.in;
    // The narrow overload follows the same rules.
    EXPECT_EQ(Str(XmlUnescape("a&&b&gt;")), "a&b>");
}

TEST(XmlContent, ElementsAttributesAndPositions)
{
    CXmlDocument doc;
    // Anything after the root's end tag is ignored, so the stray "<<<" does not fail the parse.
    ASSERT_TRUE(doc.ParseString(L"<Skin a='x' n=\" -12abc\" u=\"4294967295\" w=\"word\">\n"
                                L"  <Button ID=\"1\"/>\n"
                                L"  <button ID=\"2\">\n"
                                L"    hello world</button>\n"
                                L"</Skin>trailing <<< ignored"));
    const CXmlNode* root = doc.m_pRoot;
    EXPECT_EQ(root->GetLine(), 0);  // the root keeps 0, 0
    EXPECT_EQ(root->GetColumn(), 0);
    EXPECT_EQ(Attr(root, L"a"), L"'x'");  // single quotes are no string delimiters

    int n = 99;
    // Leading spaces and a sign are read, and reading stops at the first non-digit, so " -12abc"
    // gives -12.
    EXPECT_TRUE(root->GetAttributeInt(L"n", n));
    EXPECT_EQ(n, -12);
    EXPECT_TRUE(root->GetAttributeInt(L"w", n));
    // Text with no digits still returns TRUE and stores 0 here, unlike the unsigned reader below.
    EXPECT_EQ(n, 0);
    n = 99;
    EXPECT_FALSE(root->GetAttributeInt(L"missing", n));
    // A missing attribute returns FALSE and leaves the output as it was.
    EXPECT_EQ(n, 99);
    UINT u = 7;
    EXPECT_TRUE(root->GetAttributeUInt(L"u", u));
    // The unsigned reader accepts the full 32-bit range.
    EXPECT_EQ(u, 4294967295u);
    u = 7;
    EXPECT_TRUE(root->GetAttributeUInt(L"w", u));  // no number: unchanged
    EXPECT_EQ(u, 7u);
    EXPECT_FALSE(root->GetAttributeUInt(L"missing", u));
    EXPECT_EQ(Str(root->GetAttributeString(L"missing", L"dflt")), L"dflt");
    EXPECT_EQ(Str(root->GetAttributeString(L"w", L"dflt")), L"word");
    EXPECT_FALSE(root->HasAttribute(L"A"));  // names are exact

    // An exact match skips "Button" and takes the second child.
    const CXmlNode* exact = root->FindChildElement(L"button");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(Attr(exact, L"ID"), L"2");
    // The TRUE flag matches names case-insensitively and takes the first child in document order.
    EXPECT_EQ(Attr(root->FindChildElement(L"BUTTON", TRUE), L"ID"), L"1");
    EXPECT_EQ(root->FindChildElement(L"BUTTON"), nullptr);
    // Instruction search ignores elements even when the names match.
    EXPECT_EQ(root->FindChildInstruction(L"button"), nullptr);

    // Positions: just after an element's name, just after a text run's first word.
    const auto children = Children(root);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->GetLine(), 1);
    EXPECT_EQ(children[0]->GetColumn(), 9);
    const CXmlNode* text = Children(exact)[0];
    EXPECT_EQ(Str(text->m_strName), L"hello world");
    EXPECT_EQ(text->GetLine(), 3);
    // "    hello world" starts its first word at column 4, so the position just after "hello" is
    // column 9.
    EXPECT_EQ(text->GetColumn(), 9);
    // Non-elements have no attributes.
    CString value = L"kept";
    EXPECT_FALSE(text->GetAttribute(L"x", value));
    EXPECT_EQ(Str(value), L"kept");
    // On a text node the default is not returned; the result is empty.
    EXPECT_TRUE(text->GetAttributeString(L"x", L"dflt").IsEmpty());
    EXPECT_EQ(text->FindChildElement(L"x"), nullptr);
}

TEST(XmlContent, InstructionsAndTheRawScriptBody)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(FixturePath("skin_script.xml").c_str()));
    const CXmlNode* window = doc.m_pRoot->FindChildElement(L"SkinWindow");
    ASSERT_NE(window, nullptr);
    // Instruction lookup is exact unless the TRUE flag is passed.
    const CXmlNode* script = window->FindChildInstruction(L"Script");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetKind(), XmlNodeInstruction);
    EXPECT_EQ(Str(script->GetName()), L"Script");
    EXPECT_EQ(Str(script->GetBody()),
              L"\nfunction OnPlay(a, b) {\n    if (a < b && b > 0) { SetText(\"상태\", \"<b>\"); }\n}\n");
    EXPECT_EQ(script->GetLine(), 3);  // just after "<?"
    EXPECT_EQ(script->GetColumn(), 2);
    EXPECT_EQ(window->FindChildInstruction(L"script"), nullptr);
    // Case-insensitive search returns the same node, not a copy.
    EXPECT_EQ(window->FindChildInstruction(L"script", TRUE), script);
    EXPECT_NE(window->FindChildElement(L"Button"), nullptr);  // parsing went on after the body

    // Raw means raw: entities and white space stay as written.
    ASSERT_TRUE(doc.ParseString(L"<a><?Script  x=\"&amp;\";?><?script y=\"&amp;\"?></a>"));
    const auto children = Children(doc.m_pRoot);
    ASSERT_EQ(children.size(), 2u);
    // The body keeps both leading spaces, the quotes and the undecoded "&amp;".
    EXPECT_EQ(Str(children[0]->GetBody()), L"  x=\"&amp;\";");
    EXPECT_TRUE(children[1]->GetBody().IsEmpty());  // only "Script" exactly is raw

    // Prolog attributes: a repeated one replaces the earlier value; a bare name is empty.
    ASSERT_TRUE(doc.ParseString(L"<?xml k=\"1\" standalone k=\"2\"?>\n<!-- before -->\n<a/>"));
    ASSERT_NE(doc.m_pProlog, nullptr);
    EXPECT_EQ(Attr(doc.m_pProlog, L"k"), L"2");
    EXPECT_EQ(Attr(doc.m_pProlog, L"standalone"), L"");
    EXPECT_EQ(Str(doc.m_pRoot->GetName()), L"a");
}

TEST(XmlContent, AddChildAndIteration)
{
    CXmlNode parent;
    auto* first = new CXmlNode(XmlNodeText);
    first->m_strName = L"t";
    auto* second = new CXmlNode(XmlNodeElement);
    second->m_strName = L"e";
    parent.AddChild(first);
    parent.AddChild(second);
    POSITION pos = parent.GetFirstChildPosition();
    EXPECT_EQ(parent.GetNextChild(pos), first);
    EXPECT_EQ(parent.GetNextChild(pos), second);
    EXPECT_EQ(pos, nullptr);
    // Once the position is null, asking again returns null rather than a child.
    EXPECT_EQ(parent.GetNextChild(pos), nullptr);
    EXPECT_EQ(parent.FindChildElement(L"e"), second);
}

// ---------------------------------------------------------------------------------------------
// Hostile sizes: nothing recursive, nothing quadratic

std::wstring Repeat(const std::wstring& piece, int count)
{
    std::wstring out;
    // Reserving the full size keeps the build of the 200000-piece inputs linear.
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(XmlLimits, DeepNestingNeedsNoStack)
{
    // The walk below is a loop, so only the parser's handling of this depth is under test.
    const int depth = 200000;
    CXmlDocument doc;
    ASSERT_TRUE(doc.ParseString((Repeat(L"<a>", depth) + L"deep" + Repeat(L"</a>", depth)).c_str()));
    int levels = 0;
    const CXmlNode* node = doc.m_pRoot;
    // Descends through first children; each level must hold exactly one element until the text
    // node.
    while (node && node->GetKind() == XmlNodeElement) {
        ++levels;
        POSITION pos = node->GetFirstChildPosition();
        node = pos ? node->GetNextChild(pos) : nullptr;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Str(node->m_strName), L"deep");

    // Truncated at depth: the end of the text, not the stack, ends it.
    EXPECT_FALSE(doc.ParseString(Repeat(L"<a>", depth).c_str()));
    EXPECT_EQ(doc.GetErrorCode(), 13);
    int line = 0, column = 0;
    doc.GetErrorPosition(line, column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 3 * depth);
}

TEST(XmlLimits, LongRunsOfCommentsAndHugeValues)
{
    CXmlDocument doc;
    // 200000 comments, each followed by a space, before the root.
    ASSERT_TRUE(doc.ParseString((Repeat(L"<!--c--> ", 200000) + L"<a/>").c_str()));
    EXPECT_EQ(Str(doc.m_pRoot->GetName()), L"a");
    // Comments nested in a comment's closing, many levels deep.
    const int levels = 100000;
    EXPECT_TRUE(doc.ParseString((L"<a>" + Repeat(L"<!-- x --", levels) + Repeat(L">", levels) + L"</a>").c_str()));
    // The same run without its closing '>'s ends as code 14, as in the short case "<a><!-- x --".
    EXPECT_FALSE(doc.ParseString((L"<a>" + Repeat(L"<!-- x --", levels)).c_str()));
    EXPECT_EQ(doc.GetErrorCode(), 14);

    // A 4 Mi-character value, used both as an attribute and as text, must survive intact.
    const std::wstring big(4 * 1024 * 1024, L'v');
    ASSERT_TRUE(doc.ParseString((L"<a big=\"" + big + L"\">" + big + L"</a>").c_str()));
    EXPECT_EQ(doc.m_pRoot->GetAttributeString(L"big", L"").GetLength(), static_cast<int>(big.size()));
    EXPECT_EQ(Children(doc.m_pRoot)[0]->m_strName.GetLength(), static_cast<int>(big.size()));

    std::wstring manyAttributes = L"<a";
    for (int i = 0; i < 50000; ++i)
        manyAttributes += L" k" + std::to_wstring(i) + L"=\"" + std::to_wstring(i) + L"\"";
    ASSERT_TRUE(doc.ParseString((manyAttributes + L"/>").c_str()));
    // All 50000 attributes are kept, and the last one is still found by name.
    EXPECT_EQ(doc.m_pRoot->GetAttributeCount(), 50000);
    EXPECT_EQ(Str(doc.m_pRoot->GetAttributeString(L"k49999", L"")), L"49999");
}

// ---------------------------------------------------------------------------------------------
// The launcher's narrow build

TEST(XmlNarrow, LauncherCommandAndErrors)
{
    CXmlDocumentA doc;
    ASSERT_TRUE(doc.ParseString("<TALAUNCHER_PARAM Command=\"run\" SilentMessage=\"1\" RetWindowHandle=\"4096\" "
                                "AgentName=\"Ta &amp; &quot;Launcher&quot;\" />"));
    const CXmlNodeA* root = doc.m_pRoot;
    EXPECT_EQ(Str(root->GetName()), "TALAUNCHER_PARAM");
    EXPECT_EQ(Str(root->GetAttributeString("Command", "")), "run");
    // Attribute values are entity-decoded in the narrow build too.
    EXPECT_EQ(Str(root->GetAttributeString("AgentName", "")), "Ta & \"Launcher\"");
    UINT handle = 0;
    EXPECT_TRUE(root->GetAttributeUInt("RetWindowHandle", handle));
    EXPECT_EQ(handle, 4096u);
    int silent = 0;
    EXPECT_TRUE(root->GetAttributeInt("SilentMessage", silent));
    EXPECT_EQ(silent, 1);

    EXPECT_FALSE(doc.ParseString("<a></A>"));
    EXPECT_EQ(doc.GetErrorCode(), 3);
    // The narrow error text is the wide fixed text converted to the ANSI code page, plus the
    // detail.
    const CStringA expected = WideToCodePage(XmlErrorText(3).GetString(), CP_ACP) + " a,A";
    EXPECT_EQ(Str(doc.GetErrorText()), Str(expected));
    EXPECT_FALSE(doc.ParseString("Not Found"));
    EXPECT_EQ(doc.GetErrorCode(), 1);
}

TEST(XmlNarrow, Utf8AttributesAreStoredInTheDocumentCodePage)
{
    const std::string utf8Name = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국 in UTF-8
    const std::string eucKrName = "\xC7\xD1\xB1\xB9";        // 한국 in EUC-KR
    const std::string text = "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><P Name=\"" + utf8Name + "\" Plain=\"abc\"/>";

    CXmlDocumentA raw;
    // Without m_bUtf8Attributes, the UTF-8 bytes of the attribute are stored unchanged.
    ASSERT_TRUE(raw.ParseString(text.c_str()));
    EXPECT_EQ(Str(raw.m_pRoot->GetAttributeString("Name", "")), utf8Name);

    CXmlDocumentA converted;
    converted.m_bUtf8Attributes = TRUE;
    // With the flag and an EUC-KR prolog, UTF-8 attribute values are converted to 949, and ASCII
    // values stay the same.
    ASSERT_TRUE(converted.ParseString(text.c_str()));
    EXPECT_EQ(converted.m_nDocCodePage, 949u);
    EXPECT_EQ(Str(converted.m_pRoot->GetAttributeString("Name", "")), eucKrName);
    EXPECT_EQ(Str(converted.m_pRoot->GetAttributeString("Plain", "")), "abc");

    // Without the prolog the ANSI code page receives them.
    CXmlDocumentA ansi;
    ansi.m_bUtf8Attributes = TRUE;
    ASSERT_TRUE(ansi.ParseString(("<P Name=\"" + utf8Name + "\"/>").c_str()));
    EXPECT_EQ(Str(ansi.m_pRoot->GetAttributeString("Name", "")),
              Str(WideToCodePage(L"한국", CP_ACP)));
}

}  // namespace
