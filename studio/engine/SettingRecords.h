// The records the studio keeps in its settings object: what the member casts and how, the text and
// logo overlays, the plug-in filter lists, a capture device's TV values and the locks of the cast
// description. The settings dialogs and the engine copy them by value.
#pragma once

#include <windows.h>

#include "ZFilterControl.h"
#include "framework.h"

constexpr int kFourCC_XVID = 0x44495658;
constexpr int kFourCC_H264 = 0x34363248;

// Bits of nCastStyle.
enum {
    CAST_STYLE_PRIVATE = 1,     // viewers need sCastPwd
    CAST_STYLE_HIDDEN = 2,
    CAST_STYLE_VIEWER_LIMIT = 4,
};

// The 25 values of a cast, in registry order.
class CZCSCastInfo {
public:
    CString sCastName;
    CString sCastCategory;
    int nCastCategoryID = 0;
    CString sCastLang;
    CString sCastLangID;
    CString sCastComment;
    int nCastStyle = 0;
    CString sCastPwd;
    int nCastLimitView = 0;
    int nVideoSizeW = 0;
    int nVideoSizeH = 0;
    int nVideoFrameRate = 0;
    int nVideoFrameScale = 0;
    int nVideoCodec = 0; // FourCC
    int nVideoBps = 0;
    int bActiveDeinterlace = 0;
    int nAudioChannels = 0;
    int nAudioSRate = 0;
    int nAudioQual = 0; // 0..6: 64, 80, 96, 112, 128, 160, 192 kbit/s
    int bUsePIP = 0;
    int nPIPMain = 0;
    int nPIPSubWidthRate = 0; // percent
    int nPIPSubHeightRate = 0;
    int nPIPSubXPosRate = 0;
    int nPIPSubYPosRate = 0;

    // The values a studio starts from before the registry and the cast description speak.
    void SetDefault();
};

class CZCSCastInfoSetting : public CZCSCastInfo {
public:
    CZCSCastInfoSetting() = default;
    CZCSCastInfoSetting(const CZCSCastInfoSetting&) = default;
    CZCSCastInfoSetting& operator=(const CZCSCastInfoSetting&) = default;
    virtual ~CZCSCastInfoSetting() = default;

    int nPreset = 0; // index of the chosen preset, 3 custom, -1 none
    int nPIPSubPos = 0;
    int nPIPMargin = 0; // index into the margin list
    int bCaptureShowMouse = 0;
    int bCaptureKeepRatio = 1;
};

// The message overlay: a text style with its place on the picture.
class CZCSMsgOption : public SFontStyle {
public:
    CZCSMsgOption() = default;
    CZCSMsgOption(const CZCSMsgOption&) = default;
    CZCSMsgOption& operator=(const CZCSMsgOption&) = default;
    virtual ~CZCSMsgOption() = default;

    // Style defaults with the Korean body face, no offsets, spacing 10.
    void SetDefault();

    int nPosX = 0; // percent of the picture: 0, 50 or 100
    int nPosY = 0; // 0 or 100
    int nMarginX = 0;
    int nMarginY = 0;
    int nSpaceChar = 10;
};

class CZCSMsgOptionSetting : public CZCSMsgOption {
public:
    CString sMsg;
};

// Plug-in filter classes, audio and video, in the order of use. Each list owns its GUIDs, so a copy
// is a deep one: a memberwise copy would free every GUID twice.
class CZCSPlugInOption {
public:
    typedef CTypedPtrArray<CPtrArray, GUID*> CGuidList;

    CZCSPlugInOption() = default;
    CZCSPlugInOption(const CZCSPlugInOption& other) { Copy(other); }
    CZCSPlugInOption& operator=(const CZCSPlugInOption& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    ~CZCSPlugInOption() { RemoveAll(); }

    // Frees every GUID of both lists and empties them.
    void RemoveAll();
    void AddAudio(REFGUID clsid) { arAudio.Add(new GUID(clsid)); }
    void AddVideo(REFGUID clsid) { arVideo.Add(new GUID(clsid)); }

    CGuidList arAudio;
    CGuidList arVideo;

private:
    void Copy(const CZCSPlugInOption& other);
};

class CZCSPlugInOptionSetting : public CZCSPlugInOption {
public:
    CZCSPlugInOptionSetting() = default;
    CZCSPlugInOptionSetting(const CZCSPlugInOptionSetting&) = default;
    CZCSPlugInOptionSetting& operator=(const CZCSPlugInOptionSetting&) = default;
    virtual ~CZCSPlugInOptionSetting() = default;
};

// The logo overlay.
struct SLogoOption {
    CString sLogoImgPath;
    int bUseAlphaImg = 0;
    CString sAlphaImgPath;
    int bUseAlpha = 0;
    int nAlphaDegree = 0; // 0..100
    int bFade = 0;
    int nCx = 95; // position in percent
    int nCy = 0;
    int nMx = 5;
    int nMy = 5;

    void SetDefault() { *this = SLogoOption(); }
};

// TV tuner values of one capture device.
struct SSourceDevInfoEx {
    int nTVInput = 0;
    int nTVCh = 0;
    int nTVInputSignal = 0;
    int nTVCountryCode = 0;
    int nTVFormat = 0;
    int nTVTuner = 0;
    int nTVMode = 0;
};

class CSourceDevInfoEx : public SSourceDevInfoEx {
public:
    CSourceDevInfoEx() = default;
    CSourceDevInfoEx(const CSourceDevInfoEx&) = default;
    CSourceDevInfoEx& operator=(const CSourceDevInfoEx&) = default;
    virtual ~CSourceDevInfoEx() = default;

    void SetDevName(LPCWSTR pszName) { sDevName = pszName; }
    // The seven values from (to) the device's subkey of "\SrcList" under the base key; a missing
    // value reads as 0. Nothing happens without a device name.
    void LoadTVSetting(LPCWSTR pszBaseKey);
    void SaveTVSetting(LPCWSTR pszBaseKey) const;

    CString sDevName; // names the registry subkey
};

// What the cast description locks against the member's changes, and its cast type.
class CZCRecvExtra {
public:
    enum ELock {
        LOCK_TITLE,
        LOCK_CATEGORY,
        LOCK_LANGUAGE,
        LOCK_DESCRIPTION,
        LOCK_PRIVATE,
        LOCK_HIDDEN,
        LOCK_VIEWER_LIMIT,
        LOCK_OUTPUT_FORMAT,
        LOCK_COUNT
    };

    CZCRecvExtra() = default;
    CZCRecvExtra(const CZCRecvExtra&) = default;
    CZCRecvExtra& operator=(const CZCRecvExtra&) = default;
    virtual ~CZCRecvExtra() = default;

    void Reset()
    {
        sType.Empty();
        for (int& lock : nLock)
            lock = 0;
    }

    CString sType; // "CLEANSOURCE" keeps the member's own source list out of the session
    int nLock[LOCK_COUNT] = {};
};
