// Mutated documents: a fixed number of them from a fixed seed, so every run reads the same inputs.
// Each must end in a result the reader can report (a code from 0 to 16 and a position inside the
// text), never in a crash or a hang.
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const unsigned kSeed = 20240611;
const int kDocuments = 6000;

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string("Z:") + ZC_XML_FIXTURES + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> Seeds()
{
    std::vector<std::string> seeds;
    for (const char* name : {"cast_utf8_prolog.xml", "cast_utf8_bom.xml", "cast_utf16le.xml",
                             "cast_euckr.xml", "skin_script.xml"})
        seeds.push_back(ReadFixture(name));
    seeds.push_back("<a><!-- c -- > <b x=\"1\" y='2'/><!DOCTYPE d><?pi k=v k?>t &amp; u</a>");
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<n i=\"" + std::to_string(i) + "\">";
    for (int i = 0; i < 300; ++i)
        deep += "</n>";
    seeds.push_back(deep);
    return seeds;
}

// Pieces that steer the lexer into its less travelled states.
const char* const kPieces[] = {"<", ">", "/", "=", "?", "--", "\"", "'", "&", "&amp;", "&&", "<!--",
                               "-->", "<!", "<?", "?>", "<?Script ", "</", "/>", "\r\n", "\n", " ",
                               "\xFF\xFE", "\xEF\xBB\xBF", "\0", "\xC7", "<?xml encoding=\"EUC-KR\"?>"};

std::string Mutate(std::string doc, std::mt19937& rng)
{
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t size = doc.size();
        const size_t at = size ? rng() % (size + 1) : 0;
        switch (rng() % 6) {
        case 0:  // flip a byte
            if (size)
                doc[at % size] = static_cast<char>(rng() & 0xFF);
            break;
        case 1:  // cut a stretch
            doc.erase(at, rng() % 16);
            break;
        case 2: {  // insert a piece
            const char* piece = kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
            doc.insert(at, piece[0] ? std::string(piece) : std::string(1, '\0'));
            break;
        }
        case 3:  // truncate
            doc.resize(at);
            break;
        case 4: {  // repeat a stretch
            const size_t length = std::min<size_t>(rng() % 32, size - std::min(at, size));
            doc.insert(at, doc.substr(at, length));
            break;
        }
        default:  // swap two bytes
            if (size > 1)
                std::swap(doc[at % size], doc[rng() % size]);
            break;
        }
    }
    return doc;
}

template <class TChar>
void ExpectSane(const TXmlDocument<TChar>& doc, BOOL result, size_t lineFeeds, const std::string& input)
{
    const int code = doc.GetErrorCode();
    ASSERT_GE(code, 0) << testing::PrintToString(input);
    ASSERT_LE(code, 16) << testing::PrintToString(input);
    if (!result)
        ASSERT_TRUE(code != 0 || input.size() < 2) << testing::PrintToString(input);
    else
        ASSERT_NE(doc.m_pRoot, nullptr);
    int line = -1, column = -1;
    doc.GetErrorPosition(line, column);
    ASSERT_GE(line, 0);
    ASSERT_GE(column, 0);
    ASSERT_LE(static_cast<size_t>(line), lineFeeds) << testing::PrintToString(input);
    ASSERT_FALSE(doc.GetErrorText().IsEmpty());

    // Walk whatever tree was built, without recursion, and read every node once.
    std::vector<const TXmlNode<TChar>*> pending;
    if (doc.m_pProlog)
        pending.push_back(doc.m_pProlog);
    if (doc.m_pRoot)
        pending.push_back(doc.m_pRoot);
    while (!pending.empty()) {
        const TXmlNode<TChar>* node = pending.back();
        pending.pop_back();
        ASSERT_GE(node->GetLine(), 0);
        ASSERT_LE(static_cast<size_t>(node->GetLine()), lineFeeds);
        (void)node->GetName().GetLength();
        for (POSITION pos = node->GetFirstChildPosition(); pos;)
            pending.push_back(node->GetNextChild(pos));
    }
}

TEST(XmlMutation, MutatedDocumentsNeverCrash)
{
    const std::vector<std::string> seeds = Seeds();
    for (const std::string& seed : seeds)
        ASSERT_FALSE(seed.empty());
    std::mt19937 rng(kSeed);
    for (int i = 0; i < kDocuments; ++i) {
        const std::string input = Mutate(seeds[rng() % seeds.size()], rng);
        size_t lineFeeds = 0;
        for (char ch : input)
            lineFeeds += ch == '\n';

        CXmlDocument wide;
        if (i % 3 == 0)
            wide.m_nCodePage = 949;
        const BOOL result = wide.ParseBytes(input.data(), input.size());
        ExpectSane(wide, result, lineFeeds, input);

        // The narrow build reads the same bytes as an ANSI string.
        CXmlDocumentA narrow;
        narrow.m_bUtf8Attributes = (i % 2) ? TRUE : FALSE;
        const BOOL narrowResult = narrow.ParseString(input.c_str());
        ExpectSane(narrow, narrowResult, lineFeeds, input);
        if (HasFatalFailure())
            return;
    }
}

}  // namespace
