// The SAMI provider as the pipeline and the video filter use it: languages and the merged track,
// positions across a language change, reading files, hostile files and the loader.
#include <gtest/gtest.h>

#include "DsUnknown.h"
#include "SamiFile.h"
#include "SamiTestUtil.h"
#include "SubtitleLoader.h"
#include "SubtitleTestUtil.h"
#include "TempFolder.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

using samitest::Document;
using subtest::Dump;
using subtest::Held;

// Korean is declared first, so it is track 0 and English is track 1, which matches
// GetLanguageId(0) = 1042 and GetLanguageId(1) = 1033.
const wchar_t kTwoLanguages[] = L".KRCC { Name: Korean; lang: ko-KR; }\r\n.ENCC { Name: English; lang: en-US; }\r\n";
// Korean clears at 2000 and English at 2500, so between those times the merged track shows Hello
// above an empty Korean line.
const wchar_t kTwoLanguageBody[] =
    L"<SYNC Start=1000><P Class=KRCC>안녕\r\n<P Class=ENCC>Hello\r\n"
    L"<SYNC Start=2000><P Class=KRCC>&nbsp;\r\n"
    L"<SYNC Start=2500><P Class=ENCC>&nbsp;\r\n";

// The result starts with the FF FE byte-order mark, followed by each wchar_t as two bytes, low
// byte first.
std::string Utf16Le(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    return bytes;
}

// Each wide character is converted to a single char, so only ASCII text comes through unchanged.
// It is used here only on the document's ASCII parts.
std::string Narrow(const std::wstring& ascii)
{
    return std::string(ascii.begin(), ascii.end());
}

TEST(SamiFileTest, TwoLanguagesAndTheMergedTrack)
{
    Held<CSamiFile> file(new CSamiFile);
    ASSERT_TRUE(file->OpenText(Document(kTwoLanguages, kTwoLanguageBody).c_str(), 0x00FFFFFF, FALSE));
    ASSERT_EQ(file->GetLanguageCount(), 2);
    EXPECT_EQ(file->GetLanguageId(0), 1042);
    EXPECT_EQ(file->GetLanguageId(1), 1033);
    // An index outside 0 to count - 1 answers 0, whether it is too high or negative.
    EXPECT_EQ(file->GetLanguageId(2), 0);
    EXPECT_EQ(file->GetLanguageId(-1), 0);
    // 0 selects the merged track, which is the choice after opening a file with more than one
    // language.
    EXPECT_EQ(file->GetLanguage(), 0);
    // Later tracks above earlier ones: English over Korean.
    EXPECT_EQ(Dump(file.get()), L"1000:Hello\n안녕|2000:Hello\n |2500: ");

    // A language the file lacks (1041) still returns S_OK and falls back to 0, the merged track.
    const struct {
        int ask;
        int chosen;
        const wchar_t* entries;
    } choices[] = {
        {1042, 1042, L"1000:안녕|2000: "},
        {1033, 1033, L"1000:Hello|2500: "},
        {1041, 0, L"1000:Hello\n안녕|2000:Hello\n |2500: "},
        {0, 0, L"1000:Hello\n안녕|2000:Hello\n |2500: "},
    };
    for (const auto& c : choices) {
        EXPECT_EQ(file->SetLanguage(c.ask), S_OK) << c.ask;
        EXPECT_EQ(file->GetLanguage(), c.chosen) << c.ask;
        EXPECT_EQ(Dump(file.get()), c.entries) << c.ask;
    }
    EXPECT_TRUE(file->HasLanguage(0));
    EXPECT_TRUE(file->HasLanguage(1042));
    EXPECT_FALSE(file->HasLanguage(1041));

    ISamiLanguage* language = nullptr;
    // The language and provider interfaces belong to the same object, so querying back from
    // ISamiLanguage returns the same provider pointer. Each query adds a reference, and both are
    // released before Held drops its own.
    ASSERT_EQ(file->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(&language)), S_OK);
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(language->QueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&provider)), S_OK);
    EXPECT_EQ(provider, static_cast<ISubPicProvider*>(file.get()));
    provider->Release();
    language->Release();
}

