// The registry form of the settings object: one key per member under HKEY_CURRENT_USER, one subkey per
// record. A missing value keeps the field's value from before the load.
#include "GlobalSetting.h"

#include "DShowHelpers.h"
#include "SettingKey.h"

namespace {

// The name carries its own leading backslash, so SubKey(base, L"\\Msg") gives base followed by
// \Msg.
CString SubKey(const CString& base, LPCWSTR name)
{
    return base + name;
}

// Fills a format holding one %d, with the index narrowed to int: Indexed(L"FileTitle%d", 3) gives
// "FileTitle3".
CString Indexed(LPCWSTR pszFormat, INT_PTR index)
{
    CString name;
    name.Format(pszFormat, static_cast<int>(index));
    return name;
}

// A missing or mistyped count reads as 0. A damaged one is capped, so 0xFFFFFFFF becomes
// kMaxStoredCount, 1024.
DWORD ReadCount(const CSettingKey& key, LPCWSTR pszName)
{
    DWORD count = 0;
    key.ReadDword(pszName, count);
    return count > kMaxStoredCount ? kMaxStoredCount : count;
}

// The cast information by kind of value; the password has a form of its own.
struct STextValue {
    LPCWSTR name;
    // A member pointer lets one table drive both LoadCastInfo and SaveCastInfo, so each value name
    // is paired with its field in a single place.
    CString CZCSCastInfoSetting::*field;
};
// sCastPwd is not in this table; it goes through ReadSecret and WriteSecret instead.
const STextValue kCastTexts[] = {
    {L"sCastName", &CZCSCastInfoSetting::sCastName},     {L"sCastCategory", &CZCSCastInfoSetting::sCastCategory},
    {L"sCastLang", &CZCSCastInfoSetting::sCastLang},     {L"sCastLangID", &CZCSCastInfoSetting::sCastLangID},
    {L"sCastComment", &CZCSCastInfoSetting::sCastComment},
};

struct SIntValue {
    LPCWSTR name;
    int CZCSCastInfoSetting::*field;
};
// The last five rows are fields of CZCSCastInfoSetting itself; the rows above them are the
// inherited cast values.
const SIntValue kCastInts[] = {
    {L"nCastCategoryID", &CZCSCastInfoSetting::nCastCategoryID},
    {L"nCastStyle", &CZCSCastInfoSetting::nCastStyle},
    {L"nCastLimitView", &CZCSCastInfoSetting::nCastLimitView},
    {L"nVideoSizeW", &CZCSCastInfoSetting::nVideoSizeW},
    {L"nVideoSizeH", &CZCSCastInfoSetting::nVideoSizeH},
    {L"nVideoFrameRate", &CZCSCastInfoSetting::nVideoFrameRate},
    {L"nVideoFrameScale", &CZCSCastInfoSetting::nVideoFrameScale},
    {L"nVideoCodec", &CZCSCastInfoSetting::nVideoCodec},
    {L"nVideoBps", &CZCSCastInfoSetting::nVideoBps},
    {L"bActiveDeinterlace", &CZCSCastInfoSetting::bActiveDeinterlace},
    {L"nAudioChannels", &CZCSCastInfoSetting::nAudioChannels},
    {L"nAudioSRate", &CZCSCastInfoSetting::nAudioSRate},
    {L"nAudioQual", &CZCSCastInfoSetting::nAudioQual},
    {L"bUsePIP", &CZCSCastInfoSetting::bUsePIP},
    {L"nPIPMain", &CZCSCastInfoSetting::nPIPMain},
    {L"nPIPSubWidthRate", &CZCSCastInfoSetting::nPIPSubWidthRate},
    {L"nPIPSubHeightRate", &CZCSCastInfoSetting::nPIPSubHeightRate},
    {L"nPIPSubXPosRate", &CZCSCastInfoSetting::nPIPSubXPosRate},
    {L"nPIPSubYPosRate", &CZCSCastInfoSetting::nPIPSubYPosRate},
    {L"nPreset", &CZCSCastInfoSetting::nPreset},
    {L"nPIPSubPos", &CZCSCastInfoSetting::nPIPSubPos},
    {L"nPIPMargin", &CZCSCastInfoSetting::nPIPMargin},
    {L"bCaptureShowMouse", &CZCSCastInfoSetting::bCaptureShowMouse},
    {L"bCaptureKeepRatio", &CZCSCastInfoSetting::bCaptureKeepRatio},
};

struct SStyleInt {
    LPCWSTR name;
    int SFontStyle::*field;
};
// These fields belong to the base SFontStyle. MsgOption, a derived object, reaches them through
// the same member pointers.
const SStyleInt kStyleInts[] = {
    {L"Charset", &SFontStyle::charset}, {L"Size", &SFontStyle::size}, {L"Weight", &SFontStyle::weight},
    {L"Italic", &SFontStyle::italic},   {L"Blur", &SFontStyle::blur},
};

struct SMsgInt {
    LPCWSTR name;
    int CZCSMsgOption::*field;
};
// The placement values are read after the style values, colours and sMsg, in the same order
// SaveMsgOption writes them.
const SMsgInt kMsgPlaceInts[] = {
    {L"nPosX", &CZCSMsgOption::nPosX},       {L"nPosY", &CZCSMsgOption::nPosY},
    {L"nMarginX", &CZCSMsgOption::nMarginX}, {L"nMarginY", &CZCSMsgOption::nMarginY},
    {L"nSpaceChar", &CZCSMsgOption::nSpaceChar},
};

struct SLogoInt {
    LPCWSTR name;
    int SLogoOption::*field;
};
// The two image paths are texts and are read outside this table.
const SLogoInt kLogoInts[] = {
    {L"bUseAlphaImg", &SLogoOption::bUseAlphaImg}, {L"bUseAlpha", &SLogoOption::bUseAlpha},
    {L"nAlphaDegree", &SLogoOption::nAlphaDegree}, {L"bFade", &SLogoOption::bFade},
    {L"nCx", &SLogoOption::nCx},                   {L"nCy", &SLogoOption::nCy},
    {L"nMx", &SLogoOption::nMx},                   {L"nMy", &SLogoOption::nMy},
};

struct STVValue {
    LPCWSTR name;
    int SSourceDevInfoEx::*field;
};
// The seven tuner values of one device subkey, shared by LoadTVSetting and SaveTVSetting.
const STVValue kTVValues[] = {
    {L"TV_Input", &SSourceDevInfoEx::nTVInput},
    {L"TV_Ch", &SSourceDevInfoEx::nTVCh},
    {L"TV_InputSignal", &SSourceDevInfoEx::nTVInputSignal},
    {L"TV_CountryCode", &SSourceDevInfoEx::nTVCountryCode},
    {L"TV_Format", &SSourceDevInfoEx::nTVFormat},
    {L"TV_Tuner", &SSourceDevInfoEx::nTVTuner},
    {L"TV_Mode", &SSourceDevInfoEx::nTVMode},
};

// The File values of one entry, shared by file and live entries.
void LoadFileValues(const CSettingKey& key, INT_PTR i, CZevCastFile& file)
{
    // Every name carries the entry's index, so a live entry reads the same File names as a file
    // entry at that index.
    key.ReadText(Indexed(L"FileTitle%d", i), file.sTitle);
    key.ReadText(Indexed(L"FileSubPath%d", i), file.sSubtitlePath);
    key.ReadInt(Indexed(L"FileFileWrite%d", i), file.nFileWrite);
    // Reset first so an entry without FileFormat gets 0 rather than the value the new object
    // started with.
    file.nMediaKind = 0;
    key.ReadInt(Indexed(L"FileFormat%d", i), file.nMediaKind);
    key.ReadText(Indexed(L"FileFilePath%d", i), file.sPath);
    key.ReadInt64(Indexed(L"FileRtStart%d", i), file.rtStart);
    key.ReadInt64(Indexed(L"FileRtEnd%d", i), file.rtStop);
    // One value for every entry: what it holds is overruled, every loaded file plays its audio.
    key.ReadInt(L"FileAciveAudio", file.bActiveAudio);
    file.bActiveAudio = 1;
}

// FileAciveAudio has no index, so each saved entry writes the same value and the last entry saved
// decides it.
void SaveFileValues(const CSettingKey& key, INT_PTR i, const CZevCastFile& file)
{
    key.WriteText(Indexed(L"FileTitle%d", i), file.sTitle);
    key.WriteText(Indexed(L"FileSubPath%d", i), file.sSubtitlePath);
    key.WriteInt(Indexed(L"FileFileWrite%d", i), file.nFileWrite);
    key.WriteInt(Indexed(L"FileFormat%d", i), file.nMediaKind);
    key.WriteText(Indexed(L"FileFilePath%d", i), file.sPath);
    key.WriteInt64(Indexed(L"FileRtStart%d", i), file.rtStart);
    key.WriteInt64(Indexed(L"FileRtEnd%d", i), file.rtStop);
    key.WriteInt(L"FileAciveAudio", file.bActiveAudio);
}

void LoadLiveValues(const CSettingKey& key, INT_PTR i, CZevCastLive& live)
{
    // Cleared before reading, so a live entry without this value does not use its input audio
    // device.
    live.bUseInputAudio = 0;
    key.ReadInt(Indexed(L"LiveUseInAudioDev%d", i), live.bUseInputAudio);
    key.ReadText(Indexed(L"LiveInAudioDevDisplayName%d", i), live.sInputAudioDisplayName);
    key.ReadText(Indexed(L"LiveInAudioDevFriendlyName%d", i), live.sInputAudioFriendlyName);
    key.ReadInt(Indexed(L"LiveUseOutAudioDev%d", i), live.bUseOutputAudio);
    live.bUseOutputAudio = 1;
    key.ReadText(Indexed(L"LiveOutAudioDevDisplayName%d", i), live.sOutputAudioDisplayName);
    key.ReadText(Indexed(L"LiveOutAudioDevFriendlyName%d", i), live.sOutputAudioFriendlyName);
}

void SaveLiveValues(const CSettingKey& key, INT_PTR i, const CZevCastLive& live)
{
    key.WriteInt(Indexed(L"LiveUseInAudioDev%d", i), live.bUseInputAudio);
    key.WriteText(Indexed(L"LiveInAudioDevDisplayName%d", i), live.sInputAudioDisplayName);
    key.WriteText(Indexed(L"LiveInAudioDevFriendlyName%d", i), live.sInputAudioFriendlyName);
    key.WriteInt(Indexed(L"LiveUseOutAudioDev%d", i), live.bUseOutputAudio);
    key.WriteText(Indexed(L"LiveOutAudioDevDisplayName%d", i), live.sOutputAudioDisplayName);
    key.WriteText(Indexed(L"LiveOutAudioDevFriendlyName%d", i), live.sOutputAudioFriendlyName);
}

void LoadDeviceValues(const CSettingKey& key, INT_PTR i, CZevCastDevice& device)
{
    key.ReadText(Indexed(L"DevTitle%d", i), device.sTitle);
    key.ReadText(Indexed(L"DevSubPath%d", i), device.sSubtitlePath);
    // Reset first so a device without DevFileWrite gets 0.
    device.nFileWrite = 0;
    key.ReadInt(Indexed(L"DevFileWrite%d", i), device.nFileWrite);
    // Each device keeps two name pairs, named by entry and slot: entry 2, slot 1 is
    // "DevDisplayName2-1".
    for (int d = 0; d < 2; ++d) {
        CString name;
        name.Format(L"DevDisplayName%d-%d", static_cast<int>(i), d);
        key.ReadText(name, device.sDisplayName[d]);
        name.Format(L"DevFriendlyName%d-%d", static_cast<int>(i), d);
        key.ReadText(name, device.sFriendlyName[d]);
    }
}

void SaveDeviceValues(const CSettingKey& key, INT_PTR i, const CZevCastDevice& device)
{
    key.WriteText(Indexed(L"DevTitle%d", i), device.sTitle);
    key.WriteText(Indexed(L"DevSubPath%d", i), device.sSubtitlePath);
    key.WriteInt(Indexed(L"DevFileWrite%d", i), device.nFileWrite);
    // These are written with the same names and slot order that LoadDeviceValues reads.
    for (int d = 0; d < 2; ++d) {
        CString name;
        name.Format(L"DevDisplayName%d-%d", static_cast<int>(i), d);
        key.WriteText(name, device.sDisplayName[d]);
        name.Format(L"DevFriendlyName%d-%d", static_cast<int>(i), d);
        key.WriteText(name, device.sFriendlyName[d]);
    }
}

} // namespace

