/*
 * Tests the Win32Util helpers: joining and splitting paths, parsing hex and decimal text,
 * formatting the current time, querying and creating files and folders, searching folders, reading
 * and writing the registry, looking up shell folders, and reading ini files. Registry tests work
 * inside a TestRegKey scratch key, and file tests work inside a TempFolder, so each test builds
 * its own tree. The shell folder tests pass a scratch key as the user root. They also redirect
 * HKEY_LOCAL_MACHINE for the whole process in SetUp and undo it in TearDown, so the machine-wide
 * fallbacks read test data. CString and CStringArray results are turned into std::wstring or
 * sorted vectors before they are compared.
 */
#include "Win32Util.h"
#include "TempFolder.h"
#include "Win32TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using zctest::TempFolder;
using zctest::TestRegKey;

namespace {

// The subkey that every shell folder lookup reads, under whichever root key it is given.
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Copies exactly GetLength characters, so EXPECT_EQ compares and prints std::wstring values.
std::wstring Str(const CString& s)
{
    return std::wstring(s.GetString(), static_cast<size_t>(s.GetLength()));
}

// The order of FindFiles results follows the file system, so results are sorted before they are
// compared.
std::vector<std::wstring> Sorted(const CStringArray& list)
{
    std::vector<std::wstring> items;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        items.push_back(Str(list[i]));
    std::sort(items.begin(), items.end());
    return items;
}

// ---------------------------------------------------------------------------------------------
// Paths

TEST(Win32Paths, CombinePath)
{
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        const wchar_t* expected;
    };
    // One separator is dropped where both sides have one, as in "C:\a\" + "\b" giving "C:\a\b". An
    // empty second part leaves a trailing separator, and an empty first part gives "\b". The
    // single-character and string separator overloads must agree on every case.
    const Case cases[] = {
        {L"C:\\a\\", L"\\b", L"C:\\a\\b"},
        {L"C:\\a", L"b", L"C:\\a\\b"},
        {L"C:\\a", L"\\", L"C:\\a\\"},
        {L"C:\\a\\", L"\\", L"C:\\a\\"},
        {L"", L"b", L"\\b"},
        {L"C:\\a", L"\\\\b", L"C:\\a\\\\b"},  // only one leading separator goes
        {L"C:\\a", L"", L"C:\\a\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first=" << c.first << " second=" << c.second);
        EXPECT_EQ(Str(CombinePath(c.first, c.second, L'\\')), c.expected);
        EXPECT_EQ(Str(CombinePath(c.first, c.second, L"\\")), c.expected);
    }
    EXPECT_EQ(Str(CombinePath(L"a/b/", L"/c", L'/')), L"a/b/c");
    // Without a separator argument, a backslash is used.
    EXPECT_EQ(Str(CombinePath(L"x", L"y")), L"x\\y");
}

TEST(Win32Paths, NameParts)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* parent;
        const wchar_t* fileName;
        const wchar_t* baseName;
        const wchar_t* extension;
    };
    // A parent keeps its trailing separator. Both '/' and '\' split the path but '|' does not. A
    // URL gets an empty parent yet is still split after its last '/'. "C:name.txt" keeps the drive
    // prefix in the file name but not in the base name. A leading-dot name is all extension with
    // an empty base.
    const Case cases[] = {
        {L"C:\\a\\b\\", L"C:\\a\\", L"", L"", L""},
        {L"clip.ogg", L"", L"clip.ogg", L"clip", L".ogg"},
        {L"C:\\media\\clip.take.ogm", L"C:\\media\\", L"clip.take.ogm", L"clip.take", L".ogm"},
        {L"C:\\my.clips\\take", L"C:\\my.clips\\", L"take", L"take", L""},
        {L"a|b/c\\d", L"a|b/c\\", L"d", L"d", L""},
        {L"http://host/x.xml", L"", L"x.xml", L"x", L".xml"},
        {L"C:name.txt", L"", L"C:name.txt", L"name", L".txt"},
        {L"C:\\dir\\.profile", L"C:\\dir\\", L".profile", L"", L".profile"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path=" << c.path);
        EXPECT_EQ(Str(GetParentFolder(c.path)), c.parent);
        EXPECT_EQ(Str(GetFileNameFromPath(c.path)), c.fileName);
        EXPECT_EQ(Str(GetFileBaseName(c.path)), c.baseName);
        EXPECT_EQ(Str(GetFileExtension(c.path)), c.extension);
    }
}