// With a single track there is no merged track. Any request, including 0 and the absent 1042,
// settles on that track's 1033.
TEST(SamiFileTest, OneLanguage)
{
    Held<CSamiFile> file(new CSamiFile);
    ASSERT_TRUE(file->OpenText(Document(L".ENCC {Name:English;}\r\n", L"<SYNC Start=10><P Class=ENCC>a").c_str(),
                               0x00FFFFFF, FALSE));
    EXPECT_EQ(file->GetLanguageCount(), 1);
    EXPECT_EQ(file->GetParser().GetMergedTrack(), nullptr);
    const struct {
        int ask;
        int chosen;
    } choices[] = {{0, 1033}, {1033, 1033}, {1042, 1033}};
    for (const auto& c : choices) {
        file->SetLanguage(c.ask);
        EXPECT_EQ(file->GetLanguage(), c.chosen) << c.ask;
        EXPECT_EQ(Dump(file.get()), L"10:a") << c.ask;
    }
    // HasLanguage(0) is true even though no merged track exists.
    EXPECT_TRUE(file->HasLanguage(0));
    EXPECT_FALSE(file->HasLanguage(1042));
}

// OpenText fails when no cue survives parsing: empty text, text with no tags, a cue before any
// SYNC, or a quoted class.
TEST(SamiFileTest, NothingToShowDoesNotOpen)
{
    const wchar_t* texts[] = {
        L"",
        L"just some words\r\n",
        L"<SAMI><BODY><P Class=ENCC>no sync</BODY></SAMI>",
        L"<SAMI><BODY><SYNC Start=1><P Class=\"ENCC\">quoted class</BODY></SAMI>",
    };
    for (const wchar_t* text : texts) {
        Held<CSamiFile> file(new CSamiFile);
        EXPECT_FALSE(file->OpenText(text, 0x00FFFFFF, FALSE)) << text;
    }
}

// A walk kept across a language change restarts at the new list's head.
TEST(SamiFileTest, PositionsAfterALanguageChange)
{
    Held<CSamiFile> file(new CSamiFile);
    ASSERT_TRUE(file->OpenText(Document(kTwoLanguages, kTwoLanguageBody).c_str(), 0x00FFFFFF, FALSE));
    file->SetLanguage(1033);
    // Times are REFERENCE_TIME in 100 ns units, so 30000000 is 3 s. That is after English clears
    // at 2500 ms, so the text is the clearing space.
    const POSITION english = file->FindAt(nullptr, 30000000);
    LPCWSTR text = nullptr;
    ASSERT_EQ(file->GetText(english, &text), S_OK);
    EXPECT_STREQ(text, L" ");

    file->SetLanguage(1042);
    // The first call after the change resolves the track: GetNext answers its head.
    POSITION moved = file->GetNext(english);
    EXPECT_EQ(moved, file->GetHeadPosition());
    // Calling SetLanguage again, even with the same id, makes the next call treat its position as
    // stale once more, and the GetPrev check depends on this.
    file->SetLanguage(1042);
    moved = file->GetPrev(english);
    EXPECT_EQ(moved, file->GetHeadPosition());

    file->SetLanguage(1042);
    // The stale english hint is ignored again. 1.5 s falls inside Korean's cue from 1000 to 2000.
    const POSITION korean = file->FindAt(english, 15000000);
    ASSERT_EQ(file->GetText(korean, &text), S_OK);
    EXPECT_STREQ(text, L"안녕");
    // Once the change is taken, hints count again.
    EXPECT_EQ(file->FindAt(korean, 25000000), file->GetTailPosition());
    EXPECT_EQ(file->GetNext(file->GetTailPosition()), nullptr);

    // With a delay of -1 s, a lookup at 2.5 s lands on the head cue, while GetStart still reports
    // the stored 1 s start.
    file->SetDelay(-10000000);
    EXPECT_EQ(file->FindAt(nullptr, 25000000), file->GetHeadPosition());
    REFERENCE_TIME start = 0;
    EXPECT_EQ(file->GetStart(korean, &start), S_OK);
    EXPECT_EQ(start, 10000000);
    // A null position is rejected with E_INVALIDARG rather than treated as the head.
    EXPECT_EQ(file->GetStart(nullptr, &start), E_INVALIDARG);
    EXPECT_EQ(file->GetText(nullptr, &text), E_INVALIDARG);
}

