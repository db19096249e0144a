/*
 * Builds, copies and bounds broadcast settings, and stores the filter block list as bytes. Every
 * constructor starts from the empty form: zeroed fields, the writer's default configuration block
 * and an empty block list. The default constructor then sets the studio's values, and the copy
 * constructor leaves the rest to Copy. Save writes a count followed by raw GUIDs, and Load reads
 * that layout back by appending. ClampVideoFormat bounds size, rate and bit rates, and
 * BuildSubtitleStyle scales the subtitle fields to a picture width.
 */
#include "ZevCastSetting.h"

#include <cstring>
#include <iterator>

namespace {

// The classes a default-constructed list begins with, appended in this order.
const GUID kDefaultBlocked[] = {
    {0x9852a670, 0xf845, 0x491b, {0x9b, 0xe6, 0xeb, 0xd8, 0x41, 0xb8, 0xa6, 0x13}},
    {0x9d2935c7, 0x3d8b, 0x4ef6, {0xb0, 0xd1, 0xc1, 0x40, 0x64, 0x69, 0x87, 0x94}},
    {0x8ce3343e, 0x2289, 0x4bae, {0xae, 0x57, 0x51, 0x06, 0xa4, 0x0a, 0xf5, 0x52}},
    {0x2084189c, 0xb81e, 0x4341, {0xb6, 0xb8, 0x2d, 0xd2, 0xbc, 0x82, 0x07, 0xff}},
    {0x44239a46, 0xa152, 0x4382, {0x83, 0xd2, 0x2e, 0x31, 0x8d, 0x7c, 0xf7, 0x39}},
};

// Appends the bytes in memory order, so a WORD, DWORD or GUID keeps the machine's native byte
// order.
void PutBytes(CByteArray& out, const void* data, size_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < size; ++i)
        out.Add(bytes[i]);
}

} // namespace

CBlockFilterList::CBlockFilterList() : CBlockFilterList(true) {}

// Defaults go in through AddUnique, so a class listed twice in the table is stored once.
CBlockFilterList::CBlockFilterList(bool withDefaults)
{
    if (withDefaults)
        for (const GUID& clsid : kDefaultBlocked)
            AddUnique(clsid);
}

// Compares all 16 bytes of each GUID in a linear scan, so AddUnique and Merge pay one scan per
// element.
bool CBlockFilterList::Contains(REFCLSID clsid) const
{
    for (POSITION pos = GetHeadPosition(); pos;)
        if (std::memcmp(&GetNext(pos), &clsid, sizeof(GUID)) == 0)
            return true;
    return false;
}

bool CBlockFilterList::AddUnique(REFCLSID clsid)
{
    if (Contains(clsid))
        return false;
    AddTail(clsid);
    return true;
}

// Each candidate is checked against this list as it grows, so duplicates inside other collapse
// too. Merging a list into itself adds nothing.
void CBlockFilterList::Merge(const CBlockFilterList& other)
{
    for (POSITION pos = other.GetHeadPosition(); pos;)
        AddUnique(other.GetNext(pos));
}

void CBlockFilterList::Save(CByteArray& out) const
{
    const INT_PTR count = GetCount();
    // 0xFFFF is the escape value, so a count of exactly 0xFFFF already takes the long form. For
    // example, 3 entries write 2 count bytes and then 48 GUID bytes.
    if (count < 0xFFFF) {
        const WORD word = static_cast<WORD>(count);
        PutBytes(out, &word, sizeof(word));
    } else {
        const WORD escape = 0xFFFF;
        const DWORD dword = static_cast<DWORD>(count);
        PutBytes(out, &escape, sizeof(escape));
        PutBytes(out, &dword, sizeof(dword));
    }
    for (POSITION pos = GetHeadPosition(); pos;)
        PutBytes(out, &GetNext(pos), sizeof(GUID));
}