TEST(Win32Paths, ChangeFileExtensionLooksOnlyAtTheFileName)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
        const wchar_t* expected;
    };
    // The new extension is given without a dot and exactly one dot comes before it, so "clip." +
    // "rt" gives "clip.rt" rather than "clip..rt".
    const Case cases[] = {
        {L"C:\\media\\clip.avi", L"smi", L"C:\\media\\clip.smi"},
        {L"C:\\media\\clip.take.avi", L"srt", L"C:\\media\\clip.take.srt"},
        // a dot in a folder name is not the extension's
        {L"C:\\my.clips\\take", L"ogg", L"C:\\my.clips\\take.ogg"},
        {L"D:/v1.2/movie", L"idx", L"D:/v1.2/movie.idx"},
        // a name without an extension gets one, so a media file never names itself
        {L"C:\\media\\clip", L"smi", L"C:\\media\\clip.smi"},
        {L"clip.", L"rt", L"clip.rt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path=" << c.path);
        EXPECT_EQ(Str(ChangeFileExtension(c.path, c.extension)), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(Win32Convert, HexStringToBytes)
{
    struct Case {
        const wchar_t* text;
        std::vector<BYTE> expected;
    };
    // The expected sizes are half the count of non-space characters, rounded down. Bytes after the
    // character that stops the walk stay zero, so "12G4" keeps 0x12 and then a zero. "0x10" stops
    // at 'x' just as "0G12" stops at 'G'.
    const Case cases[] = {
        {L"0a 1B c", {0x0A, 0x1B}},        // the lone last digit is dropped
        {L"0G12", {0x00, 0x00}},           // the walk stops at G before any byte is stored
        {L"12G4", {0x12, 0x00}},
        {L"ff", {0xFF}},
        {L"de ad be ef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {L"A", {}},
        {L"", {}},
        {L"0x10", {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=" << c.text);
        CByteArray bytes;
        bytes.Add(0x77);  // replaced, not appended to
        HexStringToBytes(c.text, bytes);
        const std::vector<BYTE> got(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Win32Convert, ParseDecimalInt64)
{
    struct Case {
        const wchar_t* text;
        ULONGLONG expected;
    };
    // Every digit is kept and everything else is skipped, so "build 1.25" gives 125, a minus sign
    // is lost, and commas vanish. Text with no digits, empty text and null text all give the
    // default 42. The largest 64-bit unsigned value still parses.
    const Case cases[] = {
        {L"build 1.25", 125},
        {L"no digits", 42},
        {L"", 42},
        {nullptr, 42},
        {L"007", 7},
        {L"-12", 12},
        {L"18446744073709551615", 18446744073709551615ULL},
        {L"1,234,567,890,123", 1234567890123ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=" << (c.text ? c.text : L"(null)"));
        EXPECT_EQ(ParseDecimalInt64(c.text, 42), c.expected);
    }
}

TEST(Win32Convert, FormatCurrentTime)
{
    SYSTEMTIME before;
    GetLocalTime(&before);
    const CString year = FormatCurrentTime(L"%Y");
    SYSTEMTIME after;
    GetLocalTime(&after);
    // The year is taken from both sides of the call, so a year that turns over during the call
    // still passes.
    EXPECT_TRUE(Str(year) == std::to_wstring(before.wYear) || Str(year) == std::to_wstring(after.wYear));
    // "[%H:%M]" always expands to seven characters: brackets, two-digit hour, colon, two-digit
    // minute.
    EXPECT_EQ(FormatCurrentTime(L"[%H:%M]").GetLength(), 7);

    // More than 128 characters does not fit.
    std::wstring longFormat;
    for (int i = 0; i < 22; ++i)
        longFormat += L"%Y%m";  // 22 x 6 = 132 characters
    // Each "%Y%m" expands to six characters, so this output would be 132 characters, more than the
    // 128 that fit.
    EXPECT_TRUE(FormatCurrentTime(longFormat.c_str()).IsEmpty());
    std::wstring fitting;
    for (int i = 0; i < 21; ++i)
        fitting += L"%Y%m";  // 126 characters
    EXPECT_EQ(FormatCurrentTime(fitting.c_str()).GetLength(), 126);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(Win32Files, ExistenceLengthAndTimes)
{
    TempFolder tree(L"files");
    const std::wstring file = tree.Write(L"data.bin", std::string(1234, 'x'));
    tree.MakeFolder(L"folder");

    EXPECT_TRUE(FileExists(file.c_str()));
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_FALSE(FileExists(tree.Path(L"folder").c_str()));
    EXPECT_TRUE(IsDirectory(tree.Path(L"folder").c_str()));
    EXPECT_FALSE(FileExists(tree.Path(L"missing").c_str()));
    EXPECT_FALSE(IsDirectory(tree.Path(L"missing").c_str()));

    EXPECT_EQ(GetFileLength(file.c_str()), 1234u);
    // A missing file reports 0xFFFFFFFF, not zero.
    EXPECT_EQ(GetFileLength(tree.Path(L"missing").c_str()), 0xFFFFFFFFu);
    // A file another writer holds open (sharing read and write) can still be measured.
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileLength(file.c_str()), 1234u);
    FILETIME written = {};
    EXPECT_TRUE(GetFileTimes(file.c_str(), nullptr, nullptr, &written));
    CloseHandle(writer);

    FILETIME created = {}, accessed = {};
    EXPECT_TRUE(GetFileTimes(file.c_str(), &created, &accessed, nullptr));
    // Both times must be filled in, which rules out a call that returns TRUE but leaves the
    // FILETIME zeroed.
    EXPECT_NE(created.dwLowDateTime | created.dwHighDateTime, 0u);
    EXPECT_NE(written.dwLowDateTime | written.dwHighDateTime, 0u);
    EXPECT_FALSE(GetFileTimes(tree.Path(L"missing").c_str(), &created, nullptr, nullptr));
}

TEST(Win32Files, CreateDirectoryTree)
{
    TempFolder tree(L"mkdir");
    const std::wstring deep = tree.Path(L"a\\b\\c");
    // The call makes all three missing levels at once, and a trailing backslash on the path is
    // accepted.
    EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));
    EXPECT_TRUE(IsDirectory(deep.c_str()));
    EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));  // already there
    EXPECT_TRUE(CreateDirectoryTree((deep + L"\\d\\").c_str()));
    EXPECT_TRUE(IsDirectory((deep + L"\\d").c_str()));

    // A file in the way cannot become a folder.
    const std::wstring file = tree.Write(L"plain", "x");
    // Both a folder under a plain file and the file's own path must fail, not report success.
    EXPECT_FALSE(CreateDirectoryTree((file + L"\\sub").c_str()));
    EXPECT_FALSE(CreateDirectoryTree(file.c_str()));
}

TEST(Win32Files, FindFiles)
{
    TempFolder tree(L"find");
    tree.MakeFolder(L"sub\\deeper");
    tree.MakeFolder(L"nomatch\\inner");
    tree.MakeFolder(L"clip.ogg.d");
    tree.Write(L"x.ogg", "1");
    tree.Write(L"y.txt", "1");
    tree.Write(L"sub\\z.ogg", "1");
    tree.Write(L"sub\\deeper\\w.ogg", "1");
    tree.Write(L"nomatch\\inner\\k.ogg", "1");
    const std::wstring root = tree.Root();

    CStringArray flat;
    // A flat search sees only the root: y.txt does not match, and the .ogg files in subfolders are
    // not reached.
    EXPECT_EQ(FindFiles(root.c_str(), flat, FALSE, L"*.ogg"), 1);
    EXPECT_EQ(Sorted(flat), std::vector<std::wstring>({root + L"\\x.ogg"}));

    // The recursive walk goes into every folder, also one without matches of its own; the
    // base takes a trailing backslash only when it lacks one.
    CStringArray deep;
    deep.Add(L"kept");
    // The returned 5 is the array's size after the search: four files found plus the entry that
    // was already there.
    EXPECT_EQ(FindFiles((root + L"\\").c_str(), deep, TRUE, L"*.ogg"), 5);
    EXPECT_EQ(Sorted(deep), std::vector<std::wstring>({
                                root + L"\\nomatch\\inner\\k.ogg",
                                root + L"\\sub\\deeper\\w.ogg",
                                root + L"\\sub\\z.ogg",
                                root + L"\\x.ogg",
                                L"kept",
                            }));

    CStringArray onlyDeeper;
    EXPECT_EQ(FindFiles((root + L"\\nomatch").c_str(), onlyDeeper, TRUE, L"*.ogg"), 1);
    EXPECT_EQ(Str(onlyDeeper[0]), root + L"\\nomatch\\inner\\k.ogg");

    // Folders match a pattern too; "." and ".." never appear.
    CStringArray all;
    EXPECT_EQ(FindFiles(root.c_str(), all, FALSE, L"*"), 5);
    EXPECT_EQ(Sorted(all), std::vector<std::wstring>({root + L"\\clip.ogg.d", root + L"\\nomatch",
                                                      root + L"\\sub", root + L"\\x.ogg",
                                                      root + L"\\y.txt"}));

    CStringArray untouched;
    untouched.Add(L"kept");
    // A base that does not exist returns 0 and adds nothing, even though the array already holds
    // one entry.
    EXPECT_EQ(FindFiles(tree.Path(L"missing").c_str(), untouched, TRUE, L"*"), 0);
    EXPECT_EQ(untouched.GetSize(), 1);
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST(Win32Registry, StringRoundTripIsWide)
{
    TestRegKey key(L"strings");
    const std::wstring path = key.Path();
    // A mix of Hangul, an en dash and accented Latin letters, so a narrow (ANSI) round trip would
    // not give the same text back.
    const wchar_t castName[] = L"한국어 방송 – ünïcode";
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, (path + L"\\Cast").c_str(), L"sCastName", castName));
    CString read;
    ASSERT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, (path + L"\\Cast").c_str(), L"sCastName", read));
    EXPECT_EQ(Str(read), castName);

    // Stored as UTF-16 REG_SZ with the terminator counted.
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (path + L"\\Cast").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD type = 0, cb = 0;
    RegQueryValueExW(h, L"sCastName", nullptr, &type, nullptr, &cb);
    RegCloseKey(h);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // sizeof covers every wide character including the terminator, so the stored byte count must
    // match it exactly.
    EXPECT_EQ(cb, sizeof(castName));

    // The default value under an empty name.
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, path.c_str(), L"", L"default text"));
    ASSERT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), L"", read));
    EXPECT_EQ(Str(read), L"default text");
}

