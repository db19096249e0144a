// Loading keys as older, damaged or partial installs leave them; the source list a session must not
// overwrite; the cast password never stored as text; TV values per device.
#include <gtest/gtest.h>

#include "SettingKey.h"
#include "SettingTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using zctest::TestMember;

std::vector<BYTE> Bytes(const void* data, size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

template <class T>
std::vector<BYTE> BytesOf(T value)
{
    return Bytes(&value, sizeof(value));
}

CZevCastFile* FileAt(CGlobalSetting& s, INT_PTR i)
{
    return i < s.SrcList.GetSize() ? AsFileSource(s.SrcList[i]->pSource) : nullptr;
}

class SettingLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }
};

// Each case writes raw values into a member key of its own, loads a fresh settings object from
// that key, and checks what the load made of them.
TEST_F(SettingLoadTest, PreparedKeysLoadByTheRules)
{
    // An arbitrary fixed GUID; the plug-in cases compare against it to tell a parsed value from
    // the GUID_NULL that stands in for an unreadable one.
    const GUID kGuid = {0x0A0B0C0D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Case {
        const char* what;
        std::function<void(const TestMember&)> prepare;
        std::function<void(CGlobalSetting&)> check;
    };
    const Case cases[] = {
        {"an unknown kind is skipped, the others keep their order",
         [](const TestMember& m) {
             // The list claims three entries and the middle kind is not one the loader knows; the
             // check expects two entries, and the device still takes DevTitle2, because values are
             // looked up by their stored index, not by the new position.
             m.Dword(L"\\SrcList", L"SrcSize", 3);
             m.Text(L"\\SrcList", L"SrcKind0", L"file");
             m.Text(L"\\SrcList", L"FileFilePath0", L"C:\\a.avi");
             m.Text(L"\\SrcList", L"SrcKind1", L"disk");
             m.Text(L"\\SrcList", L"SrcKind2", L"dev");
             m.Text(L"\\SrcList", L"DevTitle2", L"cam");
         },
         [](CGlobalSetting& s) {
             ASSERT_EQ(s.SrcList.GetSize(), 2);
             EXPECT_EQ(FileAt(s, 0)->sPath, L"C:\\a.avi");
             ASSERT_TRUE(IsDeviceSource(s.SrcList[1]->pSource));
             EXPECT_EQ(s.SrcList[1]->pSource->sTitle, L"cam");
             // A device with no stored write flag loads 0. The next case expects a file with no
             // stored flag to load 1, so the missing-value default differs by kind.
             EXPECT_EQ(s.SrcList[1]->pSource->nFileWrite, 0); // missing: 0
         }},
        {"a file without media kind loads 0, not the constructor's -1",
         [](const TestMember& m) {
             // Only the kind is stored, so every file field is missing. The case checks that a
             // missing media kind becomes 0 even though a freshly built file holds -1.
             m.Dword(L"\\SrcList", L"SrcSize", 1);
             m.Text(L"\\SrcList", L"SrcKind0", L"file");
         },
         [](CGlobalSetting& s) {
             ASSERT_NE(FileAt(s, 0), nullptr);
             EXPECT_EQ(FileAt(s, 0)->nMediaKind, 0);
             EXPECT_EQ(FileAt(s, 0)->nFileWrite, 1);
             EXPECT_EQ(FileAt(s, 0)->rtStart, 0);
         }},
        {"the shared active-audio value and the live output flag end 1",
         [](const TestMember& m) {
             m.Dword(L"\\SrcList", L"SrcSize", 2);
             m.Text(L"\\SrcList", L"SrcKind0", L"file");
             m.Text(L"\\SrcList", L"SrcKind1", L"live");
             // This value name carries no index suffix, unlike the others in the list, and the
             // name is used exactly as it stands. It is stored as 0, yet the check expects the
             // file's flag to end 1.
             m.Dword(L"\\SrcList", L"FileAciveAudio", 0);
             // Stored 0 for the live entry at index 1, expected to end 1; the input flag is left
             // missing and is expected to load 0.
             m.Dword(L"\\SrcList", L"LiveUseOutAudioDev1", 0);
         },
         [](CGlobalSetting& s) {
             ASSERT_EQ(s.SrcList.GetSize(), 2);
             EXPECT_EQ(FileAt(s, 0)->bActiveAudio, 1);
             CZevCastLive* live = AsLiveSource(s.SrcList[1]->pSource);
             ASSERT_NE(live, nullptr);
             EXPECT_EQ(live->bActiveAudio, 1);
             EXPECT_EQ(live->bUseOutputAudio, 1);
             EXPECT_EQ(live->bUseInputAudio, 0); // missing: 0
         }},
        {"a GUID count beyond the stored texts and an unparsable text give zero GUIDs in place",
         [&](const TestMember& m) {
             // The audio count asks for two GUIDs but only index 0 is stored, so the check expects
             // kGuid followed by GUID_NULL.
             m.Dword(L"\\ActivePlugIn", L"nPlugInAudio", 2);
             m.Text(L"\\ActivePlugIn", L"PlugInAudioGUID0", zctest::GuidText(kGuid));
             m.Dword(L"\\ActivePlugIn", L"nPlugInVideo", 2);
             // An unparsable first video GUID still takes a slot as GUID_NULL, so the valid one
             // keeps index 1 rather than moving up to 0.
             m.Text(L"\\ActivePlugIn", L"PlugInVideoGUID0", L"{not a guid}");
             m.Text(L"\\ActivePlugIn", L"PlugInVideoGUID1", zctest::GuidText(kGuid));
         },
         [&](CGlobalSetting& s) {
             ASSERT_EQ(s.ActivePlugIn.arAudio.GetSize(), 2);
             EXPECT_EQ(*s.ActivePlugIn.arAudio[0], kGuid);
             EXPECT_EQ(*s.ActivePlugIn.arAudio[1], GUID_NULL);
             ASSERT_EQ(s.ActivePlugIn.arVideo.GetSize(), 2);
             EXPECT_EQ(*s.ActivePlugIn.arVideo[0], GUID_NULL);
             EXPECT_EQ(*s.ActivePlugIn.arVideo[1], kGuid);
             // Nothing was written under TotalPlugIn, so its audio list stays empty; the counts of
             // one list never feed the other.
             EXPECT_EQ(s.TotalPlugIn.arAudio.GetSize(), 0);
         }},
        {"damaged counts are bounded",
         [](const TestMember& m) {
             // The largest DWORD as a count. Of the two file kinds stored, only one loads, so the
             // bounded range reaches index 1023 but not 1024.
             m.Dword(L"\\SrcList", L"SrcSize", 0xFFFFFFFF);
             m.Text(L"\\SrcList", L"SrcKind1023", L"file");
             m.Text(L"\\SrcList", L"SrcKind1024", L"file");
             // A count with the top bit set. The check expects exactly kMaxStoredCount entries, so
             // an oversized count is cut down to the bound, not refused.
             m.Dword(L"\\TotalPlugIn", L"nPlugInVideo", 0x80000000);
         },
         [](CGlobalSetting& s) {
             EXPECT_EQ(s.SrcList.GetSize(), 1);
             EXPECT_EQ(s.TotalPlugIn.arVideo.GetSize(), static_cast<INT_PTR>(kMaxStoredCount));
         }},
        {"short, long and non-finite binaries",
         [](const TestMember& m) {
             // A 4-byte float where the loader reads an 8-byte value, and below it a NaN. The
             // check expects 1.5 and 3.0 rather than the stored 2.5 or NaN.
             m.Binary(L"\\Msg", L"OutlineWidth", BytesOf(2.5f)); // 4 bytes
             m.Binary(L"\\Msg", L"ShadowDepth", BytesOf(std::numeric_limits<double>::quiet_NaN()));
             m.Dword(L"\\SrcList", L"SrcSize", 1);
             m.Text(L"\\SrcList", L"SrcKind0", L"file");
             // Three bytes where eight are expected; rtStart is expected to stay 0.
             m.Binary(L"\\SrcList", L"FileRtStart0", {1, 2, 3});
             // Twelve bytes whose first eight hold the value. The check expects rtStop to equal
             // those eight, so a longer binary is read from its start, while a shorter one is
             // refused.
             std::vector<BYTE> longer = BytesOf(0x1122334455667788LL);
             longer.insert(longer.end(), {0xAA, 0xBB, 0xCC, 0xDD});
             m.Binary(L"\\SrcList", L"FileRtEnd0", longer);
         },
         [](CGlobalSetting& s) {
             EXPECT_EQ(s.MsgOption.outlineWidth, 1.5);
             EXPECT_EQ(s.MsgOption.shadowDepth, 3.0);
             ASSERT_NE(FileAt(s, 0), nullptr);
             EXPECT_EQ(FileAt(s, 0)->rtStart, 0);
             EXPECT_EQ(FileAt(s, 0)->rtStop, 0x1122334455667788LL);
         }},
        {"values of another type are missing values",
         [](const TestMember& m) {
             // A text where a DWORD belongs, and a DWORD where a text belongs. The check expects
             // 400000 and the stored-name default, not 1000 or 5.
             m.Text(L"\\CastInfo", L"nVideoBps", L"1000");
             m.Dword(L"\\CastInfo", L"sCastName", 5);
             // Four binary bytes that would make a valid DWORD still count as the wrong type;
             // nPosX is expected to be 50, not 100.
             m.Binary(L"\\Msg", L"nPosX", BytesOf(DWORD(100)));
             m.Binary(L"\\Msg", L"Size", {1, 2});
         },
         [](CGlobalSetting& s) {
             EXPECT_EQ(s.CastInfo.nVideoBps, 400000);
             EXPECT_EQ(s.CastInfo.sCastName, L"방송");
             EXPECT_EQ(s.MsgOption.nPosX, 50);
             EXPECT_EQ(s.MsgOption.size, 26);
         }},
        {"transparencies keep the low byte; an empty face keeps the default",
         [](const TestMember& m) {
             // 0x1234 stored for the third transparency; only the low byte 0x34 is expected in
             // shadowAlpha.
             m.Dword(L"\\Msg", L"Alpha[2]", 0x1234);
             m.Text(L"\\Msg", L"sFont", L"");
         },
         [](CGlobalSetting& s) {
             EXPECT_EQ(s.MsgOption.shadowAlpha, 0x34);
             EXPECT_STREQ(s.MsgOption.faceName, L"바탕체");
         }},
        {"a face longer than 255 characters is cut",
         [](const TestMember& m) { m.Text(L"\\Msg", L"sFont", std::wstring(300, L'가') + L"끝"); },
         [](CGlobalSetting& s) { EXPECT_EQ(std::wstring(s.MsgOption.faceName), std::wstring(255, L'가')); }},
        {"a password blob that cannot be unprotected loads empty",
         [](const TestMember& m) { m.Binary(L"\\CastInfo", L"sCastPwd", {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         [](CGlobalSetting& s) { EXPECT_EQ(s.CastInfo.sCastPwd, L""); }},
        {"a clear password of an older install is read",
         [](const TestMember& m) { m.Text(L"\\CastInfo", L"sCastPwd", L"옛 암호"); },
         [](CGlobalSetting& s) { EXPECT_EQ(s.CastInfo.sCastPwd, L"옛 암호"); }},
        {"a stored source list gets no default device",
         [](const TestMember& m) {
             // A stored list holding one live entry must load as exactly that entry, with no
             // device added on top of it.
             m.Dword(L"\\SrcList", L"SrcSize", 1);
             m.Text(L"\\SrcList", L"SrcKind0", L"live");
         },
         [](CGlobalSetting& s) {
             ASSERT_EQ(s.SrcList.GetSize(), 1);
             EXPECT_TRUE(IsLiveSource(s.SrcList[0]->pSource));
         }},
    };
    // SCOPED_TRACE names the failing case. Each pass builds a new member, so no value written for
    // one case is still present when the next case loads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMember member(L"rules");
        c.prepare(member);
        CGlobalSetting s;
        // Startup loads everything under the member's key; a false return stops only this test.
        ASSERT_TRUE(s.Startup(member.Id()));
        c.check(s);
    }
}

TEST_F(SettingLoadTest, PasswordIsStoredProtectedAndAnOldClearOneIsReplaced)
{
    TestMember member(L"pwd");
    // A clear REG_SZ password, as an older install leaves it; SaveAll below must replace it.
    member.Text(L"\\CastInfo", L"sCastPwd", L"clear 암호");
    CGlobalSetting s;
    ASSERT_TRUE(s.Startup(member.Id()));
    s.SaveAll();

    auto stored = member.Values(L"\\CastInfo")[L"sCastPwd"];
    // After saving, the value has to be a binary blob; a REG_SZ left in place would show the clear
    // text survived.
    EXPECT_EQ(stored.first, static_cast<DWORD>(REG_BINARY));
    const std::wstring clear = L"clear 암호";
    const std::vector<BYTE>& blob = stored.second;
    // Searches the blob for the UTF-16 bytes of the password, without its terminator; the text
    // must not be found anywhere in it.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), reinterpret_cast<const BYTE*>(clear.c_str()),
                          reinterpret_cast<const BYTE*>(clear.c_str() + clear.size())),
              blob.end());
    // Each protection salts afresh: saving again gives another blob of the same password.
    s.SaveAll();
    // Compared with the first blob; equal bytes would mean the same input always protects to the
    // same output.
    EXPECT_NE(member.Values(L"\\CastInfo")[L"sCastPwd"].second, blob);

    // A fresh object has to turn the protected blob back into the original text.
    CGlobalSetting again;
    ASSERT_TRUE(again.Startup(member.Id()));
    EXPECT_EQ(again.CastInfo.sCastPwd, L"clear 암호");

    // A corrupted blob is refused, not read as some other text (the end holds the cipher text and
    // its signature).
    std::vector<BYTE> damaged = blob;
    // XOR with 0x55 changes bits of the final byte only; the load is expected to give an empty
    // password rather than different text.
    damaged[damaged.size() - 1] ^= 0x55;
    member.Binary(L"\\CastInfo", L"sCastPwd", damaged);
    CGlobalSetting third;
    ASSERT_TRUE(third.Startup(member.Id()));
    EXPECT_EQ(third.CastInfo.sCastPwd, L"");
}

TEST_F(SettingLoadTest, CleanSourceSessionLeavesTheStoredListByteForByte)
{
    TestMember member(L"clean");
    {
        // Startup of an empty key already leaves one entry in the list, so adding the file makes
        // the two that SrcSize is checked for below.
        CGlobalSetting s;
        ASSERT_TRUE(s.Startup(member.Id()));
        auto* file = new CZevCastFile;
        file->sPath = L"C:\\mine.avi";
        auto* entry = new CSourceInfo;
        entry->pSource = file;
        s.SrcList.Add(entry);
        s.SaveAll();
    }
    const auto before = member.Values(L"\\SrcList");
    ASSERT_EQ(before.at(L"SrcSize").second, BytesOf(DWORD(2)));
    // Two spellings of the same type. Both are expected to leave the stored list untouched, so the
    // type is compared without regard to case.
    for (const wchar_t* type : {L"CLEANSOURCE", L"cleanSource"}) {
        CGlobalSetting s;
        ASSERT_TRUE(s.Startup(member.Id()));
        s.RecvExtra.sType = type;
        // The list in memory is swapped for a single live source. If the save wrote the list,
        // SrcSize and the kinds would change.
        s.SrcList.RemoveAll();
        auto* entry = new CSourceInfo;
        entry->pSource = new CZevCastLive;
        s.SrcList.Add(entry);
        // A field outside the list is changed so the test can confirm the rest of the settings is
        // still written.
        s.bSettingShow = 0;
        s.SaveAll();
        EXPECT_EQ(member.Values(L"\\SrcList"), before) << type;
        EXPECT_EQ(member.Values(L"\\App").at(L"bSettingShow").second, BytesOf(DWORD(0))); // the rest is saved
    }

    // Another type saves the list; a shorter list leaves the old entries' values in the key.
    CGlobalSetting s;
    ASSERT_TRUE(s.Startup(member.Id()));
    s.RecvExtra.sType = L"NORMAL";
    // The entry is freed here before RemoveAt takes its pointer out of the array.
    delete s.SrcList[1];
    s.SrcList.RemoveAt(1);
    s.SaveAll();
    const auto after = member.Values(L"\\SrcList");
    EXPECT_EQ(after.at(L"SrcSize").second, BytesOf(DWORD(1)));
    // The old entry's path is still in the key after saving a one-entry list, since the save only
    // rewrites the values up to the new size.
    EXPECT_EQ(after.at(L"FileFilePath1"), before.at(L"FileFilePath1"));
    CGlobalSetting reloaded;
    ASSERT_TRUE(reloaded.Startup(member.Id()));
    // Despite the stale values left at index 1, the reload stops at SrcSize and gives one entry.
    EXPECT_EQ(reloaded.SrcList.GetSize(), 1);
}

TEST_F(SettingLoadTest, TVValuesAreKeptPerDeviceName)
{
    TestMember member(L"tv");
    const std::wstring base = member.Key();

    // Without a name nothing is read or written.
    CSourceDevInfoEx unnamed;
    // The value is set before the load so the test can see that a load without a device name
    // leaves it alone.
    unnamed.nTVCh = 42;
    unnamed.LoadTVSetting(base.c_str());
    EXPECT_EQ(unnamed.nTVCh, 42);
    unnamed.SaveTVSetting(base.c_str());
    HKEY key = nullptr;
    // Not even the member's root key may exist, so a save without a name creates nothing.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);

    CSourceDevInfoEx a;
    a.SetDevName(L"Tuner A");
    a.nTVInput = 1;
    a.nTVCh = 11;
    a.nTVInputSignal = 2;
    a.nTVCountryCode = 82;
    a.nTVFormat = 0x10;
    a.nTVTuner = 1;
    a.nTVMode = 2;
    // A saves seven values; the check at the end counts exactly seven under a subkey of SrcList
    // named after the device.
    a.SaveTVSetting(base.c_str());
    CSourceDevInfoEx b;
    b.SetDevName(L"Tuner B");
    b.nTVCh = 99;
    b.SaveTVSetting(base.c_str());

    CSourceDevInfoEx read;
    // Set to 5 before the load, so the expected 2 proves A's stored mode replaced it.
    read.nTVMode = 5;
    read.SetDevName(L"Tuner A");
    read.LoadTVSetting(base.c_str());
    EXPECT_EQ(read.nTVCh, 11);
    EXPECT_EQ(read.nTVCountryCode, 82);
    EXPECT_EQ(read.nTVMode, 2);
    read.SetDevName(L"Tuner B");
    read.LoadTVSetting(base.c_str());
    EXPECT_EQ(read.nTVCh, 99);
    // B saved its own country code, not A's 82, so the values of one device never reach another.
    EXPECT_EQ(read.nTVCountryCode, 0);
    read.SetDevName(L"Tuner never saved");
    read.nTVInput = 7;
    read.LoadTVSetting(base.c_str());
    // Unlike the unnamed load, a named device with nothing stored overwrites the field: 7 becomes
    // 0.
    EXPECT_EQ(read.nTVInput, 0); // a missing value reads as 0
    EXPECT_EQ(member.Values(L"\\SrcList\\Tuner A").size(), 7u);
}

} // namespace