// The pipeline's language choice runs on the UI thread while the video filter walks the entries.
TEST(SamiFileTest, LanguageChangesWhileAnotherThreadWalks)
{
    std::wstring body;
    for (int i = 0; i < 100; ++i) {
        body += L"<SYNC Start=" + std::to_wstring(i * 1000) + L"><P Class=KRCC>ko " + std::to_wstring(i) +
                L"\r\n<P Class=ENCC>en " + std::to_wstring(i) + L"\r\n";
    }
    // A raw pointer with a manual AddRef lets the walker thread hold and release its own
    // reference.
    CSamiFile* file = new CSamiFile;
    file->AddRef();
    ASSERT_TRUE(file->OpenText(Document(kTwoLanguages, body).c_str(), 0x00FFFFFF, FALSE));
    // The count is taken after the file exists, so the final check sees exactly this object
    // disappear.
    const LONG objectsBefore = CBaseObject::ObjectsActive();

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    file->AddRef(); // the walker's
    std::thread walker([file, &done, &bad] {
        // The walker runs at least 1000 rounds and keeps going until done. Each lookup at (round %
        // 100) s + 0.5 s hits a cue, and whichever list is current, its text starts with "ko " or
        // "en ", since in the merged list English stacks above Korean.
        for (int round = 0; !done || round < 1000; ++round) {
            const POSITION pos = file->FindAt(nullptr, REFERENCE_TIME(round % 100) * 10000000 + 5000000);
            LPCWSTR text = nullptr;
            if (file->GetText(pos, &text) != S_OK || !text ||
                (wcsncmp(text, L"ko ", 3) != 0 && wcsncmp(text, L"en ", 3) != 0))
                ++bad;
        }
        file->Release();
    });
    const int languages[] = {1042, 1033, 0};
    for (int i = 0; i < 3000; ++i) {
        const int language = languages[i % 3];
        file->SetLanguage(language);
        // Whatever the walker did meanwhile, a lookup now answers from the new list.
        const POSITION pos = file->FindAt(nullptr, 15000000);
        LPCWSTR text = nullptr;
        if (file->GetText(pos, &text) != S_OK || !text)
            ++bad;
        else if (language == 1042 && wcscmp(text, L"ko 1") != 0)
            ++bad;
        else if (language == 1033 && wcscmp(text, L"en 1") != 0)
            ++bad;
        else if (language == 0 && wcscmp(text, L"en 1\nko 1") != 0)
            ++bad;
    }
    done = true;
    walker.join();
    EXPECT_EQ(bad.load(), 0);
    file->Release();
    // The walker's Release and this one drop the last references, so one object fewer than counted
    // above remains.
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore - 1);
}

// Answers what a test says, as MLang would.
class FixedDetector : public ISubtitleCodePageDetector {
public:
    // The detector ignores the bytes and always reports the code page it was given, so a case can
    // choose what detection answers.
    explicit FixedDetector(UINT codePage) : m_codePage(codePage) {}
    HRESULT Detect(const BYTE*, int, UINT, UINT* codePage) override
    {
        *codePage = m_codePage;
        return S_OK;
    }

private:
    UINT m_codePage;
};