TEST(Win32Registry, StringReadsTolerateOddStoredValues)
{
    TestRegKey key(L"oddstrings");
    const std::wstring path = key.Path();
    // Without a terminator, and with one in the middle.
    const wchar_t raw[] = {L'a', L'b', L'c'};
    RegSetValueExW(key.Handle(), L"noterm", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof(raw));
    const wchar_t cut[] = {L'x', 0, L'y', 0};
    RegSetValueExW(key.Handle(), L"cut", 0, REG_SZ, reinterpret_cast<const BYTE*>(cut), sizeof(cut));
    RegSetValueExW(key.Handle(), L"empty", 0, REG_BINARY, nullptr, 0);

    CString read = L"before";
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), L"noterm", read));
    // The reader ends the text itself when the stored data has no terminator, and stops at the
    // first zero when the data holds one in the middle.
    EXPECT_EQ(Str(read), L"abc");
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), L"cut", read));
    EXPECT_EQ(Str(read), L"x");

    read = L"before";
    // A value with no data, a missing value and a missing key all fail, and none of them overwrite
    // the earlier text.
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), L"empty", read));
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, path.c_str(), L"missing", read));
    EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, (path + L"\\NoKey").c_str(), L"x", read));
    EXPECT_EQ(Str(read), L"before");

    // On failure the default variant stores the fallback and still returns FALSE.
    EXPECT_FALSE(ReadRegistryStringDefault(HKEY_CURRENT_USER, path.c_str(), L"missing", read, L"fallback"));
    EXPECT_EQ(Str(read), L"fallback");
    EXPECT_TRUE(ReadRegistryStringDefault(HKEY_CURRENT_USER, path.c_str(), L"noterm", read, L"fallback"));
    EXPECT_EQ(Str(read), L"abc");
}

