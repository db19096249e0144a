// The three text formats as their parsers read them: one row per behaviour, and the bytes of
// real files (line endings, code pages) through the file reader.
#include <gtest/gtest.h>

#include "SubtitleLoader.h"
#include "SubtitleTestUtil.h"
#include "TempFolder.h"
#include "TextSubFile.h"

#include <string>
#include <vector>

namespace {

using subtest::Dump;
using subtest::Held;

// One row of a parser table: a label that goes with every failure message, the input text, and the
// Dump string expected from the parsed file.
struct ParseCase {
    const char* what;
    const wchar_t* text;
    const wchar_t* expected; // null: the parse fails
};

// Each row gets a new CTextSubFile, so no entries carry over between rows. The row is opened as
// text in the given format, and then either the failure or the dump is checked. A row that should
// parse but does not stops the whole table, because nothing after it could be trusted.
void RunParseTable(int format, const std::vector<ParseCase>& cases)
{
    for (const ParseCase& c : cases) {
        Held<CTextSubFile> file(new CTextSubFile);
        // Whole seconds of frames at 25 frames per second.
        file->SetFrameRate(25, 1);
        // 0x00FFFFFF is the colour a reset returns to, as the @@^ffffff in the expected dumps
        // shows.
        const BOOL ok = file->OpenText(c.text, 0x00FFFFFF, format);
        if (!c.expected) {
            EXPECT_FALSE(ok) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(Dump(file.get()), c.expected) << c.what;
    }
}

// MicroDVD counts in frames, and the end frame is an entry of its own, shown as "~". In the
// frame-rate row, {1}{1}10 switches to 10 frames per second, so frame 1 is 100 ms and {20}{30} is
// 2000 and 3000 ms. With the rate-0 line ignored, frame 1 stays at 25 frames per second, which is
// 40 ms.
TEST(TextSubParserTest, MicroDvd)
{
    // The last row shows that a frame count whose milliseconds would overflow is held at
    // 2147483647 rather than wrapping.
    RunParseTable(SUBFORMAT_MICRODVD, {
        {"start and end", L"{25}{50}a\n", L"1000:a|2000:~"},
        {"no end frame", L"{25}{}a\n", L"1000:a"},
        // A lower-case code lasts for its display line: closed at the end of every line but the last.
        {"lower-case bold", L"{25}{50}{y:b}one|two|three", L"1000:@@<one@@>\ntwo@@>\nthree|2000:~"},
        {"upper-case bold", L"{25}{50}{Y:b}one|two|three", L"1000:@@<one\ntwo\nthree|2000:~"},
        // The code is $BBGGRR: 0000FF is red.
        {"lower-case colour returns once", L"{25}{50}{c:$0000FF}red|plain|more",
         L"1000:@@^ff0000red@@^ffffff\nplain\nmore|2000:~"},
        {"upper-case colour", L"{25}{50}{C:$FF8000}blue", L"1000:@@^0080ffblue|2000:~"},
        {"style letters", L"{25}{50}{Y:bius}x", L"1000:@@<@@/@@_x|2000:~"},
        {"face, size, position, charset dropped", L"{25}{50}{f:Arial}{s:20}{h:1}{O:0}x", L"1000:x|2000:~"},
        {"unknown code kept without its brace", L"{25}{50}{zz}x{q", L"1000:{zzx{q|2000:~"},
        // The frame-rate line is an entry too, at the new rate.
        {"frame-rate line", L"{1}{1}10\n{20}{30}b\n", L"100:10|100:~|2000:b|3000:~"},
        {"frame rate 0 ignored", L"{1}{1}0\n{25}{50}a\n", L"40:0|40:~|1000:a|2000:~"},
        {"blank lines and spaces", L"\n  {25}{50}a  \n\n", L"1000:a|2000:~"},
        {"foreign line fails the file", L"{25}{50}a\nhello\n{50}{75}b\n", nullptr},
        {"a cut last line is dropped", L"{25}{50}a\nhel", L"1000:a|2000:~"},
        {"nothing but a cut line", L"hel", nullptr},
        {"huge frame numbers stay in range", L"{2147483647}{}x", L"2147483647:x"},
    });
}

// SubRip gives each cue an empty entry at its end. In "same slice", the end 2500 and the start
// 2900 both lie in the half second 2500–2999, so the empty entry goes. In "later slice", 2499 and
// 2500 fall on either side of 2500, so it stays even though they are 1 ms apart.
TEST(TextSubParserTest, SubRip)
{
    RunParseTable(SUBFORMAT_SUBRIP, {
        {"two cues", L"1\n00:00:01,000 --> 00:00:02,500\nHello\nWorld\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
         L"1000:Hello\nWorld|2500:|3000:Bye|4000:"},
        // A start in the half second of the previous end replaces the gap; a later one keeps it.
        {"same slice drops the gap", L"1\n00:00:01,000 --> 00:00:02,500\nA\n\n2\n00:00:02,900 --> 00:00:04,000\nB\n",
         L"1000:A|2900:B|4000:"},
        {"later slice keeps the gap", L"1\n00:00:01,000 --> 00:00:02,499\nA\n\n2\n00:00:02,500 --> 00:00:04,000\nB\n",
         L"1000:A|2499:|2500:B|4000:"},
        {"number before a blank is text", L"1\n00:00:01,000 --> 00:00:02,000\nA\n42\n\n2\n00:00:03,000 --> 00:00:04,000\nB",
         L"1000:A\n42|2000:|3000:B|4000:"},
        {"any separators, milliseconds as written", L"1\n01.02.03.4 --> 01:02:04:5\nx\n", L"3723004:x|3724005:"},
        {"thirteen fields fail", L"1\n00:00:01,000 --> 00:00:02,\nA\n", nullptr},
        {"foreign line fails", L"hello\n1\n00:00:01,000 --> 00:00:02,000\nA\n", nullptr},
        {"a cut last line is dropped", L"1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:0",
         L"1000:A|2000:"},
        {"huge hours stay in range", L"1\n999999:00:00,000 --> 999999:00:00,001\nx\n", L"2147483647:x|2147483647:"},
    });
}

// SSA times are read as hundredths, so 0:00:01.20 is 1200 ms. The ASS Format line makes Text the
// last field, so commas after it stay in the text. A file with no dialogue still parses and dumps
// as empty.
TEST(TextSubParserTest, Ssa)
{
    RunParseTable(SUBFORMAT_SSA, {
        {"ASS with commas in the text",
         L"[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
         L"MarginV, Effect, Text\nDialogue: 0,0:00:01.20,0:00:02.50,Default,,0,0,0,,Hi, there\n",
         L"1200:Hi, there|2500:"},
        {"SSA v4 with Marked=",
         L"[Script Info]\nScriptType: v4.00\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Default,NTP,0000,"
         L"0000,0000,!Effect,Text\n",
         L"1000:Text|2000:"},
        {"hex fields", L"[Events]\nDialogue: Marked=&h0,0:00:01.00,0:00:02.00,Default,,0x0A,&HFF,0,,x",
         L"1000:x|2000:"},
        {"comments and other keys", L"; a comment\n[V4+ Styles]\nStyle: Default,Arial,20\nComment: 0,0:00:01.00\n", L""},
        {"dialogue without a section fails", L"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n", nullptr},
        {"malformed time fails", L"[Events]\nDialogue: Marked=0,0:00:xx.00,0:00:02.00,Default,,0,0,0,,x\n", nullptr},
        // A field without its separator takes the rest and leaves it: only nothing left fails.
        {"fields run out", L"[Events]\nDialogue: Marked=0,0:00:01.00,\nDialogue: Marked=0,0:00:03.00,0:00:04.00,D,,0,0,0,,y\n",
         nullptr},
        {"a cut last dialogue is dropped",
         L"[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\nDialogue: Marked=0,", L"1000:x|2000:"},
        {"huge hours stay in range", L"[Events]\nDialogue: Marked=0,9999999:00:00.00,9999999:00:00.00,D,,0,0,0,,x",
         L"2147483647:x|2147483647:"},
    });
}

// Runs the override converter on its own, with the same reset colour as the parser tables.
TEST(TextSubParserTest, SsaOverrides)
{
    // Colour codes are &HBBGGRR&, so 0000FF becomes ff0000. \1c, \bord, \pos and \fad leave
    // nothing, while \b1 next to \fad still applies. \N and \n become line breaks and \h is
    // dropped. A block with no backslash tag stays as text.
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"{\\b1}x{\\b0}", L"@@<x@@>"},
        {L"{\\b700}x", L"@@>x"}, // a weight is not 1: bold off
        {L"{\\i1}x{\\i}", L"@@/x@@\\"},
        {L"{\\u1}x{\\u0}", L"@@_x@@-"},
        {L"{\\c&H0000FF&}x", L"@@^ff0000x"},
        {L"{\\c}x", L"@@^ffffffx"},
        {L"{\\1c&H0000FF&\\bord2\\pos(10,20)}x", L"x"},
        {L"{\\fad(100,200)\\b1}x", L"@@<x"},
        {L"{note}x", L"{note}x"},
        {L"{\\ }x", L"{\\ }x"},
        {L"a\\Nb\\nc\\hd", L"a\nb\ncd"},
        {L"{x", L"{x"},
        // Each block is read once: a block without tags is text, the braces inside it too.
        {L"{{\\b1}x", L"@@<x"},
        {L"{a{b}c{\\i1}d", L"{a{b}c@@/d"},
        {L"{{{", L"{{{"},
        {L"{{{}{\\u1}", L"{{{}@@_"},
    };
    // The input text goes with each failure, so a broken row can be found without an index.
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(ConvertSsaText(c.text, 0x00FFFFFF).GetString()), c.expected) << c.text;
}