// Each record opens its own subkey, so a missing subkey keeps only that record's fields as they
// were.
void CGlobalSetting::LoadAll()
{
    LoadCastInfo(SubKey(sBaseKey, L"\\CastInfo"));
    CSettingKey base;
    // If the member key is missing, the three root reads below fail and their fields keep their
    // values.
    base.OpenRead(sBaseKey);
    base.ReadText(L"sOgmFile_Path", sOgmFile_Path);
    LoadPlugIn(SubKey(sBaseKey, L"\\ActivePlugIn"), ActivePlugIn);
    LoadPlugIn(SubKey(sBaseKey, L"\\TotalPlugIn"), TotalPlugIn);
    LoadMsgOption(SubKey(sBaseKey, L"\\Msg"));
    LoadLogoOption(SubKey(sBaseKey, L"\\Logo"));
    LoadSourceList(SubKey(sBaseKey, L"\\SrcList"));
    LoadApp(SubKey(sBaseKey, L"\\App"));
    base.ReadText(L"sLangIniFileName", sLangIniFileName);
    base.ReadInt(L"nAudioOutVolume", nAudioOutVolume);
    // Runs last, after the source list and every other record have been read.
    SetDefaultEndpoints();
}

void CGlobalSetting::SaveAll()
{
    // Without a member there is no key: never write the records under the root of HKCU.
    if (sBaseKey.IsEmpty())
        return;
    // Each Save creates its subkey and any missing parents, so the member key exists by the time
    // base.Create opens it.
    SaveCastInfo(SubKey(sBaseKey, L"\\CastInfo"));
    CSettingKey base;
    base.Create(sBaseKey);
    base.WriteText(L"sOgmFile_Path", sOgmFile_Path);
    SavePlugIn(SubKey(sBaseKey, L"\\ActivePlugIn"), ActivePlugIn);
    SavePlugIn(SubKey(sBaseKey, L"\\TotalPlugIn"), TotalPlugIn);
    SaveMsgOption(SubKey(sBaseKey, L"\\Msg"));
    SaveLogoOption(SubKey(sBaseKey, L"\\Logo"));
    // The session's live sources replaced the member's own list; keep the member's for next time.
    if (RecvExtra.sType.CompareNoCase(L"CLEANSOURCE") != 0)
        SaveSourceList(SubKey(sBaseKey, L"\\SrcList"));
    SaveApp(SubKey(sBaseKey, L"\\App"));
    base.WriteText(L"sLangIniFileName", sLangIniFileName);
    base.WriteInt(L"nAudioOutVolume", nAudioOutVolume);
}