TEST(Win32Registry, DwordAndBinary)
{
    TestRegKey key(L"numbers");
    const std::wstring path = key.Path() + L"\\Made\\On\\Write";  // created by the writes

    ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, path.c_str(), L"nVideoBps", 800000));
    DWORD value = 0;
    EXPECT_TRUE(ReadRegistryDword(HKEY_CURRENT_USER, path.c_str(), L"nVideoBps", value, 5));
    EXPECT_EQ(value, 800000u);
    // A missing value or a missing key returns FALSE and stores the default passed in.
    EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, path.c_str(), L"missing", value, 5));
    EXPECT_EQ(value, 5u);
    value = 0;
    EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, (key.Path() + L"\\NoKey").c_str(), L"x", value, 6));
    EXPECT_EQ(value, 6u);

    const BYTE times[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
    ASSERT_TRUE(WriteRegistryBinary(HKEY_CURRENT_USER, path.c_str(), L"Times", times, sizeof(times)));
    LPBYTE data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(ReadRegistryBinary(HKEY_CURRENT_USER, path.c_str(), L"Times", &data, &size));
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(std::vector<BYTE>(data, data + size), std::vector<BYTE>(times, times + 8));
    // The data comes back as a new[] buffer that the caller owns and frees.
    delete[] data;

    // Larger than 4 bytes: not a DWORD, the default stays.
    EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, path.c_str(), L"Times", value, 9));
    EXPECT_EQ(value, 9u);

    // An empty binary value is not read and allocates nothing.
    ASSERT_TRUE(WriteRegistryBinary(HKEY_CURRENT_USER, path.c_str(), L"Empty", nullptr, 0));
    data = reinterpret_cast<LPBYTE>(&value);
    size = 77;
    // Both output arguments keep their earlier values, so the caller's pointer is never replaced
    // or freed.
    EXPECT_FALSE(ReadRegistryBinary(HKEY_CURRENT_USER, path.c_str(), L"Empty", &data, &size));
    EXPECT_EQ(data, reinterpret_cast<LPBYTE>(&value));
    EXPECT_EQ(size, 77u);
}

