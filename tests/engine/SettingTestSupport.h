// What the settings tests share: a member of their own whose registry key goes when the test ends,
// raw values written as an older or damaged install would leave them, and every field of a settings
// object as named text, so that whole objects compare as tables.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "DShowHelpers.h"
#include "GlobalSetting.h"

#include <map>
#include <string>
#include <vector>

namespace zctest {

// A user id no other test or run uses; its key is deleted before and after.
class TestMember {
public:
    // The id joins the tag, the process id and a per-process serial, so parallel test processes
    // and several members in one run never share a key. Anything left under that key from an
    // earlier run is deleted first.
    explicit TestMember(const wchar_t* tag)
    {
        static int serial = 0;
        m_id = std::wstring(L"zc-") + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++serial);
        Delete();
    }
    // The key goes with the member, so a test that fails leaves nothing behind for later runs.
    ~TestMember() { Delete(); }
    // Copying is disabled because a copy's destructor would delete the key while the original is
    // still using it.
    TestMember(const TestMember&) = delete;
    TestMember& operator=(const TestMember&) = delete;

    // The pointer stays valid only as long as this member exists.
    const wchar_t* Id() const { return m_id.c_str(); }
    // The sub path is appended with no separator, so callers pass it with a leading backslash, as
    // in L"\\SrcList". An empty sub gives the member's root key.
    std::wstring Key(const wchar_t* sub = L"") const
    {
        return L"SOFTWARE\\TAVREX\\ZCStudio\\Option\\" + m_id + sub;
    }
    // Deletes the key and every subkey below it. The result is ignored, so deleting a key that is
    // not there is harmless.
    void Delete() const { RegDeleteTreeW(HKEY_CURRENT_USER, Key().c_str()); }

