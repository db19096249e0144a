// The launcher's helpers, its command builder, the signer list and the download dialog's display.
#include <gtest/gtest.h>

#include "LauncherRules.h"
#include "LauncherUtil.h"
#include "ServiceHosts.h"
#include "SetupDownloadDlg.h"
#include "TempFolder.h"
#include "Win32UtilA.h"
#include "xml/XmlDocument.h"

#include <aclapi.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(LauncherUtilTest, Crc32GivesTheCheckValueWholeOrSplit)
{
    const char* text = "123456789";
    EXPECT_EQ(Crc32Update(0, text, 9), 0xCBF43926u);
    for (size_t split = 0; split <= 9; ++split)
        EXPECT_EQ(Crc32Update(Crc32Update(0, text, split), text + split, 9 - split), 0xCBF43926u) << split;
    EXPECT_EQ(Crc32Update(0x1234, nullptr, 5), 0u);

    zctest::TempFolder folder(L"launcher");
    const CStringA path = CStringA(folder.Root().c_str()) + "\\crc.bin";
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, "xx123456789", 11, &written, nullptr);
    CloseHandle(h);
    UINT32 crc = 7;
    EXPECT_TRUE(FileCrc32(path, &crc, 2));
    EXPECT_EQ(crc, 0xCBF43926u);
    crc = 7;
    EXPECT_FALSE(FileCrc32(path + ".missing", &crc, 0));
    EXPECT_EQ(crc, 7u);
}

TEST(LauncherUtilTest, RegistryPathValues)
{
    const std::string key = "Software\\ZevCastTest\\LauncherPath-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, key.c_str(), "InstallDir", "C:\\Program Files\\Zev"));
    const std::string text = "HKEY_CURRENT_USER\\" + key + "\\InstallDir";
    const struct {
        std::string path;
        bool read;
    } cases[] = {
        {text, true},
        {"hkey_current_user\\" + key + "\\InstallDir", false}, // roots are named exactly
        {"HKEY_NOWHERE\\" + key + "\\InstallDir", false},
        {"HKEY_CURRENT_USER" + key, false},                     // no backslash at all
        {"HKEY_CURRENT_USER\\" + key + "\\Missing", false},
    };
    for (const auto& c : cases) {
        CStringA value = "untouched";
        EXPECT_EQ(ReadRegistryPathValue(c.path.c_str(), value), c.read ? TRUE : FALSE) << c.path;
        EXPECT_EQ(std::string(value), c.read ? "C:\\Program Files\\Zev" : "untouched") << c.path;
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());

    // One backslash: a value of the root key itself.
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_SET_VALUE, &root), ERROR_SUCCESS);
    const std::string name = "ZevCastLauncherTest" + std::to_string(GetCurrentProcessId());
    RegSetValueExA(root, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("top"), 4);
    CStringA value;
    EXPECT_TRUE(ReadRegistryPathValue(("HKEY_CURRENT_USER\\" + name).c_str(), value));
    EXPECT_EQ(std::string(value), "top");
    RegDeleteValueA(root, name.c_str());
    RegCloseKey(root);
}

TEST(LauncherUtilTest, UniqueTempFilesNeverShareAName)
{
    zctest::TempFolder folder(L"launcher");
    const CStringA base(folder.Root().c_str());
    // Within one tick the second call finds the first file and moves on to the next index.
    const CStringA first = MakeUniqueTempFile(base);
    const CStringA second = MakeUniqueTempFile(base);
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_TRUE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_EQ(std::string(first.Left(base.GetLength() + 2)), std::string(base + "\\t"));
    // A folder that is not there: the system's temporary folder.
    const CStringA fallback = MakeUniqueTempFile(base + "\\missing");
    EXPECT_EQ(std::string(fallback.Left(GetTempFolderA().GetLength())), std::string(GetTempFolderA()));
    DeleteFileA(fallback);
}