void CGlobalSetting::LoadCastInfo(LPCWSTR pszKey)
{
    // Without the key, CastInfo keeps every field it had.
    CSettingKey key;
    if (!key.OpenRead(pszKey))
        return;
    // Each table row is applied to this object through c.*v.field.
    CZCSCastInfoSetting& c = CastInfo;
    for (const STextValue& v : kCastTexts)
        key.ReadText(v.name, c.*v.field);
    key.ReadSecret(L"sCastPwd", c.sCastPwd);
    for (const SIntValue& v : kCastInts)
        key.ReadInt(v.name, c.*v.field);
}

void CGlobalSetting::SaveCastInfo(LPCWSTR pszKey) const
{
    CSettingKey key;
    if (!key.Create(pszKey))
        return;
    const CZCSCastInfoSetting& c = CastInfo;
    for (const STextValue& v : kCastTexts)
        key.WriteText(v.name, c.*v.field);
    // The password goes out only as a protected blob. A failed protection removes the value
    // instead.
    key.WriteSecret(L"sCastPwd", c.sCastPwd);
    for (const SIntValue& v : kCastInts)
        key.WriteInt(v.name, c.*v.field);
}

void CGlobalSetting::LoadPlugIn(LPCWSTR pszKey, CZCSPlugInOption& option)
{
    CSettingKey key;
    if (!key.OpenRead(pszKey))
        return;
    // The two lists are bound by reference so one loop reads both, each with its own count and
    // value names.
    struct {
        LPCWSTR count;
        LPCWSTR format;
        CZCSPlugInOption::CGuidList& list;
    } lists[] = {{L"nPlugInAudio", L"PlugInAudioGUID%d", option.arAudio},
                 {L"nPlugInVideo", L"PlugInVideoGUID%d", option.arVideo}};
    for (auto& l : lists) {
        // The count is capped by ReadCount, so at most 1024 GUIDs are added per list.
        const DWORD count = ReadCount(key, l.count);
        for (DWORD i = 0; i < count; ++i) {
            CString text;
            GUID clsid = GUID_NULL;
            // Missing or unparsable: an all-zero class that still holds its place in the order.
            if (key.ReadText(Indexed(l.format, i), text))
                StringToGuid(text, &clsid);
            // Each GUID is allocated here and owned by option, whose RemoveAll frees it. Entries
            // are appended after any the list already holds.
            l.list.Add(new GUID(clsid));
        }
    }
}