// ---------------------------------------------------------------------------------------------
// Folders

TEST(Win32Folders, ProgramAndTempFolders)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    // The folder is the executable's path up to and including its last backslash.
    folder.erase(folder.rfind(L'\\') + 1);
    EXPECT_EQ(Str(GetProgramPath()), exe);
    EXPECT_EQ(Str(GetProgramFolder()), folder);
    // Cached: a later call naming another module gets the first answer.
    EXPECT_EQ(Str(GetProgramFolder(GetModuleHandleW(L"kernel32.dll"))), folder);

    const CString temp = GetTempFolder();
    ASSERT_FALSE(temp.IsEmpty());
    // The temp folder always ends in a backslash, ready to have a name appended.
    EXPECT_EQ(temp[temp.GetLength() - 1], L'\\');
    EXPECT_TRUE(IsDirectory(temp));
}

// The Shell Folders lookups read under a root key the caller names; a test root stands in for
// HKEY_CURRENT_USER, and the machine root is redirected for this process.
class ShellFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // RegOverridePredefKey maps HKEY_LOCAL_MACHINE to the scratch key for this process. If the
        // mapping fails, the flag stays false so that tests which need it can stop with a clear
        // message.
        m_machineOverridden = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine.Handle()) == ERROR_SUCCESS;
    }
    void TearDown() override
    {
        // The mapping is undone only when it was made, so later tests see the real machine root.
        if (m_machineOverridden)
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    }

    HKEY UserRoot() const { return m_user.Handle(); }
    std::wstring Folder(const wchar_t* name) const { return m_tree.Path(name); }

    // The two scratch keys use different tags, so the user root and the machine root never share a
    // key.
    TestRegKey m_user{L"userroot"};
    TestRegKey m_machine{L"machineroot"};
    TempFolder m_tree{L"shell"};
    bool m_machineOverridden = false;
};

TEST_F(ShellFolderTest, ReadShellFolderNeedsAValueThatFits)
{
    m_user.SetString(kShellFolders, L"AppData", L"C:\\data");
    // MAX_PATH characters plus a terminator do not fit in a MAX_PATH buffer, but MAX_PATH - 1
    // characters do.
    m_user.SetString(kShellFolders, L"Long", std::wstring(MAX_PATH, L'x'));
    m_user.SetString(kShellFolders, L"Fits", std::wstring(MAX_PATH - 1, L'y'));
    wchar_t buffer[MAX_PATH] = L"untouched";
    EXPECT_TRUE(ReadShellFolder(L"AppData", buffer, UserRoot()));
    EXPECT_STREQ(buffer, L"C:\\data");
    EXPECT_TRUE(ReadShellFolder(L"Fits", buffer, UserRoot()));
    EXPECT_EQ(std::wstring(buffer), std::wstring(MAX_PATH - 1, L'y'));
    wcscpy(buffer, L"untouched");
    EXPECT_FALSE(ReadShellFolder(L"Long", buffer, UserRoot()));
    EXPECT_FALSE(ReadShellFolder(L"Missing", buffer, UserRoot()));
    // Neither failure writes into the buffer.
    EXPECT_STREQ(buffer, L"untouched");
}