TEST(LauncherUtilTest, WideToMultiByteIsSizedByTheConversion)
{
    const wchar_t* korean = L"방송 시작";
    char* utf8 = WideToMultiByteAlloc(korean, CP_UTF8);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "\xEB\xB0\xA9\xEC\x86\xA1 \xEC\x8B\x9C\xEC\x9E\x91");
    free(utf8);
    char* cp949 = WideToMultiByteAlloc(korean, 949);
    ASSERT_NE(cp949, nullptr);
    EXPECT_STREQ(cp949, "\xB9\xE6\xBC\xDB \xBD\xC3\xC0\xDB");
    free(cp949);
    EXPECT_EQ(WideToMultiByteAlloc(nullptr, CP_UTF8), nullptr);
}

TEST(LauncherUtilTest, ThousandsAndEscapes)
{
    const struct {
        int value;
        const char* text;
    } numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
                   {100000, "100,000"}};
    for (const auto& n : numbers)
        EXPECT_EQ(std::string(FormatThousands(n.value)), n.text);
    EXPECT_EQ(std::string(EscapeXmlText("a&amp;<b>\"'", TRUE)), "a&amp;amp;&lt;b&gt;&quot;&apos;");
    EXPECT_EQ(std::string(EscapeXmlText("x", FALSE)), "\"x\"");
}

TEST(LauncherUtilTest, UrlFileNamesAndPlainNames)
{
    CStringA name;
    EXPECT_TRUE(ParseUrlParts("http://www.zevcast.example/skins/blue.zip?x=1", name));
    EXPECT_EQ(std::string(name), "blue.zip");
    EXPECT_FALSE(ParseUrlParts("not a url", name));
    EXPECT_TRUE(name.IsEmpty());
    for (const char* bad : {"", "..\\x.exe", "a/b.exe", "C:x.exe", "sub\\x.exe", ".."})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_TRUE(IsPlainFileName("ZCStudio.exe"));
}

TEST(LauncherUtilTest, InternetShortcutIconLinesOnlyWithAnIcon)
{
    zctest::TempFolder folder(L"launcher");
    const CStringA path = CStringA(folder.Root().c_str()) + "\\site.url";
    EXPECT_TRUE(WriteInternetShortcut(path, "http://www.zevcast.example/", "", 0));
    EXPECT_EQ(std::string(GetIniString("InternetShortcut", "URL", "", path)), "http://www.zevcast.example/");
    EXPECT_TRUE(GetIniString("InternetShortcut", "IconFile", "", path).IsEmpty());
}

// What a value goes through: the builder, the command's quote swap and the XML reader.
TEST(LauncherUtilTest, BuiltCommandsCarryEveryValueBackUnchanged)
{
    const char* params[] = {"/UserID a&b /SessionKey <k>\"q\"' && x", "\xEB\xB0\xA9\xEC\x86\xA1", ""};
    for (const char* param : params) {
        CStringA command = BuildLauncherCommand("run", "Zev'Cast", param, "http://h/v.ini?a=1&b=2", 1, 0, 1, 0);
        command.Replace('\'', '"');
        CXmlDocumentA document;
        ASSERT_TRUE(document.ParseString(command)) << command.GetString();
        const CXmlNodeA* root = document.GetRoot();
        EXPECT_EQ(std::string(root->GetAttributeString("LaunchParam", "?")), param);
        EXPECT_EQ(std::string(root->GetAttributeString("ProgramID", "?")), "Zev'Cast");
        EXPECT_EQ(std::string(root->GetAttributeString("VersionFileURL", "?")), "http://h/v.ini?a=1&b=2");
        EXPECT_EQ(std::string(root->GetAttributeString("ForceCheck", "?")), "1");
    }
}

class CFixedSettings : public IServiceSettingsProvider {
public:
    CString GetHostList(EServiceHostKind kind) override
    {
        return kind == SERVICE_WEB_HOST ? L"web.example;http://localhost" : L"session.example";
    }
    CString GetCodeSignerList() override { return L"not hex; AB:CD"; }
};

