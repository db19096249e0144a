// The file stream: its reads and the subtype it finds from registered check bytes; the reader's
// current-file name; the URL the HTTP probes request.
#include "CFileStreamReader.h"
#include "CSrcFileStream.h"
#include "MediaKind.h"

#include "MediaTestUtil.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using mediatest::RandomBytes;

std::wstring Hex(const std::string& bytes)
{
    // Each byte becomes two uppercase hex digits, so the bytes 01 02 become L"0102".
    std::wstring text;
    for (unsigned char c : bytes)
    {
        wchar_t pair[3];
        swprintf(pair, 3, L"%02X", c);
        text += pair;
    }
    return text;
}

// This is the key under which stream subtypes register their check-byte values. RegisteredPattern
// adds its subkeys here.
const wchar_t kStreamTypes[] = L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}";

// Check-byte values registered under a subtype key of the test's own, removed at the end.
class RegisteredPattern
{
public:
    // Without a subtype, a fresh GUID names the key, so no registered subtype is touched. Values
    // are named "0", "1" and so on, in list order.
    RegisteredPattern(const std::vector<std::wstring>& values, const wchar_t* subtype = nullptr)
    {
        if (subtype)
        {
            m_name = subtype;
        }
        else
        {
            GUID guid;
            CoCreateGuid(&guid);
            wchar_t text[40];
            StringFromGUID2(guid, text, 40);
            m_name = text;
        }
        m_key = std::wstring(kStreamTypes) + L"\\" + m_name;
        HKEY hKey;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
        for (size_t i = 0; i < values.size(); ++i)
            RegSetValueExW(hKey, std::to_wstring(i).c_str(), 0, REG_SZ, (const BYTE*)values[i].c_str(),
                           (DWORD)((values[i].size() + 1) * sizeof(wchar_t)));
        RegCloseKey(hKey);
    }
    // The whole key and its values are deleted, even a key that existed before, which is why the
    // catch-all test checks first.
    ~RegisteredPattern() { RegDeleteTreeW(HKEY_CLASSES_ROOT, m_key.c_str()); }

    GUID Guid() const
    {
        GUID guid = GUID_NULL;
        // The GUID is parsed back from the key name. GUID_NULL is kept if the parse fails.
        CLSIDFromString(m_name.c_str(), &guid);
        return guid;
    }

private:
    std::wstring m_name;
    std::wstring m_key;
};

class MediaSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bytes = RandomBytes(4096, 17);
        m_path = m_folder.Write(L"stream.bin", m_bytes);
    }

    // This builds "offset,length,mask,value" from the file's own bytes. For example, Quad(0, 4,
    // L"", 0, 4) is "0,4,," followed by the hex of the first four bytes.
    std::wstring Quad(long long offset, int length, const std::wstring& mask, size_t at,
                      size_t count) const
    {
        return std::to_wstring(offset) + L"," + std::to_wstring(length) + L"," + mask + L"," +
               Hex(m_bytes.substr(at, count));
    }

    zctest::TempFolder m_folder{L"media"};
    std::string m_bytes;
    std::wstring m_path;
};

TEST_F(MediaSourceTest, ReadsTheFileFromAnyPosition)
{
    CSrcFileStream stream;
    ASSERT_EQ(S_OK, stream.Open(m_path.c_str()));
    LONGLONG available = 0;
    EXPECT_EQ(4096, stream.Size(&available));
    EXPECT_EQ(4096, available);
    EXPECT_EQ(1u, stream.Alignment());

    char buffer[100];
    DWORD read = 0;
    ASSERT_EQ(S_OK, stream.Read((PBYTE)buffer, 100, FALSE, &read));
    EXPECT_EQ(m_bytes.substr(0, 100), std::string(buffer, read)) << "Open leaves the position at 0";
    // From 4050 only 46 bytes remain, so the read is short yet still returns S_OK.
    ASSERT_EQ(S_OK, stream.SetPointer(4050));
    ASSERT_EQ(S_OK, stream.Read((PBYTE)buffer, 100, FALSE, &read));
    EXPECT_EQ(m_bytes.substr(4050), std::string(buffer, read)) << "short at the end";
    EXPECT_EQ(E_FAIL, stream.SetPointer(-1));

    CSrcFileStream missing;
    EXPECT_EQ(E_FAIL, missing.Open(m_folder.Path(L"missing.bin").c_str()));
}