TEST_F(ShellFolderTest, AppDataFolderFallsBackInOrder)
{
    ASSERT_TRUE(m_machineOverridden) << "RegOverridePredefKey is needed to stand in for the machine root";
    struct Step {
        const wchar_t* removeFirst;  // the value taken away before this step
        const wchar_t* expectedBase;
    };
    m_user.SetString(kShellFolders, L"Common AppData", Folder(L"common"));
    m_user.SetString(kShellFolders, L"AppData", Folder(L"appdata"));
    m_user.SetString(kShellFolders, L"Personal", Folder(L"personal"));
    m_machine.SetString(kShellFolders, L"Personal", Folder(L"machine"));
    const std::wstring program = Str(GetProgramFolder());

    // Each step removes one more user value, so the base falls from Common AppData to AppData,
    // then to the user's Personal folder, and last to the machine's Personal folder.
    const std::wstring steps[][2] = {
        {L"", Folder(L"common")},
        {L"Common AppData", Folder(L"appdata")},
        {L"AppData", Folder(L"personal")},
        {L"Personal", Folder(L"machine")},
    };
    for (const auto& step : steps) {
        if (!step[0].empty())
            m_user.DeleteValue(kShellFolders, step[0].c_str());
        SCOPED_TRACE(testing::Message() << "after removing " << step[0]);
        const std::wstring expected = step[1] + L"\\TAVREX\\ZCSTUDIO\\";
        EXPECT_EQ(Str(GetAppDataFolder(L"TAVREX", L"ZCSTUDIO", UserRoot())), expected);
        EXPECT_TRUE(IsDirectory(expected.c_str()));
        // Both argument orders of GetAppDataFolder must give the same folder.
        EXPECT_EQ(Str(GetAppDataFolder(UserRoot(), L"TAVREX", L"ZCSTUDIO")), expected);
    }
    // With null names, only the base plus a backslash comes back.
    EXPECT_EQ(Str(GetAppDataFolder(nullptr, nullptr, UserRoot())), Folder(L"machine") + L"\\");

    // Nothing readable: the program folder is the base.
    m_machine.DeleteValue(kShellFolders, L"Personal");
    EXPECT_EQ(Str(GetAppDataFolder(nullptr, nullptr, UserRoot())), program);
}

TEST_F(ShellFolderTest, AppDataFolderThatCannotBeMadeGivesTheProgramFolder)
{
    const std::wstring file = m_tree.Write(L"plain.txt", "x");
    // The AppData base is a plain file, so the folder beneath it cannot be created.
    m_user.SetString(kShellFolders, L"AppData", file);
    EXPECT_EQ(Str(GetAppDataFolder(L"TAVREX", L"ZCSTUDIO", UserRoot())), Str(GetProgramFolder()));
}

