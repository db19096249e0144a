/*
 * Checks the INI reader: text parsed into sections of name/value entries, case-insensitive
 * lookups, integer conversion, loading UTF-16 files with a mark or narrow files in a chosen code
 * page, a size limit, and byte-buffer parsing that keeps to its length and survives random input.
 * Most lookups run against one sample text in which each line exercises one parsing rule, and a
 * table lists the result expected for it. A section met twice, in any case, merges into the first.
 * Parse adds to what is held, while LoadFile starts over.
 */
#include "IniFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zctest::TempFolder;

// Builds a UTF-16LE file image: the FF FE mark, then each 16-bit unit low byte first, so U+BC29
// becomes 29 BC.
std::string Utf16LeWithMark(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// No sample value equals kMissing, so getting it back means the lookup failed.
const wchar_t kMissing[] = L"<missing>";

// The lookups below all run against this text.
const wchar_t kSample[] =
    L"orphan=before any section\r\n"
    L"[ Strings ]\r\n"
    L"name = value ; note\r\n"
    L"quoted = \"a;b\" more text\r\n"
    L"\"a = b\" = 1\r\n"
    L"twice=first\r\n"
    L"twice=second\r\n"
    L"=no key\r\n"
    L"empty=\r\n"
    L"  \t spaced\t=\t  x y  \t\r\n"
    L"; comment=ignored\r\n"
    L"no equals sign\r\n"
    L"open=\"unterminated ; kept\r\n"
    L"\"unclosed = 1\r\n"
    L"\"nothing=after\"\r\n"
    L"\"key\"x = 1\r\n"
    L"c\rr=l\rf\r\n"
    L"[a]=b\r\n"
    L"[\r\n"
    L"[]\r\n"
    L"lost=after an empty section name\r\n"
    L"[strings]\r\n"
    L"later=merged into the first spelling\r\n"
    L"[Numbers]\n"
    L"dec=12abc\n"
    L"letters=abc\n"
    L"hex=0x1F\n"
    L"octal=010\n"
    L"negative= -42\n"
    L"[Korean]\n"
    L"제목=방송 시작\n"
    L"last=no line feed";

struct LookupCase
{
    const wchar_t* section;
    const wchar_t* key;
    // Only the first entry of a duplicated key is found.
    const wchar_t* value;   // kMissing when the lookup must fail
};

// Values end at an unquoted ';' and are trimmed. A quoted value keeps its ';' and drops the text
// after the closing quote. Of duplicate keys the first wins. Entries before any section, after
// "[]", with an empty key or with text after a quoted key are lost. Stray CRs inside a line
// vanish, so c\rr=l\rf reads as cr=lf, and "[a]=b" is an entry rather than a header.
const LookupCase kLookups[] = {
    { L"Strings", L"name", L"value" },
    { L"STRINGS", L"NAME", L"value" },
    { L"strings", L"quoted", L"a;b" },
    { L"Strings", L"a = b", L"1" },
    { L"Strings", L"twice", L"first" },
    { L"Strings", L"", kMissing },
    { L"Strings", L"empty", L"" },
    { L"Strings", L"spaced", L"x y" },
    { L"Strings", L"; comment", kMissing },
    { L"Strings", L"open", L"unterminated ; kept" },
    { L"Strings", L"\"unclosed", kMissing },
    { L"Strings", L"unclosed", kMissing },
    { L"Strings", L"nothing=after", kMissing },
    { L"Strings", L"key", kMissing },
    { L"Strings", L"cr", L"lf" },
    { L"Strings", L"[a]", L"b" },
    { L"Strings", L"lost", kMissing },
    { L"Strings", L"orphan", kMissing },
    { L"Strings", L"later", L"merged into the first spelling" },
    { L"Korean", L"제목", L"방송 시작" },
    { L"korean", L"last", L"no line feed" },
    { L"Nowhere", L"name", kMissing },
};

} // namespace