TEST(SamiFileTest, ReadingFiles)
{
    const std::wstring document = Document(L".KRCC {Name:Korean;}\r\n", L"<SYNC Start=1000><P Class=KRCC>TEXT\r\n");
    const size_t at = document.find(L"TEXT");
    // The document is split around "TEXT" so the raw CP949 bytes can be spliced in between the
    // ASCII halves.
    const std::string before = Narrow(document.substr(0, at)), after = Narrow(document.substr(at + 4));
    const std::string cp949 = before + "\xBE\xC8\xB3\xE7" + after; // 안녕

    FixedDetector korean(949), western(1252);
    struct Case {
        const char* what;
        std::string bytes;
        // -1 asks the detector for the code page. UTF-16 with its mark is read as UTF-16 even
        // though 1252 is passed. An odd trailing byte still yields "c".
        int codePage;
        ISubtitleCodePageDetector* detector;
        const wchar_t* expected;
    } cases[] = {
        {"code page 949", cp949, 949, nullptr, L"1000:안녕"},
        {"detected 949", cp949, -1, &korean, L"1000:안녕"},
        {"UTF-16LE with its mark", Utf16Le(Document(L".KRCC {Name:Korean;}\r\n",
                                                    L"<SYNC Start=1000><P Class=KRCC>안녕\r\n")),
         1252, nullptr, L"1000:안녕"},
        {"UTF-16 cut in a character", Utf16Le(L"<SYNC Start=5><P Class=KRCC>ab") + "c", -1, nullptr, L"5:abc"},
    };
    zctest::TempFolder folder(L"samiread");
    for (const Case& c : cases) {
        const std::wstring path = folder.Write(L"a.smi", c.bytes);
        Held<CSamiFile> file(new CSamiFile);
        file->SetCodePageDetector(c.detector);
        ASSERT_TRUE(file->Open(path.c_str(), 0x00FFFFFF, FALSE, c.codePage)) << c.what;
        EXPECT_EQ(Dump(file.get()), c.expected) << c.what;
    }
    // A Western guess is not believed: the bytes are read in the system's code page, not as Korean.
    const std::wstring path = folder.Write(L"b.smi", cp949);
    Held<CSamiFile> file(new CSamiFile);
    file->SetCodePageDetector(&western);
    ASSERT_TRUE(file->Open(path.c_str(), 0x00FFFFFF, FALSE, -1));
    EXPECT_NE(Dump(file.get()), L"1000:안녕");
    // When the Western guess is refused, the parser reports code page 0.
    EXPECT_EQ(file->GetParser().GetCodePage(), 0u);
}

TEST(SamiFileTest, SizeLimit)
{
    const std::string cue = "<SAMI><BODY><SYNC Start=7><P Class=ENCC>a\r\n</BODY></SAMI>\r\n<!--";
    zctest::TempFolder folder(L"samisize");
    for (const size_t size : {size_t(9999999), size_t(10000000)}) {
        // The padding sits inside an SGML comment, so it adds no cues. Subtracting 3 leaves room
        // for "-->", which makes the file exactly size bytes: 9,999,999 bytes opens and 10,000,000
        // does not.
        std::string bytes = cue + std::string(size - cue.size() - 3, 'x') + "-->";
        const std::wstring path = folder.Write(L"big.smi", bytes);
        Held<CSamiFile> file(new CSamiFile);
        EXPECT_EQ(file->Open(path.c_str(), 0x00FFFFFF, FALSE, 0), size == 9999999) << size;
    }
}