    void Raw(const wchar_t* sub, const wchar_t* name, DWORD type, const void* data, DWORD size) const
    {
        HKEY key = nullptr;
        // Creates the subkey and any missing parents. Because the function returns void, a failed
        // ASSERT_EQ here returns from Raw only, and the calling test goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Key(sub).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    void Text(const wchar_t* sub, const wchar_t* name, const std::wstring& value) const
    {
        // The size is in bytes and includes the terminator: L"abc" gives 4 units times 2, so 8
        // bytes.
        Raw(sub, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void Dword(const wchar_t* sub, const wchar_t* name, DWORD value) const
    {
        Raw(sub, name, REG_DWORD, &value, sizeof(value));
    }
    void Binary(const wchar_t* sub, const wchar_t* name, const std::vector<BYTE>& bytes) const
    {
        // An empty vector writes a zero-length value, which still exists under its name.
        Raw(sub, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    // Every value of the subkey: name -> type and bytes.
    std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> Values(const wchar_t* sub) const
    {
        std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values;
        HKEY key = nullptr;
        // A missing subkey yields an empty map, so the table of a key that was never written
        // equals an empty table.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Key(sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return values;
        // Enumeration stops at the first failure, whether that is the end of the values or a name
        // over 255 characters or data over 4096 bytes.
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            // RegEnumValueW overwrites both the name length and the data size, so they are reset
            // on every pass.
            DWORD nameChars = 256;
            BYTE data[4096];
            DWORD size = sizeof(data);
            DWORD type = 0;
            if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS)
                break;
            // The type and exact bytes are kept, so two maps compare equal only when every value
            // matches byte for byte.
            values[name] = {type, std::vector<BYTE>(data, data + size)};
        }
        RegCloseKey(key);
        return values;
    }

private:
    std::wstring m_id;
};

inline std::wstring Num(long long value)
{
    return std::to_wstring(value);
}

inline std::wstring GuidText(const GUID& guid)
{
    wchar_t text[kGuidStringChars];
    // The buffer holds kGuidStringChars wide characters, the same count that is passed to
    // GuidToString.
    GuidToString(guid, text, kGuidStringChars);
    return text;
}

inline std::wstring Guids(const CZCSPlugInOption::CGuidList& list)
{
    std::wstring text;
    // The GUIDs are joined with commas and no leading one; an empty list gives empty text.
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        text += (i ? L"," : L"") + GuidText(*list[i]);
    return text;
}

inline std::wstring Real(double value)
{
    wchar_t text[64];
    // With 17 significant digits a double prints uniquely, so values differing only in their last
    // bits still compare unequal as text.
    swprintf(text, 64, L"%.17g", value);
    return text;
}

// Every field of the object that a member or a session can set, by name.
inline std::map<std::wstring, std::wstring> Describe(const CGlobalSetting& s)
{
    // A std::map keeps the names sorted, so two descriptions compare name by name regardless of
    // the order the fields are filled.
    std::map<std::wstring, std::wstring> d;
    const CZCSCastInfoSetting& c = s.CastInfo;
    d[L"sCastName"] = c.sCastName.GetString();
    d[L"sCastCategory"] = c.sCastCategory.GetString();
    d[L"nCastCategoryID"] = Num(c.nCastCategoryID);
    d[L"sCastLang"] = c.sCastLang.GetString();
    d[L"sCastLangID"] = c.sCastLangID.GetString();
    d[L"sCastComment"] = c.sCastComment.GetString();
    d[L"nCastStyle"] = Num(c.nCastStyle);
    d[L"sCastPwd"] = c.sCastPwd.GetString();
    d[L"nCastLimitView"] = Num(c.nCastLimitView);
    d[L"nVideoSizeW"] = Num(c.nVideoSizeW);
    d[L"nVideoSizeH"] = Num(c.nVideoSizeH);
    d[L"nVideoFrameRate"] = Num(c.nVideoFrameRate);
    d[L"nVideoFrameScale"] = Num(c.nVideoFrameScale);
    d[L"nVideoCodec"] = Num(c.nVideoCodec);
    d[L"nVideoBps"] = Num(c.nVideoBps);
    d[L"bActiveDeinterlace"] = Num(c.bActiveDeinterlace);
    d[L"nAudioChannels"] = Num(c.nAudioChannels);
    d[L"nAudioSRate"] = Num(c.nAudioSRate);
    d[L"nAudioQual"] = Num(c.nAudioQual);
    d[L"bUsePIP"] = Num(c.bUsePIP);
    d[L"nPIPMain"] = Num(c.nPIPMain);
    d[L"nPIPSubWidthRate"] = Num(c.nPIPSubWidthRate);
    d[L"nPIPSubHeightRate"] = Num(c.nPIPSubHeightRate);
    d[L"nPIPSubXPosRate"] = Num(c.nPIPSubXPosRate);
    d[L"nPIPSubYPosRate"] = Num(c.nPIPSubYPosRate);
    d[L"nPreset"] = Num(c.nPreset);
    d[L"nPIPSubPos"] = Num(c.nPIPSubPos);
    d[L"nPIPMargin"] = Num(c.nPIPMargin);
    d[L"bCaptureShowMouse"] = Num(c.bCaptureShowMouse);
    d[L"bCaptureKeepRatio"] = Num(c.bCaptureKeepRatio);

    d[L"sOgmFile_Path"] = s.sOgmFile_Path.GetString();
    d[L"ActiveAudio"] = Guids(s.ActivePlugIn.arAudio);
    d[L"ActiveVideo"] = Guids(s.ActivePlugIn.arVideo);
    d[L"TotalAudio"] = Guids(s.TotalPlugIn.arAudio);
    d[L"TotalVideo"] = Guids(s.TotalPlugIn.arVideo);

    const CZCSMsgOptionSetting& m = s.MsgOption;
    d[L"Msg.face"] = m.faceName;
    d[L"Msg.charset"] = Num(m.charset);
    d[L"Msg.size"] = Num(m.size);
    d[L"Msg.weight"] = Num(m.weight);
    d[L"Msg.italic"] = Num(m.italic);
    d[L"Msg.blur"] = Num(m.blur);
    // The three colours are joined into one entry, so a change to any of them shows up as one
    // differing line.
    d[L"Msg.colors"] = Num(m.bodyColor) + L"," + Num(m.outlineColor) + L"," + Num(m.shadowColor);
    d[L"Msg.alphas"] = Num(m.bodyAlpha) + L"," + Num(m.outlineAlpha) + L"," + Num(m.shadowAlpha);
    d[L"Msg.outlineWidth"] = Real(m.outlineWidth);
    d[L"Msg.shadowDepth"] = Real(m.shadowDepth);
    d[L"Msg.sMsg"] = m.sMsg.GetString();
    d[L"Msg.pos"] = Num(m.nPosX) + L"," + Num(m.nPosY);
    d[L"Msg.margin"] = Num(m.nMarginX) + L"," + Num(m.nMarginY) + L"," + Num(m.nSpaceChar);

    const SLogoOption& l = s.LogoOption;
    d[L"Logo.sLogoImgPath"] = l.sLogoImgPath.GetString();
    d[L"Logo.bUseAlphaImg"] = Num(l.bUseAlphaImg);
    d[L"Logo.sAlphaImgPath"] = l.sAlphaImgPath.GetString();
    d[L"Logo.alpha"] = Num(l.bUseAlpha) + L"," + Num(l.nAlphaDegree) + L"," + Num(l.bFade);
    d[L"Logo.place"] = Num(l.nCx) + L"," + Num(l.nCy) + L"," + Num(l.nMx) + L"," + Num(l.nMy);

    // The entry count is recorded by itself, so a list that gains or loses an entry differs even
    // where the remaining entries match.
    d[L"SrcSize"] = Num(s.SrcList.GetSize());
    for (INT_PTR i = 0; i < s.SrcList.GetSize(); ++i) {
        const CSourceInfo* entry = s.SrcList[i];
        // Every field of entry i gets the prefix "Src<i>.", for example "Src0.path" for the first
        // entry.
        const std::wstring at = L"Src" + Num(i) + L".";
        d[at + L"entry"] = std::wstring(entry->sName.GetString()) + L"|" + Num(entry->nVideoWidth) + L"|" +
                           Num(entry->nReserved);
        const CZevCastSource* src = entry->pSource;
        d[at + L"title"] = src->sTitle.GetString();
        d[at + L"sub"] = src->sSubtitlePath.GetString();
        d[at + L"write"] = Num(src->nFileWrite);
        // The kinds are tested in the order device, file, live, and each match writes "kind"
        // again. A source matching several kinds ends with the last one.
        if (auto* dev = dynamic_cast<const CZevCastDevice*>(src)) {
            d[at + L"kind"] = L"dev";
            // Each device carries two pairs of display and friendly names, recorded as dev0 and
            // dev1.
            for (int k = 0; k < 2; ++k)
                d[at + L"dev" + Num(k)] =
                    std::wstring(dev->sDisplayName[k].GetString()) + L"|" + dev->sFriendlyName[k].GetString();
        }
        if (auto* file = dynamic_cast<const CZevCastFile*>(src)) {
            d[at + L"kind"] = L"file";
            d[at + L"media"] = Num(file->nMediaKind);
            d[at + L"path"] = file->sPath.GetString();
            d[at + L"range"] = Num(file->rtStart) + L"," + Num(file->rtStop);
            d[at + L"activeAudio"] = Num(file->bActiveAudio);
        }
        if (auto* live = dynamic_cast<const CZevCastLive*>(src)) {
            d[at + L"kind"] = L"live";
            d[at + L"in"] = Num(live->bUseInputAudio) + L"|" + live->sInputAudioDisplayName.GetString() + L"|" +
                            live->sInputAudioFriendlyName.GetString();
            d[at + L"out"] = Num(live->bUseOutputAudio) + L"|" + live->sOutputAudioDisplayName.GetString() + L"|" +
                             live->sOutputAudioFriendlyName.GetString();
        }
    }
    d[L"sLangIniFileName"] = s.sLangIniFileName.GetString();
    d[L"bSettingShow"] = Num(s.bSettingShow);
    d[L"nAudioOutVolume"] = Num(s.nAudioOutVolume);
    d[L"sUserID"] = s.sUserID.GetString();
    d[L"sBaseKey"] = s.sBaseKey.GetString();
    d[L"sCateUrl"] = s.sCateUrl.GetString();
    d[L"sLangUrl"] = s.sLangUrl.GetString();
    d[L"sSessionHost"] = s.sSessionHost.GetString();
    d[L"nSessionPort"] = Num(s.nSessionPort);
    d[L"sThumbUrl"] = s.sThumbUrl.GetString();
    d[L"nThumbInterval"] = Num(s.nThumbInterval);
    d[L"nRecord"] = Num(s.nRecord);
    // The lock values follow the type with no separator between them: type NORMAL with locks 1, 0,
    // 1 gives "NORMAL|101".
    d[L"RecvExtra"] = std::wstring(s.RecvExtra.sType.GetString()) + L"|" +
                      [&] {
                          std::wstring locks;
                          for (int lock : s.RecvExtra.nLock)
                              locks += Num(lock);
                          return locks;
                      }();
    return d;
}

// The differences as readable lines: "name: expected -> actual".
inline std::wstring Differences(const std::map<std::wstring, std::wstring>& expected,
                                const std::map<std::wstring, std::wstring>& actual)
{
    std::wstring out;
    // Names present only in expected show "(none)" on the actual side; a difference reads, for
    // example, "Msg.size: 26 -> 30".
    for (const auto& [name, value] : expected) {
        auto it = actual.find(name);
        const std::wstring got = it == actual.end() ? L"(none)" : it->second;
        if (got != value)
            out += name + L": " + value + L" -> " + got + L"\n";
    }
    // Names present only in actual are listed with "(none)" as the expected value. Two equal maps
    // give an empty string, which a test can compare against.
    for (const auto& [name, value] : actual) {
        if (!expected.count(name))
            out += name + L": (none) -> " + value + L"\n";
    }
    return out;
}

} // namespace zctest