TEST(LauncherRulesTest, ListsComeFromTheProviderInPlace)
{
    CFixedSettings settings;
    EXPECT_EQ(SetServiceSettingsProvider(&settings), nullptr);
    EXPECT_TRUE(IsLauncherUrlA("https://cdn.web.example:8443/setup.exe"));
    EXPECT_TRUE(IsLauncherUrlA("http://LOCALHOST/v.ini"));
    EXPECT_FALSE(IsLauncherUrlA("http://www.web.example/v.ini"));  // the entry does not name http
    EXPECT_FALSE(IsLauncherUrlA("http://127.0.0.1/v.ini"));
    EXPECT_EQ(GetPrimaryServiceHost(SERVICE_WEB_HOST), L"web.example");
    EXPECT_EQ(GetCodeSignerList(), L"not hex; AB:CD");
    EXPECT_EQ(SetServiceSettingsProvider(nullptr), &settings);
    EXPECT_NE(GetConfiguredHostList(SERVICE_WEB_HOST), L"web.example;http://localhost");
}

TEST(LauncherRulesTest, SignerListsMatchWholeDigestsInAnySpelling)
{
    BYTE digest[32];
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<BYTE>(0xA0 + i);
    const wchar_t* hex = L"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
    const wchar_t* colons = L"A0:A1:A2:A3:A4:A5:A6:A7:A8:A9:AA:AB:AC:AD:AE:AF:B0:B1:B2:B3:B4:B5:B6:B7:B8:B9:BA:BB:"
                            L"BC:BD:BE:BF";
    const struct {
        std::wstring list;
        bool listed;
    } cases[] = {
        {hex, true},
        {colons, true},
        {std::wstring(L"00;") + hex + L" ;ff", true},
        {std::wstring(hex).substr(0, 62), false},         // one byte short
        {std::wstring(hex) + L"00", false},               // one byte long
        {std::wstring(hex).substr(0, 63) + L"g", false},  // not hex
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsListedCodeSigner(digest, 32, c.list.c_str()), c.listed ? TRUE : FALSE) << c.list;
    EXPECT_FALSE(IsListedCodeSigner(digest, 20, hex));
}

// Gives Everyone the right to add files to the folder (under Wine: the folder's mode gets o+w).
bool OpenToEveryone(const std::string& folder)
{
    PACL dacl = nullptr, loosened = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSA access = {};
    access.grfAccessPermissions = FILE_ADD_FILE;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    BuildTrusteeWithNameA(&access.Trustee, const_cast<char*>("Everyone"));
    bool ok = SetEntriesInAclA(1, &access, dacl, &loosened) == ERROR_SUCCESS &&
              SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, loosened, nullptr) == ERROR_SUCCESS;
    LocalFree(loosened);
    LocalFree(descriptor);
    return ok;
}