void CGlobalSetting::SavePlugIn(LPCWSTR pszKey, const CZCSPlugInOption& option)
{
    CSettingKey key;
    if (!key.Create(pszKey))
        return;
    struct {
        LPCWSTR count;
        LPCWSTR format;
        const CZCSPlugInOption::CGuidList& list;
    } lists[] = {{L"nPlugInAudio", L"PlugInAudioGUID%d", option.arAudio},
                 {L"nPlugInVideo", L"PlugInVideoGUID%d", option.arVideo}};
    for (auto& l : lists) {
        // The count comes from the list size, so a later load reads back exactly the GUIDs written
        // here, in order.
        key.WriteDword(l.count, static_cast<DWORD>(l.list.GetSize()));
        for (INT_PTR i = 0; i < l.list.GetSize(); ++i) {
            // GuidToString fills a fixed buffer of kGuidStringChars wide characters.
            WCHAR text[kGuidStringChars];
            GuidToString(*l.list[i], text, kGuidStringChars);
            key.WriteText(Indexed(l.format, i), text);
        }
    }
}

void CGlobalSetting::LoadMsgOption(LPCWSTR pszKey)
{
    CZCSMsgOptionSetting& m = MsgOption;
    // These are set before the key is opened, so a member without a Msg subkey still gets position
    // 50, 0.
    m.nPosX = 50;
    m.nPosY = 0;
    CSettingKey key;
    if (!key.OpenRead(pszKey))
        return;
    // An empty face keeps the current faceName; a longer one is cut to fit by _TRUNCATE.
    CString face;
    if (key.ReadText(L"sFont", face) && !face.IsEmpty())
        wcsncpy_s(m.faceName, ARRAYSIZE(m.faceName), face, _TRUNCATE);
    for (const SStyleInt& v : kStyleInts)
        key.ReadInt(v.name, m.*v.field);
    COLORREF* colours[] = {&m.bodyColor, &m.outlineColor, &m.shadowColor};
    BYTE* alphas[] = {&m.bodyAlpha, &m.outlineAlpha, &m.shadowAlpha};
    // Index i pairs Color[i] and Alpha[i] with body, outline and shadow, in that order. Only an
    // alpha's low byte is kept, so a damaged 0x1FF reads as 0xFF.
    for (int i = 0; i < 3; ++i) {
        DWORD value = 0;
        if (key.ReadDword(Indexed(L"Color[%d]", i), value))
            *colours[i] = value;
        if (key.ReadDword(Indexed(L"Alpha[%d]", i), value))
            *alphas[i] = static_cast<BYTE>(value & 0xFF);
    }
    // A missing or non-finite value keeps the current width and depth.
    key.ReadDouble(L"OutlineWidth", m.outlineWidth);
    key.ReadDouble(L"ShadowDepth", m.shadowDepth);
    key.ReadText(L"sMsg", m.sMsg);
    for (const SMsgInt& v : kMsgPlaceInts)
        key.ReadInt(v.name, m.*v.field);
}