// Entries go in with AddTail rather than AddUnique, so duplicates in the data or against entries
// already present are kept.
bool CBlockFilterList::Load(const BYTE* data, size_t size, size_t* used)
{
    if (used)
        *used = 0;
    // Fewer than two bytes cannot hold a count, and *used stays 0 on every false return.
    if (!data || size < sizeof(WORD))
        return false;
    size_t at = 0;
    WORD word;
    std::memcpy(&word, data, sizeof(word));
    at += sizeof(word);
    size_t count = word;
    if (word == 0xFFFF) {
        // size is at least 2 here, so size - at cannot wrap.
        if (size - at < sizeof(DWORD))
            return false;
        DWORD dword;
        std::memcpy(&dword, data + at, sizeof(dword));
        at += sizeof(dword);
        count = dword;
    }
    // A count the bytes cannot hold is refused before anything is appended.
    if (count > (size - at) / sizeof(GUID))
        return false;
    // With size 50 and count 3, at is 2 and (50 - 2) / 16 is 3, so GUIDs are read at offsets 2, 18
    // and 34 and *used becomes 50.
    for (size_t i = 0; i < count; ++i, at += sizeof(GUID)) {
        GUID clsid;
        std::memcpy(&clsid, data + at, sizeof(clsid));
        AddTail(clsid);
    }
    // *used covers only the count and the GUIDs, so any trailing bytes are left for the caller.
    if (used)
        *used = at;
    return true;
}

// A missing stock object, a failing GetObjectW or an empty face name each fall back to Arial.
CString GetDefaultSubtitleFace()
{
    LOGFONTW font = {};
    HGDIOBJ stock = ::GetStockObject(DEFAULT_GUI_FONT);
    if (!stock || ::GetObjectW(stock, sizeof(font), &font) == 0 || font.lfFaceName[0] == 0)
        return L"Arial";
    // The dialog aliases name no real face a subtitle renderer could load.
    if (::lstrcmpiW(font.lfFaceName, L"MS Shell Dlg") == 0 || ::lstrcmpiW(font.lfFaceName, L"System") == 0)
        return L"Arial";
    return font.lfFaceName;
}

// Zeroes every plain field and leaves the block list empty. The other constructors start from this
// state.
CZevCastSetting::CZevCastSetting(EmptyTag)
    : writerConfig(ZOGM_DEFAULT_CONFIG), nWidth(0), nHeight(0), bKeepAspect(0), nAspectMode(0), nFrameRate(0),
      nFrameScale(0), nVideoValue1(0), nVideoValue2(0), nVideoValue3(0), nVideoValue4(0), bVideoOption1(0),
      bVideoOption1High(0), bVideoOption2(0), bVideoOption2High(0), bVideoOption3(0), bVideoOption3High(0),
      nVideoOption4(0), bVideoOption5(0), bUseTV(0), nTVInput(0), nTVChannel(0), nTVInputSignal(0),
      nTVCountryCode(0), nTVFormat(0), nTVTuner(0), nTVMode(0), nAudioSampleRate(0), nAudioChannels(0),
      nAudioValue1(0), nAudioValue2(0), bSubtitleFlag(0), nSubFontDivisor(0), bSubFontBold(0), nSubBlur(0),
      crSubBody(0), crSubOutline(0), crSubShadow(0), nSubBodyAlpha(0), nSubOutlineAlpha(0), nSubShadowAlpha(0),
      nSubOutlineWidth(0), nSubShadowDepth(0), nSubValue1(0), nSubValue2(0), nSubValue3(0), nSubValue4(0),
      nSubValue5(0), nSubValue6(0), bSubNoLanguage(0), nSubLCID(0), nSubCodePage(0), blockList(false)
{
}

