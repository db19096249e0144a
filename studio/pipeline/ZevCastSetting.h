// What shapes one broadcast's encoding apart from its source and outputs: the writer's
// configuration block, picture size and rate, the values for the player's video and audio filters,
// the TV tuner values, the subtitle style, and the filter classes no broadcast graph may use.
#pragma once

#include <windows.h>

#include "ZFilterControl.h"
#include "ZOgmWriterInterface.h"
#include "framework.h"

// Filter classes kept out of every broadcast graph. The list only ever grows: a merge appends what
// is missing and removes nothing.
class CBlockFilterList : public CList<GUID, const GUID&> {
public:
    // The five classes every studio blocks.
    CBlockFilterList();
    // An empty list.
    explicit CBlockFilterList(bool withDefaults);

    bool Contains(REFCLSID clsid) const;
    // Appends the CLSID when missing; true when it was appended.
    bool AddUnique(REFCLSID clsid);
    // Appends, in the other list's order, each CLSID this list lacks.
    void Merge(const CBlockFilterList& other);

    // The element count in the framework's archive encoding (a WORD below 0xFFFF, else 0xFFFF and a
    // DWORD), then each CLSID's 16 bytes in list order.
    void Save(CByteArray& out) const;
    // Appends the stored CLSIDs in their order. False, with nothing appended, when the data is too
    // short for its count; *used gets the bytes read.
    bool Load(const BYTE* data, size_t size, size_t* used = nullptr);
};

class CZevCastSetting {
public:
    CZevCastSetting();
    // Starts from the writer's own defaults and runs Copy, so that rate mode, quality, audio encoding
    // and the H.264 flag are the writer's defaults whatever the source holds.
    CZevCastSetting(const CZevCastSetting& other);
    CZevCastSetting& operator=(const CZevCastSetting&) = delete;
    virtual ~CZevCastSetting() = default;

    // 0 for null. Leaves this record's rate mode, quality, audio encoding and H.264 flag alone
    // (the studio never sets them through a copy) and merges the block lists; else 1.
    int Copy(const CZevCastSetting* other);

    // The picture size, frame rate and bit rates come from a cast description or the registry:
    // brought within what the capture filter and the writers take before any graph sizes buffers
    // by them. 0 keeps its meaning (no size asked, the device's own rate).
    static constexpr int kMaxVideoSide = 4096;
    static constexpr int kMaxFrameRate = 60;
    static constexpr LONG kMaxVideoKbps = 100000;
    static constexpr LONG kMaxAudioKbps = 500;
    void ClampVideoFormat();

    ZOgmWriterConfig writerConfig;
    int nWidth;
    int nHeight;
    int bKeepAspect;
    int nAspectMode;
    int nFrameRate;
    int nFrameScale;
    int nVideoValue1;
    int nVideoValue2;
    int nVideoValue3;
    int nVideoValue4;
    int bVideoOption1;
    int bVideoOption1High;
    int bVideoOption2;
    int bVideoOption2High;
    int bVideoOption3;
    int bVideoOption3High;
    int nVideoOption4;
    int bVideoOption5;
    int bUseTV;
    int nTVInput;
    int nTVChannel;
    int nTVInputSignal;
    int nTVCountryCode;
    int nTVFormat;
    int nTVTuner;
    int nTVMode;
    int nAudioSampleRate;
    int nAudioChannels;
    int nAudioValue1;
    int nAudioValue2;
    int bSubtitleFlag;
    CString sSubFontFace;
    int nSubFontDivisor;
    int bSubFontBold;
    int nSubBlur;
    COLORREF crSubBody;
    COLORREF crSubOutline;
    COLORREF crSubShadow;
    int nSubBodyAlpha;
    int nSubOutlineAlpha;
    int nSubShadowAlpha;
    int nSubOutlineWidth; // tenths of a pixel
    int nSubShadowDepth;  // tenths of a pixel
    int nSubValue1;
    int nSubValue2;
    int nSubValue3;
    int nSubValue4;
    int nSubValue5;
    int nSubValue6;
    int bSubNoLanguage;
    int nSubLCID;
    int nSubCodePage;
    CBlockFilterList blockList;

private:
    struct EmptyTag {};
    explicit CZevCastSetting(EmptyTag);
    void CopyMembers(const CZevCastSetting& other);
};

// The face of the system's default GUI font, "Arial" for the dialog aliases or when none answers.
CString GetDefaultSubtitleFace();

// The subtitle style for a picture of the given width: size truncate(2 x width / divisor), 0 for
// divisor 0; italic and charset keep the style's defaults.
SFontStyle BuildSubtitleStyle(const CZevCastSetting& setting, int videoWidth);