TEST(IniFile, LookupsInParsedText)
{
    CIniFile ini;
    ASSERT_TRUE(ini.Parse(kSample));
    for (const auto& c : kLookups) {
        SCOPED_TRACE(testing::Message() << "[" << CStringA(c.section).GetString() << "] "
                                        << CStringA(c.key).GetString());
        bool present = std::wstring(c.value) != kMissing;

        EXPECT_EQ(ini.GetString(c.section, c.key, kMissing), CStringW(c.value));

        // On failure Lookup leaves its out parameter alone, which the "untouched" value checks.
        CStringW looked = L"untouched";
        EXPECT_EQ(ini.Lookup(c.section, c.key, looked), present ? TRUE : FALSE);
        EXPECT_EQ(looked, present ? CStringW(c.value) : CStringW(L"untouched"));

        // FindEntry hands back the stored entry, whose name may differ in case from the key asked
        // for, as with NAME and name.
        CNameValue entry(L"k", L"v");
        EXPECT_EQ(ini.FindEntry(c.section, c.key, entry), present ? TRUE : FALSE);
        if (present) {
            EXPECT_EQ(entry.m_strName.CompareNoCase(c.key), 0);
            EXPECT_EQ(entry.m_strValue, c.value);
        }
    }
}

TEST(IniFile, SectionsMergeByNameAndKeepFileOrder)
{
    CIniFile ini;
    ini.Parse(kSample);
    std::vector<std::wstring> names;
    for (POSITION pos = ini.GetHeadPosition(); pos;)
        names.push_back(ini.GetNextSection(pos)->GetName().GetString());
    // Only three sections: [strings] merged into Strings, and the "[" and "[]" lines made none.
    EXPECT_EQ(names, (std::vector<std::wstring>{ L"Strings", L"Numbers", L"Korean" }));

    // Duplicate keys both stay, in file order.
    const CIniSection* strings = ini.FindSection(L"sTrInGs");
    ASSERT_NE(strings, nullptr);
    std::vector<std::wstring> values;
    for (POSITION pos = strings->GetHeadPosition(); pos;) {
        const CNameValue* e = strings->GetNext(pos);
        if (e->m_strName == L"twice")
            values.push_back(e->m_strValue.GetString());
    }
    EXPECT_EQ(values, (std::vector<std::wstring>{ L"first", L"second" }));

    // AddSection returns the existing section for a name in any case and otherwise adds a new
    // empty one, taking the count from 3 to 4.
    EXPECT_EQ(ini.AddSection(L"NUMBERS"), ini.FindSection(L"Numbers"));
    CIniSection* added = ini.AddSection(L"New");
    EXPECT_EQ(added->GetCount(), 0);
    EXPECT_EQ(ini.GetSectionCount(), 4);

    // Parse adds to what is held.
    ini.Parse(L"[new]\nk=v\n[Numbers]\nextra=1");
    EXPECT_EQ(ini.GetSectionCount(), 4);
    EXPECT_EQ(ini.GetString(L"New", L"k", L""), L"v");
    EXPECT_EQ(ini.GetInt(L"Numbers", L"extra", 0), 1);
    // With radix 16, "0x1F" still reads as 31.
    EXPECT_EQ(ini.GetInt(L"Numbers", L"hex", 0, 16), 31);

    ini.RemoveAll();
    EXPECT_EQ(ini.GetSectionCount(), 0);
    EXPECT_EQ(ini.FindSection(L"Strings"), nullptr);
}