void CGlobalSetting::SaveMsgOption(LPCWSTR pszKey) const
{
    CSettingKey key;
    if (!key.Create(pszKey))
        return;
    const CZCSMsgOptionSetting& m = MsgOption;
    // faceName is written as it stands, including an empty one, which the load then ignores.
    key.WriteText(L"sFont", m.faceName);
    for (const SStyleInt& v : kStyleInts)
        key.WriteInt(v.name, m.*v.field);
    const COLORREF colours[] = {m.bodyColor, m.outlineColor, m.shadowColor};
    const BYTE alphas[] = {m.bodyAlpha, m.outlineAlpha, m.shadowAlpha};
    for (int i = 0; i < 3; ++i) {
        key.WriteDword(Indexed(L"Color[%d]", i), colours[i]);
        // The alpha byte is widened to a DWORD, and its load keeps only the low byte.
        key.WriteDword(Indexed(L"Alpha[%d]", i), alphas[i]);
    }
    key.WriteDouble(L"OutlineWidth", m.outlineWidth);
    key.WriteDouble(L"ShadowDepth", m.shadowDepth);
    key.WriteText(L"sMsg", m.sMsg);
    for (const SMsgInt& v : kMsgPlaceInts)
        key.WriteInt(v.name, m.*v.field);
}