// The same folders in every spelling: a program's own folder under Program Files passes, the system
// folder's subfolders that every user may write in do not, nor anything on a share, nor a folder
// under Program Files that is open to every user or lies in one that is.
TEST(LauncherRulesTest, InstallFoldersAreJudgedByWhatTheyAre)
{
    char programFiles[MAX_PATH] = {}, system[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)));
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    zctest::TempFolder folder(L"install", CString(programFiles).GetString() + std::wstring(L"\\"));
    folder.MakeFolder(L"Studio\\Skins");
    folder.MakeFolder(L"Open\\Program");
    const std::string root(CStringA(folder.Root().c_str()));
    const std::string studio = root + "\\Studio";
    ASSERT_TRUE(OpenToEveryone(root + "\\Open"));

    const auto shortName = [](const std::string& path) {
        char name[MAX_PATH] = {};
        const DWORD length = GetShortPathNameA(path.c_str(), name, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::string(name) : path;
    };
    const auto spellings = [&](const std::string& path) {
        const std::string last = path.substr(path.rfind('\\') + 1);
        return std::vector<std::pair<std::string, bool>>{
            {path, true},
            {path + "\\", true},
            {path + "\\..\\" + last, true},
            {shortName(path), true},
            {"\\\\?\\" + path, true},
            {"\\\\127.0.0.1\\" + path.substr(0, 1) + "$" + path.substr(2), false},  // the same folder as a share
            {"\\\\?\\UNC\\127.0.0.1\\" + path.substr(0, 1) + "$" + path.substr(2), false},
        };
    };
    const struct {
        std::string folder;
        bool accepted;
    } folders[] = {
        {studio, true},
        {studio + "\\Skins", true},
        {programFiles, false},  // Program Files itself is no program's folder
        {system, false},
        {std::string(system) + "\\spool\\drivers\\color", false},
        {std::string(system) + "\\Tasks", false},
        {std::string(GetTempFolderA()).substr(0, GetTempFolderA().GetLength() - 1), false},
        {root + "\\Open", false},
        {root + "\\Open\\Program", false},  // inside a folder every user may write in
        {root + "\\Missing", false},
    };
    for (const auto& f : folders) {
        for (const auto& [spelling, asFolder] : spellings(f.folder)) {
            CStringA resolved = "untouched";
            const bool accepted = f.accepted && asFolder;
            EXPECT_EQ(IsProtectedInstallFolder(spelling.c_str(), &resolved), accepted ? TRUE : FALSE) << spelling;
            EXPECT_EQ(std::string(resolved), accepted ? f.folder : "untouched") << spelling;
        }
    }
    EXPECT_FALSE(IsProtectedInstallFolder((root + "\\Studio\\..\\..\\..\\" + std::string(system).substr(3)).c_str()));
    EXPECT_FALSE(IsProtectedInstallFolder(""));
}

DWORD g_tick = 0;
DWORD TestTick() { return g_tick; }

std::string StatusText(HWND hDlg)
{
    char text[256] = {};
    GetDlgItemTextA(hDlg, IDC_SETUP_STATUS, text, sizeof(text));
    return text;
}

// The dialog's display of a download: the bar against the length (1 MiB when none is given), and
// at most one update per 100 ms while the percent stays.
TEST(SetupDownloadDlgTest, ProgressFollowsTheBytesAtMostEveryTenthSecond)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    CSetupDownloadDlg dlg;
    dlg.m_pfnTick = TestTick;
    ASSERT_NE(dlg.Create(nullptr), nullptr);
    KillTimer(dlg.m_hWnd, 1); // no download here: the display alone
    const HWND bar = GetDlgItem(dlg.m_hWnd, IDC_SETUP_PROGRESS);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    BOOL handled = TRUE;
    dlg.OnStart(0, 0, -1, handled);
    EXPECT_EQ(dlg.m_nTotal, 1048576);

    const struct {
        DWORD tick;
        int bytes;
        int position;
        const char* status;
    } steps[] = {
        {1000, 104858, 10, "Downloading : 104,858 bytes"},
        {1050, 110000, 10, "Downloading : 104,858 bytes"},   // same percent, too soon
        {1060, 230000, 22, "Downloading : 230,000 bytes"},   // the percent moved
        {1170, 231000, 22, "Downloading : 231,000 bytes"},   // the same percent, later
        {1300, 3000000, 100, "Downloading : 3,000,000 bytes"}, // past the guessed length: full
    };
    for (const auto& s : steps) {
        g_tick = s.tick;
        dlg.OnProgress(0, 0, s.bytes, handled);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), s.position) << s.bytes;
        EXPECT_EQ(StatusText(dlg.m_hWnd), s.status) << s.bytes;
    }
    // Another download's messages are not this dialog's.
    dlg.OnProgress(0, 77, 5, handled);
    EXPECT_EQ(StatusText(dlg.m_hWnd), "Downloading : 3,000,000 bytes");
    DestroyWindow(dlg.m_hWnd);
}

} // namespace