TEST(IniFile, GetIntConvertsLikeStrtol)
{
    CIniFile ini;
    ini.Parse(kSample);
    // Radix 0 takes the base from the prefix as strtol does: 0x1F gives 31 and 010 gives 8, while
    // radix 10 reads 010 as 10. The text "12abc" stops at the first non-digit and gives 12.
    struct {
        const wchar_t* key;
        int radix;
        int expected;
    } cases[] = {
        { L"dec", 10, 12 },
        { L"letters", 10, 0 },   // no digits: 0, not the default
        { L"hex", 16, 31 },
        { L"hex", 0, 31 },
        { L"octal", 0, 8 },
        { L"octal", 10, 10 },
        { L"negative", 10, -42 },
        { L"missing", 10, -7 },  // the default
        { L"dec", 1, 0 },        // a radix the runtime refuses
        { L"dec", 37, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetInt(L"Numbers", c.key, -7, c.radix), c.expected)
            << CStringA(c.key).GetString() << " radix " << c.radix;
    // A missing section falls back to the default just as a missing key does.
    EXPECT_EQ(ini.GetInt(L"Nowhere", L"dec", -7, 10), -7);
}

TEST(IniFile, LoadsUtf16WithMark)
{
    TempFolder folder(L"ini");
    std::wstring text = L"[GENERAL]\r\nCODEPAGE=949\r\n[TEXT]\r\nTEXT_APP_NAME=제브캐스트 스튜디오\r\n";
    std::wstring path = folder.Write(L"korean16.ini", Utf16LeWithMark(text));

    CIniFile ini;
    ini.m_nCodePage = 1252;   // not used for UTF-16
    ASSERT_TRUE(ini.LoadFile(path.c_str()));
    EXPECT_EQ(ini.GetInt(L"GENERAL", L"CODEPAGE", 0), 949);
    EXPECT_EQ(ini.GetString(L"text", L"text_app_name", L""), L"제브캐스트 스튜디오");
}

TEST(IniFile, LoadsNarrowTextInTheCodePageSetBeforeLoading)
{
    TempFolder folder(L"ini");
    // "[일반]", "제목=방송 시작" and "한국어" in code page 949.
    std::string bytes = "[\xC0\xCF\xB9\xDD]\r\n"
                        "\xC1\xA6\xB8\xF1=\xB9\xE6\xBC\xDB\x20\xBD\xC3\xC0\xDB\r\n"
                        "lang=\xC7\xD1\xB1\xB9\xBE\xEE\r\n";
    std::wstring path = folder.Write(L"korean949.ini", bytes);

    CIniFile ini;
    // m_nCodePage must be set before LoadFile, because the narrow bytes are converted with it
    // while the file is read.
    ini.m_nCodePage = 949;
    ASSERT_TRUE(ini.LoadFile(path.c_str()));
    EXPECT_EQ(ini.GetString(L"일반", L"제목", L""), L"방송 시작");
    EXPECT_EQ(ini.GetString(L"일반", L"lang", L""), L"한국어");

    // A new setting counts from the next load on.
    ini.m_nCodePage = 1252;
    EXPECT_EQ(ini.GetString(L"일반", L"lang", L""), L"한국어");
    ASSERT_TRUE(ini.LoadFile(path.c_str()));
    // Read with code page 1252, each of these bytes becomes the character of the same value, so
    // the section exists only under that spelling and the earlier one is gone.
    EXPECT_EQ(ini.FindSection(L"일반"), nullptr);
    EXPECT_EQ(ini.GetSectionCount(), 1);
    CIniSection* section = ini.FindSection(L"\u00C0\u00CF\u00B9\u00DD");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(ini.GetString(section->GetName(), L"lang", L""), L"\u00C7\u00D1\u00B1\u00B9\u00BE\u00EE");

    ini.m_nCodePage = CP_UTF8;
    // CP_UTF8 is accepted as a code page too.
    path = folder.Write(L"utf8.ini", "[s]\nk=\xEB\xB0\xA9\xEC\x86\xA1\n");
    ASSERT_TRUE(ini.LoadFile(path.c_str()));
    EXPECT_EQ(ini.GetString(L"s", L"k", L""), L"방송");
}

TEST(IniFile, SizeLimit)
{
    // The last entry sits at the very end, so a load that stops short shows.
    const std::string head = "[s]\r\nfirst=1\r\n";
    const std::string tail = "\r\nlast=2";
    // Builds a file of exactly size bytes. The filler starts with ';', so it reads as a comment
    // line, and last=2 closes the file. For example, 1000000 gives 1000000 - 14 - 8 = 999978
    // filler bytes.
    auto fileOfSize = [&](size_t size) {
        std::string filler(size - head.size() - tail.size(), 'x');
        filler[0] = ';';
        return head + filler + tail;
    };

    TempFolder folder(L"ini");
    std::wstring fits = folder.Write(L"fits.ini", fileOfSize(1000000));
    // 1000000 bytes is the most a load accepts; one byte more makes LoadFile fail.
    std::wstring tooLarge = folder.Write(L"toolarge.ini", fileOfSize(1000001));

    CIniFile ini;
    ASSERT_TRUE(ini.LoadFile(fits.c_str()));
    EXPECT_EQ(ini.GetInt(L"s", L"first", 0), 1);
    EXPECT_EQ(ini.GetInt(L"s", L"last", 0), 2);

    // A failed load leaves nothing of the earlier one.
    EXPECT_FALSE(ini.LoadFile(tooLarge.c_str()));
    EXPECT_EQ(ini.GetSectionCount(), 0);

    ASSERT_TRUE(ini.LoadFile(fits.c_str()));
    // A missing file fails too and also clears what the previous load held.
    EXPECT_FALSE(ini.LoadFile((folder.Write(L"x.ini", "") + L".missing").c_str()));
    EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST(IniFile, ShortAndEmptyFilesLoadEmpty)
{
    TempFolder folder(L"ini");
    CIniFile ini;
    // An empty file, a lone '[', a bare mark, and a mark followed by one odd byte all load
    // successfully with no sections.
    for (const char* content : { "", "[", "\xFF\xFE", "\xFF\xFE[" }) {
        std::wstring path = folder.Write(L"short.ini", content);
        EXPECT_TRUE(ini.LoadFile(path.c_str())) << content;
        EXPECT_EQ(ini.GetSectionCount(), 0) << content;
    }
}

TEST(IniFile, ParseBytesStaysInsideTheGivenLength)
{
    // The bytes after the given length are not zero: a reader that relied on
    // a terminator would take them into the value.
    CIniFile ini;
    const char narrow[] = "[s]\nk=vEXTRA";
    // Length 7 covers "[s]\nk=v", so the value ends at v although EXTRA follows without a zero in
    // between.
    ini.ParseBytes(reinterpret_cast<const BYTE*>(narrow), 7);
    EXPECT_EQ(ini.GetString(L"s", L"k", kMissing), L"v");

    ini.RemoveAll();
    std::string wide = Utf16LeWithMark(L"[s]\nk=vEXTRA");
    // 2 + 2 * 7 bytes is the mark plus seven UTF-16 units.
    ini.ParseBytes(reinterpret_cast<const BYTE*>(wide.data()), 2 + 2 * 7);
    EXPECT_EQ(ini.GetString(L"s", L"k", kMissing), L"v");

    // An odd last byte becomes a character of its own (U+BC29 cut to 0x29).
    ini.RemoveAll();
    wide = Utf16LeWithMark(L"[s]\nk=\uBC29");
    // 2 + 2 * 6 + 1 bytes is the mark, six whole units and the low byte of the seventh.
    ini.ParseBytes(reinterpret_cast<const BYTE*>(wide.data()), 2 + 2 * 6 + 1);
    EXPECT_EQ(ini.GetString(L"s", L"k", kMissing), L")");

    // A zero ends the text within the length too.
    ini.RemoveAll();
    const char zero[] = "[s]\nk=v\0[t]\nk=w";
    // sizeof - 1 drops only the array's own final zero; the embedded zero still stops parsing, so
    // section t is never read.
    ini.ParseBytes(reinterpret_cast<const BYTE*>(zero), sizeof(zero) - 1);
    EXPECT_EQ(ini.GetString(L"s", L"k", kMissing), L"v");
    EXPECT_EQ(ini.FindSection(L"t"), nullptr);

    ini.RemoveAll();
    ini.ParseBytes(reinterpret_cast<const BYTE*>("["), 1);
    // A lone '[' and a null buffer with a non-zero length both leave no sections.
    ini.ParseBytes(nullptr, 10);
    EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST(IniFile, ArbitraryBytesNeverCrash)
{
    // Files come from skin archives and downloads; whatever they hold, parsing
    // ends and lookups work.
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed makes the 300 rounds the same on every
    // run, and bits 16 to 23 of each step become the byte.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<BYTE>(seed >> 16);
    };
    const BYTE alphabet[] = { '[', ']', '=', ';', '"', ' ', '\t', '\r', '\n', 'a', 'B', 0, 0xFF, 0xFE, 0x80 };
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 1 to 200. Every third round uses fully random bytes and the others draw
        // from characters the parser reacts to. Odd rounds start with a UTF-16 mark, and every
        // fourth round uses code page 949, the rest 0.
        std::vector<BYTE> bytes(next() % 200 + 1);
        for (auto& b : bytes)
            b = (round % 3) ? alphabet[next() % sizeof(alphabet)] : next();
        if (round % 2 && bytes.size() >= 2) {
            bytes[0] = 0xFF;
            bytes[1] = 0xFE;
        }
        CIniFile ini;
        ini.m_nCodePage = (round % 4 == 0) ? 949 : 0;
        ini.ParseBytes(bytes.data(), static_cast<int>(bytes.size()));
        // The lookups after each parse must also complete, whatever sections the bytes produced.
        ini.GetString(L"a", L"B", L"");
        ini.GetInt(L"a", L"a", 0, 0);
    }
}