void CGlobalSetting::LoadLogoOption(LPCWSTR pszKey)
{
    SLogoOption& l = LogoOption;
    // As in LoadMsgOption, these are set before the key is opened, so a missing Logo subkey still
    // leaves the logo at 50, 0.
    l.nCx = 50;
    l.nCy = 0;
    CSettingKey key;
    if (!key.OpenRead(pszKey))
        return;
    key.ReadText(L"sLogoImgPath", l.sLogoImgPath);
    key.ReadText(L"sAlphaImgPath", l.sAlphaImgPath);
    for (const SLogoInt& v : kLogoInts)
        key.ReadInt(v.name, l.*v.field);
}

void CGlobalSetting::SaveLogoOption(LPCWSTR pszKey) const
{
    CSettingKey key;
    if (!key.Create(pszKey))
        return;
    const SLogoOption& l = LogoOption;
    key.WriteText(L"sLogoImgPath", l.sLogoImgPath);
    key.WriteText(L"sAlphaImgPath", l.sAlphaImgPath);
    for (const SLogoInt& v : kLogoInts)
        key.WriteInt(v.name, l.*v.field);
}

void CGlobalSetting::LoadSourceList(LPCWSTR pszKey)
{
    CSettingKey key;
    if (!key.OpenRead(pszKey))
        return;
    const DWORD count = ReadCount(key, L"SrcSize");
    for (DWORD i = 0; i < count; ++i) {
        // An index without a readable kind, or with an unknown one, is skipped rather than ending
        // the loop, so later entries still load.
        CString kind;
        if (!key.ReadText(Indexed(L"SrcKind%d", i), kind))
            continue;
        CZevCastSource* source = nullptr;
        if (kind == L"dev") {
            auto* device = new CZevCastDevice;
            LoadDeviceValues(key, i, *device);
            source = device;
        } else if (kind == L"file") {
            auto* file = new CZevCastFile;
            LoadFileValues(key, i, *file);
            source = file;
        } else if (kind == L"live") {
            // A live entry reads the file values and then its own under the same index, as
            // SaveSourceList wrote them.
            auto* live = new CZevCastLive;
            LoadFileValues(key, i, *live);
            LoadLiveValues(key, i, *live);
            source = live;
        } else {
            continue;
        }
        // Each loaded source is wrapped in a new CSourceInfo and appended after any entries
        // already in SrcList.
        auto* entry = new CSourceInfo;
        entry->pSource = source;
        SrcList.Add(entry);
    }
}