TEST_F(MediaSourceTest, CheckBytesMatchAsRegistered)
{
    const std::string head = m_bytes.substr(0, 4);
    std::string maskedHead = head;
    maskedHead[0] = 0;  // what a mask of 00 leaves of the first byte
    struct Case
    {
        const char* what;
        std::wstring value;
        bool matches;
    };
    const Case cases[] = {
        {"empty mask is all ones", Quad(0, 4, L"", 0, 4), true},
        {"short mask padded with ones", L"0,4,00," + Hex(maskedHead), true},
        {"short mask does not hide the rest", L"0,4,00," + Hex(std::string(4, '\0')), false},
        {"offset counted from the end", Quad(-128, 4, L"", 4096 - 128, 4), true},
        {"offset inside the file", Quad(1000, 8, L"FFFFFFFFFFFFFFFF", 1000, 8), true},
        {"two quadruples, both match", Quad(0, 4, L"", 0, 4) + L"," + Quad(-4, 4, L"", 4092, 4), true},
        {"two quadruples, one wrong", Quad(0, 4, L"", 0, 4) + L"," + Quad(-4, 4, L"", 4000, 4), false},
        {"value shorter than its length", Quad(0, 4, L"", 0, 3), false},
        {"lone last digit dropped", L"0,1,00,0", false},
        {"length 0", L"0,0,,", false},
        {"past the end", Quad(4094, 4, L"", 0, 4), false},
        {"before the start even from the end", Quad(-5000, 4, L"", 0, 4), false},
        {"an incomplete quadruple", Quad(0, 4, L"", 0, 4) + L",8", false},
        {"spaces around the fields", L" 0 , 4 , , " + Hex(head), true},
    };
    CSrcFileStream stream;
    ASSERT_EQ(S_OK, stream.Open(m_path.c_str()));
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, stream.MatchesCheckBytes(c.value.c_str())) << c.what;
}

TEST_F(MediaSourceTest, SubtypeComesFromTheRegistry)
{
    // A match for this value is not counted on, since the file's bytes are random. The right value
    // is 16 bytes from the file's last 128.
    const std::wstring wrong = L"0,4,," + Hex(std::string("\x01\x02\x03\x04", 4));
    const std::wstring right = Quad(-128, 16, L"", 4096 - 128, 16);
    struct Case
    {
        const char* what;
        std::vector<std::wstring> values;
        bool found;
    };
    const Case cases[] = {
        {"first value", {right}, true},
        {"a later value", {wrong, right}, true},
        {"a value over 256 characters ends the values", {L"0,4,," + std::wstring(300, L'A'), right}, false},
        {"no value matches", {wrong}, false},
    };
    for (const Case& c : cases)
    {
        // Each case registers and removes its own key within the loop body, so no case sees
        // another's values.
        RegisteredPattern pattern(c.values);
        CSrcFileStream stream;
        ASSERT_EQ(S_OK, stream.Open(m_path.c_str()));
        EXPECT_EQ(c.found ? pattern.Guid() : GUID_NULL, stream.Subtype()) << c.what;
    }
}

TEST_F(MediaSourceTest, TheCatchAllSubtypeIsSkipped)
{
    HKEY hKey;
    const std::wstring catchAll = std::wstring(kStreamTypes) + L"\\{90B118A8-6974-4F9A-83A9-DCD7EF91825C}";
    // If this subtype is already registered on the machine, the test skips. Otherwise the
    // pattern's destructor would delete that key.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, catchAll.c_str(), 0, KEY_READ, &hKey) == ERROR_SUCCESS)
    {
        RegCloseKey(hKey);
        GTEST_SKIP() << "the prefix registers that subtype itself";
    }
    RegisteredPattern pattern({Quad(0, 4, L"", 0, 4)}, L"{90B118A8-6974-4F9A-83A9-DCD7EF91825C}");
    CSrcFileStream stream;
    ASSERT_EQ(S_OK, stream.Open(m_path.c_str()));
    // The pattern matches the file, yet the subtype stays GUID_NULL because this one subtype is
    // passed over.
    EXPECT_EQ(GUID_NULL, stream.Subtype());
}