// Sets only the fields listed here, so everything else, including the writer's video FOURCC, keeps
// the empty form's value.
CZevCastSetting::CZevCastSetting() : CZevCastSetting(EmptyTag{})
{
    writerConfig.videoBitRate = 500;
    writerConfig.keyFrameInterval = 3;
    writerConfig.reserved = 1;
    writerConfig.audioBitRate = 0;
    writerConfig.vorbisQuality = 0;
    nWidth = 400;
    nHeight = 300;
    bKeepAspect = 1;
    nAspectMode = 2;
    // The rate and scale form a ratio: 25000 / 1000 is 25 frames a second.
    nFrameRate = 25000;
    nFrameScale = 1000;
    nVideoValue1 = nVideoValue2 = nVideoValue3 = nVideoValue4 = 50;
    nAudioChannels = 2;
    nAudioValue1 = 1;
    nAudioValue2 = 100;
    bSubtitleFlag = 1;
    // Reads the system font at construction, so the default face depends on the machine.
    sSubFontFace = GetDefaultSubtitleFace();
    nSubFontDivisor = 40;
    bSubFontBold = 1;
    nSubBlur = 1;
    // As a COLORREF, 0x00FFFFFF is white.
    crSubBody = 0x00FFFFFF;
    nSubShadowAlpha = 160;
    // Fifteen tenths, which BuildSubtitleStyle turns into a 1.5-pixel outline.
    nSubOutlineWidth = 15;
    nSubValue1 = 50;
    nSubValue2 = 90;
    nSubValue3 = 2;
    nSubValue4 = 2;
    // The list was constructed empty, so merging a fresh default list yields exactly the default
    // classes.
    blockList.Merge(CBlockFilterList());
}

// Copy's merge acts on an empty list, so the copy gets exactly the source's classes with
// duplicates folded. writerConfig fields that Copy does not name keep the writer's defaults.
CZevCastSetting::CZevCastSetting(const CZevCastSetting& other) : CZevCastSetting(EmptyTag{})
{
    Copy(&other);
}

// Copies six writerConfig fields and every member through CopyMembers. The block list is merged,
// not replaced, so classes that only this record had stay in it.
int CZevCastSetting::Copy(const CZevCastSetting* other)
{
    if (!other)
        return 0;
    // Copying onto itself changes nothing and still reports success.
    if (other == this)
        return 1;
    writerConfig.videoFourcc = other->writerConfig.videoFourcc;
    writerConfig.videoBitRate = other->writerConfig.videoBitRate;
    writerConfig.keyFrameInterval = other->writerConfig.keyFrameInterval;
    writerConfig.reserved = other->writerConfig.reserved;
    writerConfig.audioBitRate = other->writerConfig.audioBitRate;
    writerConfig.vorbisQuality = other->writerConfig.vorbisQuality;
    CopyMembers(*other);
    blockList.Merge(other->blockList);
    return 1;
}

// For example, a width of -5 becomes 0 and 5000 becomes 4096. A rate of 90000 over scale 1000
// becomes 60000 (60 fps), and 500 over 1000 becomes 1000 (1 fps).
void CZevCastSetting::ClampVideoFormat()
{
    auto side = [](int& v) { v = v < 0 ? 0 : v > kMaxVideoSide ? kMaxVideoSide : v; };
    side(nWidth);
    side(nHeight);
    // A negative rate or a non-positive scale resets the rate to 0. Only a bad scale is replaced
    // by 1000; a good scale is kept even when the rate was negative.
    if (nFrameRate < 0 || nFrameScale <= 0) {
        nFrameRate = 0;
        if (nFrameScale <= 0)
            nFrameScale = 1000;
    } else if (nFrameRate > 0) {
        // One to sixty frames a second; the product is formed wide, and when it exceeds the rate
        // it fits an int.
        if (static_cast<LONGLONG>(nFrameRate) > static_cast<LONGLONG>(nFrameScale) * kMaxFrameRate) {
            // The test above showed scale * 60 < rate <= INT_MAX, so this product cannot overflow.
            nFrameRate = nFrameScale * kMaxFrameRate;
        } else if (nFrameRate < nFrameScale) {
            // A rate below one frame a second is raised to exactly one.
            nFrameRate = nFrameScale;
        }
    }
    LONG& video = writerConfig.videoBitRate;
    // The video bit rate stays at 1 or more, while the audio bit rate may be 0.
    video = video < 1 ? 1 : video > kMaxVideoKbps ? kMaxVideoKbps : video;
    LONG& audio = writerConfig.audioBitRate;
    audio = audio < 0 ? 0 : audio > kMaxAudioKbps ? kMaxAudioKbps : audio;
}

