// Hostile skin archives, built byte by byte here: declared sizes far beyond the data, entries that
// share bytes, device and traversal names, names that a cut to the path limit would turn unsafe,
// and the same names in folder skins; pictures past their bounds in either kind of skin.
#include "BmpBytes.h"
#include "TempFolder.h"

#include "ZXSkinErrors.h"
#include "ZXWindowMain.h"
#include "ZXZipReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zctest;

namespace {

DWORD Crc32(const std::string& data)
{
    DWORD crc = 0xFFFFFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

void Put16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, DWORD v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A stored-entry archive whose central records can lie: each entry may declare another size or
// point at another entry's local header.
struct ZipBuilder {
    struct Central {
        std::string name;
        DWORD crc, compressed, uncompressed, offset, attributes;
    };
    std::string bytes;
    std::vector<Central> central;

    // Returns the index of the entry; declared 0 means the data's own size.
    size_t Add(const std::string& name, const std::string& data, DWORD declared = 0)
    {
        const DWORD offset = static_cast<DWORD>(bytes.size());
        const DWORD size = declared ? declared : static_cast<DWORD>(data.size());
        Put32(bytes, 0x04034B50);
        Put16(bytes, 20);
        Put16(bytes, 0);
        Put16(bytes, 0);  // stored
        Put32(bytes, 0);
        Put32(bytes, Crc32(data));
        Put32(bytes, static_cast<DWORD>(data.size()));
        Put32(bytes, size);
        Put16(bytes, static_cast<unsigned>(name.size()));
        Put16(bytes, 0);
        bytes += name;
        bytes += data;
        central.push_back(Central{name, Crc32(data), static_cast<DWORD>(data.size()), size, offset, 0});
        return central.size() - 1;
    }

    std::string Finish() const
    {
        std::string out = bytes;
        const DWORD start = static_cast<DWORD>(out.size());
        for (const Central& c : central) {
            Put32(out, 0x02014B50);
            Put16(out, 20);
            Put16(out, 20);
            Put16(out, 0);
            Put16(out, 0);
            Put32(out, 0);
            Put32(out, c.crc);
            Put32(out, c.compressed);
            Put32(out, c.uncompressed);
            Put16(out, static_cast<unsigned>(c.name.size()));
            Put16(out, 0);
            Put16(out, 0);
            Put16(out, 0);
            Put16(out, 0);
            Put32(out, c.attributes);
            Put32(out, c.offset);
            out += c.name;
        }
        const DWORD size = static_cast<DWORD>(out.size()) - start;
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<unsigned>(central.size()));
        Put16(out, static_cast<unsigned>(central.size()));
        Put32(out, size);
        Put32(out, start);
        Put16(out, 0);
        return out;
    }
};

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(SkinArchive, LayoutAndSizesAreChecked)
{
    TempFolder temp(L"zip");
    const std::string small = "skin bytes";
    struct Case {
        const char* name;
        std::string archive;
        int openError;     // 0: opens
        int extractError;  // of "a.txt" into memory, when it opens; 0: extracts
    };
    std::vector<Case> cases;
    {
        ZipBuilder z;
        z.Add("a.txt", small);
        cases.push_back({"plain", z.Finish(), 0, 0});
    }
    {
        ZipBuilder z;
        z.Add("a.txt", small, 0xFFFFFFFF);  // its size plus a terminator once wrapped to 0
        cases.push_back({"declares 4 GiB", z.Finish(), 0, ZXZipReader::kErrEntryTooLarge});
    }
    {
        ZipBuilder z;
        z.Add("a.txt", small, ZXZipReader::kMaxEntrySize + 1);
        cases.push_back({"declares one byte over the cap", z.Finish(), 0, ZXZipReader::kErrEntryTooLarge});
    }
    {
        ZipBuilder z;
        z.Add("a.txt", small);
        z.central.push_back(z.central[0]);
        z.central.back().name = "b.txt";
        cases.push_back({"two entries over one header", z.Finish(), ZXZipReader::kErrOverlap, 0});
    }
    {
        ZipBuilder z;
        z.Add("a.txt", small);
        z.Add("b.txt", small);
        z.central[0].compressed += 30 + 5 + static_cast<DWORD>(small.size());  // over the second entry
        cases.push_back({"an entry inside another", z.Finish(), ZXZipReader::kErrOverlap, 0});
    }
    {
        ZipBuilder z;
        z.Add("a.txt", small);
        z.central[0].compressed = 1 << 20;  // data past the end of the file
        cases.push_back({"data past the end", z.Finish(), ZXZipReader::kErrOverlap, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = temp.Write(L"case.zip", c.archive);
        ZXZipReader zip;
        ASSERT_EQ(c.openError == 0 ? 1 : 0, zip.Open(path.c_str()));
        EXPECT_EQ(c.openError, zip.GetErrorCode());
        if (c.openError) {
            // The skin says why, as the reader said it, and a document asked of it says the same.
            ZXWindowMain window(nullptr);
            EXPECT_FALSE(window.SetSkinSource(path.c_str()));
            CString why;
            why.Format(L"ZipError:%d Desc:%s", c.openError, ZXZipReader::GetErrorText(c.openError));
            EXPECT_EQ(ZXERR_BAD_SKIN_PATH, window.m_nErrorCode);
            EXPECT_NE(-1, window.GetLastErrorText().Find(why)) << CStringA(window.GetLastErrorText()).GetString();
            EXPECT_FALSE(window.LoadSkin(L"a.txt", 0, FALSE));
            EXPECT_NE(-1, window.GetLastErrorText().Find(why)) << CStringA(window.GetLastErrorText()).GetString();
            continue;
        }
        ASSERT_TRUE(zip.Locate(L"a.txt"));
        BYTE* data = nullptr;
        DWORD size = 0;
        EXPECT_EQ(c.extractError == 0 ? 1 : 0, zip.ExtractToMemory(&data, &size));
        EXPECT_EQ(c.extractError, zip.GetErrorCode());
        if (data) {
            EXPECT_EQ(small, std::string(reinterpret_cast<char*>(data), size));
            free(data);
        }
        if (c.extractError) {
            EXPECT_EQ(0, zip.ExtractToFile(temp.Path(L"out.bin").c_str()));
            EXPECT_EQ(c.extractError, zip.GetErrorCode());
        }
        // The skin window reads the same entry through its own buffer: null, never a crash.
        ZXWindowMain window(nullptr);
        ASSERT_TRUE(window.SetSkinSource(path.c_str()));
        DWORD read = 0;
        BYTE* text = window.ReadSkinFile(L"a.txt", &read);
        EXPECT_EQ(c.extractError == 0, text != nullptr);
        if (text) {
            EXPECT_EQ(small.size() + 1, read);
        }
        free(text);
    }
}

TEST(SkinArchive, FolderExtractionIsBounded)
{
    TempFolder temp(L"zip");
    // Five entries that claim 60 MB each: refused as a whole before anything is written.
    ZipBuilder big;
    for (int i = 0; i < 5; ++i)
        big.Add("f" + std::to_string(i) + ".dat", "x", 60 * 1024 * 1024);
    big.Add("skipped.bmp", "x", 60 * 1024 * 1024);
    const std::wstring path = temp.Write(L"big.zip", big.Finish());
    ZXZipReader zip;
    ASSERT_TRUE(zip.Open(path.c_str()));
    EXPECT_EQ(0, zip.ExtractAllExcept(temp.Path(L"out").c_str(), L".bmp;.xml;.ini"));
    EXPECT_EQ(ZXZipReader::kErrTotalTooLarge, zip.GetErrorCode());
    EXPECT_FALSE(Exists(temp.Path(L"out")));

    // The skin window reports the failed extraction and does not keep the folder as done.
    ZipBuilder bad;
    bad.Add("page.htm", "<html></html>");
    bad.Add("aux.png", "x");
    const std::wstring badPath = temp.Write(L"bad.zip", bad.Finish());
    ZXWindowMain window(nullptr);
    ASSERT_TRUE(window.SetSkinSource(badPath.c_str()));
    CString folder;
    EXPECT_FALSE(window.GetSkinTempFolder(&folder));
    EXPECT_FALSE(window.GetSkinTempFolder(&folder));
}

TEST(SkinArchive, UnsafeNamesAreRefused)
{
    const struct {
        const wchar_t* name;
        bool safe;
    } names[] = {
        {L"images\\a.png", true}, {L".\\a.png", true}, {L"auxiliary.png", true}, {L"console.txt", true},
        {L"com10.x", true}, {L"nul_.txt", true},
        {L"aux.png", false}, {L"CON", false}, {L"sub\\COM1.x", false}, {L"nul.txt", false}, {L"PRN", false},
        {L"LPT1", false}, {L"lpt9.dat\\x", false}, {L"Con .txt", false}, {L"..\\evil.txt", false},
        {L"a\\..\\..\\evil.txt", false}, {L"\\abs.txt", false}, {L"C:evil.txt", false}, {L"a\\...\\b", false},
        {L"a\\. .\\b", false}, {L"", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(testing::Message() << CStringA(n.name).GetString());
        EXPECT_EQ(n.safe, ZXZipReader::IsSafeRelativeName(n.name));
    }

    // Names cut to the path limit are checked as cut.
    TempFolder temp(L"zip");
    ZipBuilder z;
    z.Add("a\\..x", "1");
    z.Add("auxiliary", "2");
    z.Add("ok.txt", "3");
    const std::wstring path = temp.Write(L"cut.zip", z.Finish());
    const struct {
        const wchar_t* entry;
        size_t cutTo;
        int error;
    } cuts[] = {{L"a\\..x", 4, ZXZipReader::kErrUnsafeName}, {L"auxiliary", 3, ZXZipReader::kErrUnsafeName},
                {L"ok.txt", 2, 0}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(testing::Message() << CStringA(c.entry).GetString());
        // A folder whose joined path leaves room for exactly cutTo characters of the name.
        std::wstring folder = temp.Root() + L"\\";
        folder += std::wstring(MAX_PATH - 1 - c.cutTo - folder.size() - 1, L'd');
        ZXZipReader zip;
        ASSERT_TRUE(zip.Open(path.c_str()));
        ASSERT_TRUE(zip.Locate(c.entry));
        zip.ExtractToFolder(folder.c_str());
        // A safe cut may still fail to be written so deep; only the refusal matters here.
        EXPECT_EQ(c.error, zip.GetErrorCode() == ZXZipReader::kErrUnsafeName ? ZXZipReader::kErrUnsafeName : 0);
    }

    // A folder skin names its files the same way.
    temp.MakeFolder(L"skin");
    temp.Write(L"skin\\ok.txt", "fine");
    temp.Write(L"secret.txt", "outside");
    ZXWindowMain window(nullptr);
    ASSERT_TRUE(window.SetSkinSource(temp.Path(L"skin").c_str()));
    for (const wchar_t* name : {L"ok.txt", L"\\ok.txt", L"..\\secret.txt", L"aux.txt", L"sub\\..\\..\\secret.txt"}) {
        SCOPED_TRACE(testing::Message() << CStringA(name).GetString());
        DWORD size = 0;
        BYTE* data = window.ReadSkinFile(name, &size);
        EXPECT_EQ(wcsstr(name, L"ok.txt") != nullptr, data != nullptr);
        free(data);
    }
}

// Pictures past their bounds are refused as pictures that do not open, by folder and archive
// skins alike: a few bytes that declare gigabytes, and a picture whose load would hold more than
// is left of the skin's image budget after the 24-bit pictures it keeps.
TEST(SkinPictures, PicturesPastTheirBoundsDoNotOpen)
{
    using namespace skintest;
    TempFolder temp(L"pics");
    const std::string plain = Bmp(64, 64, 24, BI_RGB, "", std::string(64 * 64 * 3, '\x40'));
    const size_t picture = 64 * 64 * 3;
    // Loading the last picture holds its file's bytes beside the picture.
    const size_t lastLoad = plain.size() + picture;
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"a.bmp", plain},
        {"b.bmp", Bmp(64, 64, 8, BI_RLE8, GreyTable(), PaintedRuns(64, 64, 200))},
        {"c.bmp", plain},
        {"huge.bmp", Bmp(26000, 26000, 8, BI_RGB, "", std::string(16, '\7'))},
    };
    auto document = [](const char* entries) {
        return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ZXSkin><SkinWindow Width=\"10\" "
                           "Height=\"10\"><PreDefine>") +
               entries + "</PreDefine><ControlDefine/></SkinWindow></ZXSkin>";
    };
    const std::string huge = document("<Image Image=\"a.bmp\" ImageName=\"A\"/><Image Image=\"huge.bmp\" ImageName=\"H\"/>");
    // The theme reads every image again during the build: each reading gives back what it held.
    const std::string three = document("<ColorTheme Name=\"T\" Value=\"10,0,-10\"/><Image Image=\"a.bmp\" "
                                       "ImageName=\"A\"/><Image Image=\"b.bmp\" ImageName=\"B\"/><Image "
                                       "Image=\"c.bmp\" ImageName=\"C\"/>");
    // The third picture through a control's image, whose error the window's build takes over.
    std::string control = document("<Image Image=\"a.bmp\" ImageName=\"A\"/><Image Image=\"b.bmp\" "
                                   "ImageName=\"B\"/>");
    control.replace(control.find("<ControlDefine/>"), 16,
                    "<ControlDefine><StaticControl StaticControlType=\"bitmap\" Image=\"c.bmp\" Align=\"none\" "
                    "Rect=\"0,0,5,5\"/></ControlDefine>");
    temp.MakeFolder(L"skin");
    ZipBuilder zip;
    for (const auto& f : files) {
        temp.Write(L"skin\\" + std::wstring(CString(f.name).GetString()), f.bytes);
        zip.Add(f.name, f.bytes);
    }
    temp.Write(L"skin\\huge.xml", huge);
    temp.Write(L"skin\\three.xml", three);
    temp.Write(L"skin\\control.xml", control);
    zip.Add("huge.xml", huge);
    zip.Add("three.xml", three);
    zip.Add("control.xml", control);
    const std::wstring sources[] = {temp.Path(L"skin"), temp.Write(L"skin.zip", zip.Finish())};
    for (const std::wstring& source : sources) {
        SCOPED_TRACE(testing::Message() << CStringA(source.c_str()).GetString());
        const struct {
            const wchar_t* document;
            size_t budget;
            const wchar_t* refused;  // null: the skin builds
            bool forBudget;          // the detail says the budget refused it
        } cases[] = {
            {L"huge.xml", ZXWindowMain::kDefaultImageBudget, L"huge.bmp", false},
            {L"three.xml", 2 * picture + lastLoad, nullptr, false},
            {L"three.xml", 2 * picture + lastLoad - 1, L"c.bmp", true},
            {L"control.xml", 2 * picture + lastLoad, nullptr, false},
            {L"control.xml", 2 * picture + lastLoad - 1, L"StaticControl(c.bmp", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << CStringA(c.document).GetString() << ", budget " << c.budget);
            ZXWindowMain window(nullptr);
            window.SetImageBudget(c.budget);
            ASSERT_TRUE(window.SetSkinSource(source.c_str()));
            ASSERT_TRUE(window.LoadSkin(c.document, 0, FALSE));
            EXPECT_EQ(c.refused == nullptr, window.BuildSkin(-1) != 0);
            if (c.refused) {
                const CString& detail = window.m_strErrorDetail;
                EXPECT_EQ(ZXERR_IMAGE_OPEN, window.m_nErrorCode);
                EXPECT_EQ(0, detail.Find(c.refused)) << CStringA(detail).GetString();
                // The name alone, or the name and what the budget allowed.
                if (c.forBudget)
                    EXPECT_NE(-1, detail.Find(L"Desc:스킨 이미지 메모리 한도")) << CStringA(detail).GetString();
                else
                    EXPECT_STREQ(c.refused, detail.GetString());
            } else {
                EXPECT_TRUE(window.LookupImage(L"C") || window.LookupImage(L"c.bmp"));
            }
        }
    }
}