// A dialogue line comes from the file: however its braces lie, the conversion reads each
// character a bounded number of times, not once per brace before it.
TEST(TextSubParserTest, SsaBracesCostTheLineOnce)
{
    // 20000 braces make a cost that grows with every brace before it exceed the bound many times
    // over, while a linear pass stays under it.
    const int n = 20000;
    const std::wstring opens(n, L'{');
    std::wstring tagged;
    // Each block opens a tag and none closes until the single brace appended to this text below.
    for (int i = 0; i < n; ++i)
        tagged += L"{\\b1";
    std::wstring closed;
    for (int i = 0; i < n; ++i)
        closed += L"{a}";
    const struct {
        const char* name;
        std::wstring text;
    } lines[] = {
        {"opening braces only", opens},
        {"opening braces, one close", opens + L"}"},
        {"a close, then opening braces", L"}" + opens + L"x"},
        {"unclosed tags, one close", tagged + L"}"},
        {"many small blocks", closed},
        {"a block, then opening braces", L"{\\i1}" + opens},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        long long work = 0;
        // The third argument counts the conversion's steps; the output itself is not checked here.
        ConvertSsaText(line.text.c_str(), 0x00FFFFFF, &work);
        // The bound is three steps per character plus a constant 8, whatever the brace pattern.
        EXPECT_LE(work, 3LL * static_cast<long long>(line.text.size()) + 8);
    }
}