void CGlobalSetting::SaveSourceList(LPCWSTR pszKey) const
{
    CSettingKey key;
    if (!key.Create(pszKey))
        return;
    // SrcSize counts every entry. An entry with no source writes no SrcKind, and the load skips
    // that index.
    key.WriteDword(L"SrcSize", static_cast<DWORD>(SrcList.GetSize()));
    for (INT_PTR i = 0; i < SrcList.GetSize(); ++i) {
        CZevCastSource* source = SrcList[i] ? SrcList[i]->pSource : nullptr;
        // The live test comes before the file test, and a live entry writes its file values as
        // well, matching how LoadSourceList reads it.
        if (const CZevCastDevice* device = AsDeviceSource(source)) {
            key.WriteText(Indexed(L"SrcKind%d", i), L"dev");
            SaveDeviceValues(key, i, *device);
        } else if (const CZevCastLive* live = AsLiveSource(source)) {
            key.WriteText(Indexed(L"SrcKind%d", i), L"live");
            SaveFileValues(key, i, *live);
            SaveLiveValues(key, i, *live);
        } else if (const CZevCastFile* file = AsFileSource(source)) {
            key.WriteText(Indexed(L"SrcKind%d", i), L"file");
            SaveFileValues(key, i, *file);
        }
    }
}

void CGlobalSetting::LoadApp(LPCWSTR pszKey)
{
    // Without the App subkey, bSettingShow keeps its value.
    CSettingKey key;
    if (key.OpenRead(pszKey))
        key.ReadInt(L"bSettingShow", bSettingShow);
}

void CGlobalSetting::SaveApp(LPCWSTR pszKey) const
{
    CSettingKey key;
    if (key.Create(pszKey))
        key.WriteInt(L"bSettingShow", bSettingShow);
}

// Without a device name nothing is read and all seven fields stay as they are.
void CSourceDevInfoEx::LoadTVSetting(LPCWSTR pszBaseKey)
{
    if (sDevName.IsEmpty())
        return;
    CSettingKey key;
    // The open result is not checked: with no subkey every read fails, so the loop leaves all
    // seven values at 0.
    key.OpenRead(CString(pszBaseKey) + L"\\SrcList\\" + sDevName);
    for (const STVValue& v : kTVValues) {
        // Each field is reset first, so a missing value reads as 0 rather than an earlier device's
        // value.
        this->*v.field = 0;
        key.ReadInt(v.name, this->*v.field);
    }
}

void CSourceDevInfoEx::SaveTVSetting(LPCWSTR pszBaseKey) const
{
    if (sDevName.IsEmpty())
        return;
    // The device's subkey sits under SrcList of the given base and is created if missing; if it
    // cannot be created, nothing is written.
    CSettingKey key;
    if (!key.Create(CString(pszBaseKey) + L"\\SrcList\\" + sDevName))
        return;
    for (const STVValue& v : kTVValues)
        key.WriteInt(v.name, this->*v.field);
}