// Copies each plain member and the face string, while Copy handles writerConfig and blockList. A
// new member survives a copy only if it is added here.
void CZevCastSetting::CopyMembers(const CZevCastSetting& o)
{
    nWidth = o.nWidth;
    nHeight = o.nHeight;
    bKeepAspect = o.bKeepAspect;
    nAspectMode = o.nAspectMode;
    nFrameRate = o.nFrameRate;
    nFrameScale = o.nFrameScale;
    nVideoValue1 = o.nVideoValue1;
    nVideoValue2 = o.nVideoValue2;
    nVideoValue3 = o.nVideoValue3;
    nVideoValue4 = o.nVideoValue4;
    bVideoOption1 = o.bVideoOption1;
    bVideoOption1High = o.bVideoOption1High;
    bVideoOption2 = o.bVideoOption2;
    bVideoOption2High = o.bVideoOption2High;
    bVideoOption3 = o.bVideoOption3;
    bVideoOption3High = o.bVideoOption3High;
    nVideoOption4 = o.nVideoOption4;
    bVideoOption5 = o.bVideoOption5;
    bUseTV = o.bUseTV;
    nTVInput = o.nTVInput;
    nTVChannel = o.nTVChannel;
    nTVInputSignal = o.nTVInputSignal;
    nTVCountryCode = o.nTVCountryCode;
    nTVFormat = o.nTVFormat;
    nTVTuner = o.nTVTuner;
    nTVMode = o.nTVMode;
    nAudioSampleRate = o.nAudioSampleRate;
    nAudioChannels = o.nAudioChannels;
    nAudioValue1 = o.nAudioValue1;
    nAudioValue2 = o.nAudioValue2;
    bSubtitleFlag = o.bSubtitleFlag;
    sSubFontFace = o.sSubFontFace;
    nSubFontDivisor = o.nSubFontDivisor;
    bSubFontBold = o.bSubFontBold;
    nSubBlur = o.nSubBlur;
    crSubBody = o.crSubBody;
    crSubOutline = o.crSubOutline;
    crSubShadow = o.crSubShadow;
    nSubBodyAlpha = o.nSubBodyAlpha;
    nSubOutlineAlpha = o.nSubOutlineAlpha;
    nSubShadowAlpha = o.nSubShadowAlpha;
    nSubOutlineWidth = o.nSubOutlineWidth;
    nSubShadowDepth = o.nSubShadowDepth;
    nSubValue1 = o.nSubValue1;
    nSubValue2 = o.nSubValue2;
    nSubValue3 = o.nSubValue3;
    nSubValue4 = o.nSubValue4;
    nSubValue5 = o.nSubValue5;
    nSubValue6 = o.nSubValue6;
    bSubNoLanguage = o.bSubNoLanguage;
    nSubLCID = o.nSubLCID;
    nSubCodePage = o.nSubCodePage;
}

// For example, width 400 and divisor 40 give a size of 2 * 400 / 40 = 20. The 64-bit product keeps
// 2 * width from overflowing before the division.
SFontStyle BuildSubtitleStyle(const CZevCastSetting& s, int videoWidth)
{
    SFontStyle style;
    ::lstrcpynW(style.faceName, s.sSubFontFace, static_cast<int>(std::size(style.faceName)));
    style.size = s.nSubFontDivisor == 0 ? 0 : static_cast<int>(2LL * videoWidth / s.nSubFontDivisor);
    style.weight = s.bSubFontBold ? 700 : 400;
    style.blur = s.nSubBlur;
    style.bodyColor = s.crSubBody;
    style.outlineColor = s.crSubOutline;
    style.shadowColor = s.crSubShadow;
    // Alpha values keep only their low byte, so 256 becomes 0.
    style.bodyAlpha = static_cast<BYTE>(s.nSubBodyAlpha);
    style.outlineAlpha = static_cast<BYTE>(s.nSubOutlineAlpha);
    style.shadowAlpha = static_cast<BYTE>(s.nSubShadowAlpha);
    style.outlineWidth = s.nSubOutlineWidth * 0.1;
    style.shadowDepth = s.nSubShadowDepth * 0.1;
    return style;
}
