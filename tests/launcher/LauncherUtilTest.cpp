// The launcher's helpers, its command builder, the signer list and the download dialog's display.
#include <gtest/gtest.h>

#include "LauncherRules.h"
#include "FixedServiceHosts.h"
#include "LauncherUtil.h"
#include "ServiceHosts.h"
#include "SetupDownloadDlg.h"
#include "TempFolder.h"
#include "Win32UtilA.h"
#include "xml/XmlDocument.h"

#include <aclapi.h>
#include <sddl.h>
#include <commctrl.h>
#include <winioctl.h>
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

TEST(LauncherRulesTest, ListsComeFromTheProviderInPlace)
{
    zctest::CFixedServiceHosts settings(L"web.example;http://localhost", L"session.example", L"not hex; AB:CD");
    EXPECT_EQ(settings.Previous(), nullptr);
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

// A SID from its text form, for the life of the object.
class CSid {
public:
    explicit CSid(const char* text) { ConvertStringSidToSidA(text, &m_sid); }
    ~CSid() { LocalFree(m_sid); }
    CSid(const CSid&) = delete;
    CSid& operator=(const CSid&) = delete;
    PSID Get() const { return m_sid; }
    std::vector<BYTE> Bytes() const
    {
        const BYTE* p = static_cast<const BYTE*>(m_sid);
        return m_sid ? std::vector<BYTE>(p, p + GetLengthSid(m_sid)) : std::vector<BYTE>();
    }

private:
    PSID m_sid = nullptr;
};

// One access control entry, laid out as the documented ACE structures lay it out: the header, the
// mask, for object entries their flags and the GUIDs the flags announce, the SID, and for callback
// entries the application data after it.
struct SAce {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    const char* sid;
    DWORD objectFlags = 0;
    int cutSid = 0;  // bytes of the SID left out of the entry (a malformed one)
};

std::vector<BYTE> AceBytes(const SAce& ace)
{
    std::vector<BYTE> body(sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
    memcpy(body.data() + sizeof(ACE_HEADER), &ace.mask, sizeof(ace.mask));
    const bool object = ace.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || ace.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    if (object) {
        const BYTE* flags = reinterpret_cast<const BYTE*>(&ace.objectFlags);
        body.insert(body.end(), flags, flags + sizeof(DWORD));
        const GUID kType = {0x4828cc14, 0x1437, 0x45bc, {0x9b, 0x07, 0xad, 0x6f, 0x01, 0x5e, 0x5f, 0x28}};
        const BYTE* guid = reinterpret_cast<const BYTE*>(&kType);
        for (DWORD present : {ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT}) {
            if (ace.objectFlags & present)
                body.insert(body.end(), guid, guid + sizeof(GUID));
        }
    }
    const std::vector<BYTE> sid = CSid(ace.sid).Bytes();
    body.insert(body.end(), sid.begin(), sid.end() - ace.cutSid);
    if (ace.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || ace.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
        static const BYTE kCondition[] = {'a', 'r', 't', 'x'};  // a conditional expression's mark
        body.insert(body.end(), kCondition, kCondition + sizeof(kCondition));
    }
    body.resize((body.size() + 3) & ~size_t(3));
    auto* header = reinterpret_cast<ACE_HEADER*>(body.data());
    header->AceType = ace.type;
    header->AceFlags = ace.flags;
    header->AceSize = static_cast<WORD>(body.size());
    return body;
}

// A self-relative security descriptor with that owner and a DACL of those entries (none: no DACL).
std::vector<BYTE> Descriptor(const char* owner, const std::vector<SAce>* entries)
{
    std::vector<BYTE> acl(sizeof(ACL));
    if (entries) {
        for (const SAce& ace : *entries) {
            const std::vector<BYTE> bytes = AceBytes(ace);
            acl.insert(acl.end(), bytes.begin(), bytes.end());
        }
        auto* header = reinterpret_cast<ACL*>(acl.data());
        header->AclRevision = ACL_REVISION_DS;
        header->AclSize = static_cast<WORD>(acl.size());
        header->AceCount = static_cast<WORD>(entries->size());
    }
    CSid ownerSid(owner);
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&absolute, ownerSid.Get(), FALSE);
    SetSecurityDescriptorDacl(&absolute, TRUE, entries ? reinterpret_cast<ACL*>(acl.data()) : nullptr, FALSE);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<BYTE> relative(size);
    MakeSelfRelativeSD(&absolute, relative.data(), &size);
    return relative;
}

// Judged by who may write: only the administration, whatever kind of entry gives the right to
// whom else, and whether it is for the folder or for what inherits from it.
TEST(LauncherRulesTest, DescriptorsAreJudgedByWhoMayWrite)
{
    const char* kAdmins = "S-1-5-32-544";
    const char* kSystem = "S-1-5-18";
    const char* kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const char* kUsers = "S-1-5-32-545";
    const char* kMember = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;
    const BYTE kAllow = ACCESS_ALLOWED_ACE_TYPE;
    // Program Files as Windows sets it up.
    const std::vector<SAce> programFiles = {
        {kAllow, 0, FILE_ALL_ACCESS, kInstaller},
        {kAllow, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, GENERIC_ALL, kInstaller},
        {kAllow, 0, 0x1301bf, kSystem},
        {kAllow, kInherited, GENERIC_ALL, kSystem},
        {kAllow, 0, 0x1301bf, kAdmins},
        {kAllow, kInherited, GENERIC_ALL, kAdmins},
        {kAllow, 0, 0x1200a9, kUsers},
        {kAllow, kInherited, GENERIC_READ | GENERIC_EXECUTE, kUsers},
        {kAllow, kInherited, GENERIC_ALL, "S-1-3-0"},  // CREATOR OWNER
        {kAllow, 0, 0x1200a9, "S-1-15-2-1"},           // ALL APPLICATION PACKAGES
    };
    const struct {
        const char* what;
        const char* owner;
        std::vector<SAce> more;
        bool open;
        const char* alsoTrusted;
    } cases[] = {
        {"Program Files itself", kInstaller, {}, false, nullptr},
        {"owned by the administrators", kAdmins, {}, false, nullptr},
        {"owned by SYSTEM", kSystem, {}, false, nullptr},
        {"owned by the member", kMember, {}, true, nullptr},
        {"the member's own account may add files", kInstaller, {{kAllow, 0, FILE_ADD_FILE, kMember}}, true, nullptr},
        {"LOCAL may add folders", kInstaller, {{kAllow, 0, FILE_ADD_SUBDIRECTORY, "S-1-2-0"}}, true, nullptr},
        {"Local account may write", kInstaller, {{kAllow, 0, GENERIC_WRITE, "S-1-5-113"}}, true, nullptr},
        {"Users through a callback entry", kInstaller, {{ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ADD_FILE, kUsers}},
         true, nullptr},
        {"Everyone through an object entry", kInstaller,
         {{ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_ADD_FILE, "S-1-1-0",
           ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT}},
         true, nullptr},
        {"Authenticated Users through a callback object entry", kInstaller,
         {{ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, WRITE_DAC, "S-1-5-11"}}, true, nullptr},
        {"Users may write the files the folder passes its entry to", kInstaller,
         {{kAllow, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, FILE_WRITE_DATA, kUsers}}, true, nullptr},
        {"the member may delete what is in it", kInstaller, {{kAllow, 0, FILE_DELETE_CHILD, kMember}}, true, nullptr},
        {"the member may take it over", kInstaller, {{kAllow, 0, WRITE_OWNER, kMember}}, true, nullptr},
        // Enough to make an empty folder in it a mount point to a folder of their own.
        {"Users may set its attributes", kInstaller, {{kAllow, 0, FILE_WRITE_ATTRIBUTES, kUsers}}, true, nullptr},
        {"Users may set the attributes of its subfolders", kInstaller,
         {{kAllow, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, FILE_WRITE_ATTRIBUTES, kUsers}}, true, nullptr},
        {"the member may only write its extended attributes", kInstaller,
         {{kAllow, 0, FILE_WRITE_EA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kMember}}, false, nullptr},
        {"a program or module Users may rewrite", kInstaller, {{kAllow, 0, FILE_GENERIC_WRITE, kUsers}}, true, nullptr},
        {"Everyone denied (not weighed)", kInstaller, {{ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-1-0"}}, false,
         nullptr},
        {"CREATOR OWNER on the folder itself", kInstaller, {{kAllow, 0, FILE_ALL_ACCESS, "S-1-3-0"}}, false, nullptr},
        {"an entry whose SID runs past it", kInstaller, {{kAllow, 0, FILE_ADD_FILE, kSystem, 0, 4}}, true, nullptr},
        {"the member, counted as the administration", kMember, {{kAllow, kInherited, GENERIC_ALL, kMember}}, false,
         kMember},
    };
    for (const auto& c : cases) {
        std::vector<SAce> entries = programFiles;
        entries.insert(entries.end(), c.more.begin(), c.more.end());
        std::vector<BYTE> descriptor = Descriptor(c.owner, &entries);
        CSid also(c.alsoTrusted ? c.alsoTrusted : "S-1-0-0");
        EXPECT_EQ(IsDescriptorOpenToOthers(descriptor.data(), c.alsoTrusted ? also.Get() : nullptr),
                  c.open ? TRUE : FALSE)
            << c.what;
    }
    std::vector<BYTE> noDacl = Descriptor(kInstaller, nullptr);
    EXPECT_TRUE(IsDescriptorOpenToOthers(noDacl.data())) << "no DACL gives everyone everything";
}

// Gives Everyone the right to add files to the folder or write the file (under Wine: its mode gets
// o+w).
bool OpenToEveryone(const std::string& path)
{
    PACL dacl = nullptr, loosened = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESSA access = {};
    access.grfAccessPermissions = FILE_ADD_FILE;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    BuildTrusteeWithNameA(&access.Trustee, const_cast<char*>("Everyone"));
    bool ok = SetEntriesInAclA(1, &access, dacl, &loosened) == ERROR_SUCCESS &&
              SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, loosened, nullptr) == ERROR_SUCCESS;
    LocalFree(loosened);
    LocalFree(descriptor);
    return ok;
}

// A drive letter the system takes for a mapped network drive (GetDriveType: DRIVE_REMOTE) over the
// files of drive C:, gone with the object. No share can be mapped under Wine (WNetAddConnection2
// answers ERROR_NO_NETWORK, "net use" maps nothing), so this is Wine's own kind of such a drive: a
// drive of type "network", defined through its mount manager as its configuration tool defines one.
class CNetworkDrive {
public:
    CNetworkDrive()
    {
        using UnixName = char*(CDECL*)(LPCWSTR);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        char* root = unixName ? unixName(L"C:\\") : nullptr;
        const DWORD used = GetLogicalDrives();
        for (char letter = 'Y'; root && letter > 'D' && !m_letter; --letter) {
            if (!(used & (1u << (letter - 'A'))) && Define(letter, root))
                m_letter = letter;
        }
        if (root)
            HeapFree(GetProcessHeap(), 0, root);
    }
    ~CNetworkDrive()
    {
        if (m_letter)
            Define(m_letter, nullptr);
    }
    CNetworkDrive(const CNetworkDrive&) = delete;
    CNetworkDrive& operator=(const CNetworkDrive&) = delete;

    // 0 when no drive could be made.
    char Letter() const { return m_letter; }

private:
    // Wine's IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE: a drive letter over a Unix folder, of a type; no
    // folder removes the letter.
    static bool Define(char letter, const char* unixFolder)
    {
        struct SUnixDrive {
            ULONG size;
            ULONG type;
            ULONG fsType;
            DWORD serial;
            ULONGLONG unixDevice;
            WCHAR letter;
            USHORT mountPointOffset;
            USHORT deviceOffset;
            USHORT labelOffset;
        };
        const DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
        const size_t folderSize = unixFolder ? strlen(unixFolder) + 1 : 0;
        std::vector<BYTE> input(sizeof(SUnixDrive) + folderSize);
        auto* drive = reinterpret_cast<SUnixDrive*>(input.data());
        drive->size = static_cast<ULONG>(input.size());
        drive->type = unixFolder ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
        drive->letter = static_cast<WCHAR>(tolower(letter));
        if (unixFolder) {
            drive->mountPointOffset = sizeof(SUnixDrive);
            memcpy(input.data() + sizeof(SUnixDrive), unixFolder, folderSize);
        }
        HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (manager == INVALID_HANDLE_VALUE)
            return false;
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, input.data(), static_cast<DWORD>(input.size()),
                                        nullptr, 0, &returned, nullptr);
        CloseHandle(manager);
        const char root[] = {letter, ':', '\\', 0};
        return ok && (!unixFolder || GetDriveTypeA(root) == DRIVE_REMOTE);
    }

    char m_letter = 0;
};

// The same folders in every spelling: a program's own folder under Program Files passes, the system
// folder's subfolders that every user may write in do not, nor anything on a share or a mapped
// network drive, nor a folder under Program Files that is open to every user or lies in one that is.
// The files read or loaded from a folder that passes are judged alike, and so are the program and
// every module beside it.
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
    const CNetworkDrive network;
    ASSERT_NE(network.Letter(), 0) << "no network drive could be defined";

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
            {std::string(1, network.Letter()) + path.substr(1), false},  // the same folder on a mapped drive
            {"\\\\?\\" + std::string(1, network.Letter()) + path.substr(1), false},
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

    // An INI file others may write, beside one only the administration may change.
    for (const char* name : {"\\version.ini", "\\open.ini"})
        ASSERT_TRUE(WritePrivateProfileStringA("GENERAL", "VERSION", "2", (studio + name).c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenToEveryone(studio + "\\open.ini"));
    EXPECT_TRUE(IsProtectedInstallFile((studio + "\\version.ini").c_str()));
    EXPECT_FALSE(IsProtectedInstallFile((studio + "\\open.ini").c_str()));
    EXPECT_FALSE(IsProtectedInstallFile((studio + "\\missing.ini").c_str()));
    for (const auto& [name, protectedFile] : {std::pair{"\\version.ini", true}, std::pair{"\\open.ini", false}}) {
        const HANDLE file = CreateFileA((studio + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(IsProtectedInstallFile(file), protectedFile ? TRUE : FALSE) << name;
        CloseHandle(file);
    }

    // The program and the modules beside it, whatever they are called, each with others allowed to
    // write it in turn; a data file others may write is no module.
    const struct {
        const char* open;
        bool accepted;
    } modules[] = {
        {nullptr, true}, {"ZCStudio.exe", false}, {"zwriter.dll", false}, {"ZCF.ax", false}, {"skin.xml", true},
    };
    for (const auto& m : modules) {
        const std::wstring program = L"Program" + std::to_wstring(&m - modules);
        folder.MakeFolder(program);
        for (const wchar_t* name : {L"\\ZCStudio.exe", L"\\zwriter.dll", L"\\ZCF.ax"})
            folder.Write(program + name, std::string("MZ\x90\0\3\0", 6));  // an image's DOS header
        folder.Write(program + L"\\skin.xml", "<skin/>");
        const std::string path(CStringA(folder.Path(program).c_str()));
        if (m.open) {
            ASSERT_TRUE(OpenToEveryone(path + "\\" + m.open));
        }
        EXPECT_EQ(AreInstallModulesProtected(path.c_str()), m.accepted ? TRUE : FALSE) << (m.open ? m.open : "none");
    }
    EXPECT_FALSE(AreInstallModulesProtected((root + "\\Missing").c_str()));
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