TEST_F(ShellFolderTest, DocumentsFolder)
{
    ASSERT_TRUE(m_machineOverridden) << "RegOverridePredefKey is needed to stand in for the machine root";
    m_user.SetString(kShellFolders, L"Common Documents", Folder(L"commondocs"));
    m_user.SetString(kShellFolders, L"Personal", Folder(L"docs"));
    m_machine.SetString(kShellFolders, L"Personal", Folder(L"machinedocs"));

    // Not created with the do-not-create flag, yet with its trailing backslash.
    EXPECT_EQ(Str(GetDocumentsFolder(L"ZEVCast", UserRoot(), TRUE)), Folder(L"commondocs") + L"\\ZEVCast\\");
    EXPECT_FALSE(IsDirectory(Folder(L"commondocs").c_str()));
    // The same path comes back with creation on, and this time the folder exists afterwards.
    EXPECT_EQ(Str(GetDocumentsFolder(L"ZEVCast", UserRoot(), FALSE)), Folder(L"commondocs") + L"\\ZEVCast\\");
    EXPECT_TRUE(IsDirectory((Folder(L"commondocs") + L"\\ZEVCast").c_str()));

    m_user.DeleteValue(kShellFolders, L"Common Documents");
    EXPECT_EQ(Str(GetDocumentsFolder(nullptr, UserRoot(), TRUE)), Folder(L"docs") + L"\\");
    m_user.DeleteValue(kShellFolders, L"Personal");
    EXPECT_EQ(Str(GetDocumentsFolder(nullptr, UserRoot(), TRUE)), Folder(L"machinedocs") + L"\\");
    m_machine.DeleteValue(kShellFolders, L"Personal");
    // Once no Shell Folders value is left, the program folder is used, as for AppData.
    EXPECT_EQ(Str(GetDocumentsFolder(nullptr, UserRoot(), TRUE)), Str(GetProgramFolder()));

    // A folder that cannot be made falls back to the program folder, unless creation is off.
    const std::wstring file = m_tree.Write(L"plain.txt", "x");
    m_user.SetString(kShellFolders, L"Personal", file);
    EXPECT_EQ(Str(GetDocumentsFolder(L"sub", UserRoot(), FALSE)), Str(GetProgramFolder()));
    // With creation off, the path under the file is returned unchecked.
    EXPECT_EQ(Str(GetDocumentsFolder(L"sub", UserRoot(), TRUE)), file + L"\\sub\\");
}

TEST_F(ShellFolderTest, ProgramFilesFolder)
{
    ASSERT_TRUE(m_machineOverridden) << "RegOverridePredefKey is needed to stand in for the machine root";
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion";
    wchar_t buffer[MAX_PATH];
    GetProgramFilesFolder(buffer);
    // With no ProgramFilesDir value under the machine root, the fixed default is used.
    EXPECT_STREQ(buffer, L"C:\\Program Files");
    m_machine.SetString(key, L"ProgramFilesDir", L"D:\\Apps");
    GetProgramFilesFolder(buffer);
    EXPECT_STREQ(buffer, L"D:\\Apps");
    // A value five characters longer than MAX_PATH cannot fit in the buffer, so the default is
    // used again.
    m_machine.SetString(key, L"ProgramFilesDir", std::wstring(MAX_PATH + 5, L'z'));
    GetProgramFilesFolder(buffer);
    EXPECT_STREQ(buffer, L"C:\\Program Files");
}

// ---------------------------------------------------------------------------------------------
// System ini files

TEST(Win32Ini, FileNamesAndKeys)
{
    // A relative name is taken under the program folder.
    const std::wstring programFolder = Str(GetProgramFolder());
    // The ini folder is made inside the program folder, so removing the program folder prefix from
    // the absolute path leaves a relative name.
    const TempFolder folder(L"ini", programFolder);
    const std::wstring absolute =
        folder.Write(L"english.ini", "[GENERAL]\r\nCODEPAGE=949\r\nzeta=1\r\nalpha=2\r\n[TEXT]\r\nmid=-5\r\n");
    const std::wstring relative = absolute.substr(programFolder.size());

    EXPECT_EQ(GetIniInt(L"GENERAL", L"CODEPAGE", 0, relative.c_str()), 949);
    EXPECT_EQ(GetIniInt(L"GENERAL", L"CODEPAGE", 0, absolute.c_str()), 949);
    EXPECT_EQ(GetIniInt(L"GENERAL", L"CODEPAGE", 0, (L"\\\\?\\" + absolute).c_str()), 949);
    EXPECT_EQ(GetIniInt(L"GENERAL", L"missing", 17, relative.c_str()), 17);
    EXPECT_EQ(GetIniInt(L"TEXT", L"mid", 0, relative.c_str()), -5);

    CStringArray names;
    names.Add(L"stale");
    // The earlier "stale" entry is dropped. The keys come back in file order, zeta before alpha,
    // not sorted.
    EXPECT_EQ(GetIniKeyNames(names, L"GENERAL", relative.c_str()), 3);
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_EQ(Str(names[0]), L"CODEPAGE");
    EXPECT_EQ(Str(names[1]), L"zeta");
    EXPECT_EQ(Str(names[2]), L"alpha");
    EXPECT_EQ(GetIniKeyNames(names, L"NOSECTION", relative.c_str()), 0);
    // A section that does not exist returns 0 and leaves the array empty.
    EXPECT_EQ(names.GetSize(), 0);
}

}  // namespace