// Writes a UTF-16 little-endian file: the FF FE byte-order mark, then each unit as its low byte
// and then its high byte.
std::string Utf16File(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t ch : text) {
        bytes += char(ch & 0xFF);
        bytes += char(ch >> 8);
    }
    return bytes;
}

// The files go through LoadSubtitleProvider, so the reader's decoding and line splitting are
// tested with the parser. CR LF ends a line, a lone CR stays in the text, and 0x1A ends the text
// whether or not a line break comes before it.
TEST(TextSubParserTest, LineEndingsOfFiles)
{
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* expected;
    };
    const std::string cue = "1\n00:00:01,000 --> 00:00:02,000\n";
    const Case cases[] = {
        {"LF", cue + "A\n", L"1000:A|2000:"},
        {"CR LF", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n", L"1000:A|2000:"},
        {"lone CR stays in the line", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\rB\r\n", L"1000:A\rB|2000:"},
        {"last line unterminated", cue + "A", L"1000:A|2000:"},
        {"end-of-file mark", cue + "A\n\x1A", L"1000:A|2000:"},
        {"end-of-file mark after the last line", cue + "A\x1A", L"1000:A|2000:"},
        {"UTF-16", Utf16File(L"1\r\n00:00:01,000 --> 00:00:02,000\r\n\uC548\r\n"), L"1000:\uC548|2000:"},
        // The odd byte is a unit of its own, and the text still ends.
        {"UTF-16 of odd length", Utf16File(L"1\n00:00:01,000 --> 00:00:02,000\nA") + "B", L"1000:AB|2000:"},
    };
    zctest::TempFolder folder(L"sublines");
    for (const Case& c : cases) {
        const std::wstring path = folder.Write(L"cue.srt", c.bytes);
        // Code page 0 here; the CodePages test passes 949 in the same place to read Korean bytes.
        SSubOpenParam param = {0x00FFFFFF, 0, 0, 23976, 1000};
        ISubPicProvider* provider = nullptr;
        ASSERT_EQ(LoadSubtitleProvider(&provider, path.c_str(), &param), S_OK) << c.what;
        EXPECT_EQ(Dump(provider), c.expected) << c.what;
        provider->Release();
    }
}

// A detector that records the buffer size and the preferred page it was given, and returns a fixed
// result and page, so the reader's choice can be checked apart from any real detection.
class FixedDetector : public ISubtitleCodePageDetector {
public:
    FixedDetector(HRESULT result, UINT codePage) : m_result(result), m_codePage(codePage) {}
    HRESULT Detect(const BYTE*, int size, UINT preferred, UINT* codePage) override
    {
        seenSize = size;
        seenPreferred = preferred;
        *codePage = m_codePage;
        return m_result;
    }
    // The starting values differ from any value the reader passes, so a changed value shows that
    // Detect was called.
    int seenSize = -1;
    UINT seenPreferred = 12345;

private:
    HRESULT m_result;
    UINT m_codePage;
};

// The tail of 6000 line breaks makes the file longer than the 5000 bytes the detector is shown.
TEST(TextSubParserTest, CodePages)
{
    // "안녕" in code page 949, then a long tail so that detection sees only the file's start.
    const std::string korean = "\xBE\xC8\xB3\xE7";
    zctest::TempFolder folder(L"subcp");
    const std::wstring path =
        folder.Write(L"ko.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + korean + "\n" + std::string(6000, '\n'));

    // The open parameters carry 949, and the two Korean characters come out decoded.
    SSubOpenParam param = {0x00FFFFFF, 0, 949, 23976, 1000};
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(LoadSubtitleProvider(&provider, path.c_str(), &param), S_OK);
    EXPECT_EQ(Dump(provider), L"1000:\uC548\uB155|2000:");
    provider->Release();

    // Each row maps the detector's result and page to the page the reader used. A Western guess of
    // 437 and a failed detection both leave 0, which is the fallback below.
    struct Case {
        const char* what;
        HRESULT result;
        UINT detected;
        UINT expected;
    } cases[] = {
        {"Korean detected", S_OK, 949, 949},
        {"a Western guess is not trusted", S_OK, 437, 0},
        {"no detection", E_NOTIMPL, 949, 0},
    };
    for (const Case& c : cases) {
        FixedDetector detector(c.result, c.detected);
        SSubtitleTextOptions options;
        // With a requested page of -1 the reader asks the detector, as the recorded size shows for
        // every row.
        options.requestedCodePage = -1;
        options.fallbackCodePage = 0;
        options.detector = &detector;
        CString text;
        UINT used = 99;
        ASSERT_TRUE(ReadSubtitleTextFile(path.c_str(), options, text, &used)) << c.what;
        EXPECT_EQ(used, c.expected) << c.what;
        // Only the first 5000 bytes reach the detector, although the file is longer.
        EXPECT_EQ(detector.seenSize, 5000) << c.what;
        EXPECT_EQ(detector.seenPreferred, 0u) << c.what;
        // The text is checked only when 949 was used; with 0 the Korean bytes are not expected to
        // decode.
        if (c.expected == 949) {
            EXPECT_GE(text.Find(L"\uC548\uB155"), 0) << c.what;
        }
    }

    // The system's own detector never picks a Western page for plain text; under Wine it has none.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // sizeof includes the terminating NUL, which the length below leaves out.
    const BYTE ascii[] = "plain text only";
    SSubtitleTextOptions system;
    system.fallbackCodePage = 949;
    // On plain ASCII the system detector's answer is not taken, and the fallback 949 comes back.
    EXPECT_EQ(ChooseSubtitleCodePage(ascii, int(sizeof(ascii) - 1), system), 949u);
    CoUninitialize();
}

}  // namespace