TEST_F(MediaSourceTest, ReaderKeepsTheNameTheGraphGaveIt)
{
    CSrcFileStream stream;
    ASSERT_EQ(S_OK, stream.Open(m_path.c_str()));
    CMediaType mt(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_Avi);
    HRESULT hr = S_OK;
    CFileStreamReader* pReader = new CFileStreamReader(&stream, &hr, &mt);
    pReader->AddRef();
    ASSERT_EQ(S_OK, hr);

    IFileSourceFilter* pSource = nullptr;
    ASSERT_EQ(S_OK, pReader->QueryInterface(IID_IFileSourceFilter, (void**)&pSource));
    EXPECT_TRUE(pReader->SetCurFile(m_path.c_str()));
    EXPECT_EQ(S_OK, pSource->Load(L"C:\\other.avi", nullptr)) << "Load changes nothing";
    // The path is MAX_PATH letters plus the drive prefix, too long for the name field. SetCurFile
    // is expected to return false and keep the earlier name.
    EXPECT_FALSE(pReader->SetCurFile((L"C:\\" + std::wstring(MAX_PATH, L'a')).c_str()))
        << "a name longer than the field is refused";

    LPOLESTR pszName = nullptr;
    AM_MEDIA_TYPE got = {};
    // The name and the type come from the reader's construction and SetCurFile, not from Load. The
    // caller frees both, as done just below.
    ASSERT_EQ(S_OK, pSource->GetCurFile(&pszName, &got));
    EXPECT_EQ(m_path, pszName);
    EXPECT_EQ(MEDIATYPE_Stream, got.majortype);
    EXPECT_EQ(MEDIASUBTYPE_Avi, got.subtype);
    CoTaskMemFree(pszName);
    FreeMediaType(got);

    CLSID clsid;
    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(S_OK, pReader->QueryInterface(IID_IBaseFilter, (void**)&pFilter));
    EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_AsyncReader, clsid);
    // Each of these interfaces must be reachable from the reader. Every one found is released at
    // once.
    for (REFIID iid : {IID_IMediaFilter, IID_IPersist, IID_IAMovieSetup})
    {
        IUnknown* pUnk = nullptr;
        EXPECT_EQ(S_OK, pReader->QueryInterface(iid, (void**)&pUnk));
        if (pUnk)
            pUnk->Release();
    }
    pFilter->Release();
    pSource->Release();
    pReader->Release();
}

TEST(MediaKindUrl, ProbedUrlsCarryAScheme)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* url;
    };
    const Case cases[] = {
        {L"http://127.0.0.1/a.ogg", L"http://127.0.0.1/a.ogg"},
        {L"HTTP://127.0.0.1/A.ogg", L"HTTP://127.0.0.1/A.ogg"},
        {L"AVIS://127.0.0.1/a.avi", L"http://127.0.0.1/a.avi"},
        {L"ogms://127.0.0.1/a.ogm", L"http://127.0.0.1/a.ogm"},
        {L"www.example.invalid/a.ogg", L"http://www.example.invalid/a.ogg"},
        {L"WWW.example.invalid/a.ogg", L"http://WWW.example.invalid/a.ogg"},
        {L"mms://127.0.0.1/a.asf", L""},
        {L"C:\\www.ogg", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.url), mediakind::HttpProbeUrl(c.path)) << c.path;
}

TEST(MediaKindUrl, WinInetCracksNoUrlWithoutAScheme)
{
    // Why "www." addresses get "http://" in front before they are requested.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    // Nonzero lengths with null pointers ask InternetCrackUrl to return pointers to the host and
    // the scheme.
    parts.dwHostNameLength = 1;
    parts.dwSchemeLength = 1;
    EXPECT_FALSE(InternetCrackUrlW(L"www.example.invalid/a.ogg", 0, 0, &parts));
    EXPECT_TRUE(InternetCrackUrlW(L"http://www.example.invalid/a.ogg", 0, 0, &parts));
}

}  // namespace