// Files built to make a parser slow or deep; each must load (or be refused) and leave.
TEST(SamiFileTest, HostileFiles)
{
    {
        Held<CSamiFile> file(new CSamiFile);
        // Five million '<' characters yield no cue, so the open is refused.
        EXPECT_FALSE(file->OpenText(std::wstring(5000000, L'<').c_str(), 0x00FFFFFF, FALSE));
    }
    {
        std::wstring body = L"<SYNC Start=1><P Class=ENCC>";
        for (int i = 0; i < 10000; ++i)
            body += L"<font color=red>";
        body += L"deep";
        for (int i = 0; i < 10000; ++i)
            body += L"</font>";
        Held<CSamiFile> file(new CSamiFile);
        ASSERT_TRUE(file->OpenText(Document(L"", body).c_str(), 0x00FFFFFF, FALSE));
        LPCWSTR text = nullptr;
        ASSERT_EQ(file->GetText(file->GetHeadPosition(), &text), S_OK);
        const std::wstring got = text;
        // After all 10000 FONT tags close, the text ends on the default colour marker, which is 9
        // characters long.
        EXPECT_EQ(got.substr(got.size() - 9), L"@@^ffffff");
    }
    {
        // Class names are letters: 50,000 of them in base 26.
        auto letters = [](int n) {
            // letters writes four base-26 digits, least significant first. 50000 is below 26^4, so
            // every name is distinct.
            std::wstring name;
            for (int i = 0; i < 4; ++i, n /= 26)
                name += wchar_t(L'A' + n % 26);
            return name;
        };
        std::wstring styles;
        for (int i = 0; i < 50000; ++i)
            styles += L".X" + letters(i) + L" { Name: Lang" + std::to_wstring(i) + L"; }\r\n";
        Held<CSamiFile> file(new CSamiFile);
        // The lower-case "x" still matches the rule ".X...", so only that class is used and there
        // is one language. Its name comes out upper-cased.
        const std::wstring body = L"<SYNC Start=1><P Class=x" + letters(49999) + L">a";
        ASSERT_TRUE(file->OpenText(Document(styles, body).c_str(), 0x00FFFFFF, FALSE));
        ASSERT_EQ(file->GetLanguageCount(), 1);
        EXPECT_EQ(std::wstring(file->GetParser().GetTrack(0)->languageName.GetString()), L"LANG49999");
    }
    {
        // Out-of-order starts are sorted by exchange, which is quadratic by design.
        std::wstring body;
        for (int i = 20000; i > 0; --i)
            body += L"<SYNC Start=" + std::to_wstring(i * 10) + L"><P Class=ENCC>c\r\n";
        Held<CSamiFile> file(new CSamiFile);
        ASSERT_TRUE(file->OpenText(Document(L"", body).c_str(), 0x00FFFFFF, FALSE));
        REFERENCE_TIME first = 0, last = 0;
        file->GetStart(file->GetHeadPosition(), &first);
        file->GetStart(file->GetTailPosition(), &last);
        // Starts are in ms and times in 100 ns units: the first cue is 10 ms and the last is
        // 200000 ms.
        EXPECT_EQ(first, 10 * 10000);
        EXPECT_EQ(last, 200000 * 10000LL);
    }
}

// The loader reads as SAMI whatever no other reader claims, and the cast engine then chooses the
// language as it does when a file source opens.
TEST(SamiLoaderTest, LoadsAndChoosesTheLanguage)
{
    zctest::TempFolder folder(L"samiload");
    const std::wstring smi = folder.Write(L"movie.smi", Narrow(Document(kTwoLanguages,
        L"<SYNC Start=1000><P Class=KRCC>ko\r\n<P Class=ENCC>en\r\n")));
    const std::wstring txt = folder.Write(L"notes.txt", "just some words\r\n");
    const SSubOpenParam param = {0x00FFFFFF, 0, 949, 23976, 1000};

    // provider is seeded with a non-null value so the check can see it reset to nullptr when
    // loading fails.
    ISubPicProvider* provider = reinterpret_cast<ISubPicProvider*>(1);
    EXPECT_EQ(LoadSubtitleProvider(&provider, txt.c_str(), &param), E_FAIL);
    EXPECT_EQ(provider, nullptr);
    EXPECT_EQ(OpenSamiProvider(smi.c_str(), nullptr), nullptr);

    const struct {
        int lcid; // the pipeline's language setting, 0 for the system's
        const wchar_t* entries;
    } cases[] = {
        {1042, L"1000:ko"},
        {1033, L"1000:en"},
        {0, GetSystemDefaultLCID() == 1042 ? L"1000:ko" : GetSystemDefaultLCID() == 1033 ? L"1000:en" : L"1000:en\nko"},
    };
    for (const auto& c : cases) {
        const LONG objectsBefore = CBaseObject::ObjectsActive();
        ASSERT_EQ(LoadSubtitleProvider(&provider, smi.c_str(), &param), S_OK);
        ISamiLanguage* language = nullptr;
        ASSERT_EQ(provider->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(&language)), S_OK);
        EXPECT_EQ(language->SetLanguage(c.lcid ? c.lcid : int(GetSystemDefaultLCID())), S_OK);
        language->Release();
        EXPECT_EQ(Dump(provider), c.entries) << c.lcid;
        EXPECT_EQ(provider->GetKind(), SUBPIC_KIND_TEXT);
        // The loader hands over the only reference, so Release returns 0 and the active object
        // count is back to its earlier value.
        EXPECT_EQ(provider->Release(), 0u);
        EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
    }
}

}  // namespace
