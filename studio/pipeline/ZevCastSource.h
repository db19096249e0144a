// What the studio broadcasts: a capture device pair, a media file or a live stream of the service,
// and the source list entry that owns one. The engine, the settings and the graphs share these, so
// they live with the pipeline, which never includes the engine.
#pragma once

#include <windows.h>

#include "framework.h"

class CZevCastSource {
public:
    CZevCastSource() = default;
    CZevCastSource(const CZevCastSource&) = delete;
    CZevCastSource& operator=(const CZevCastSource&) = delete;
    virtual ~CZevCastSource() = default;

    CString sTitle;
    CString sSubtitlePath;
    int nFileWrite = 1;

protected:
    void CopySourceFields(const CZevCastSource& other);
};

// Index 0 the video device, 1 the audio device.
class CZevCastDevice : public CZevCastSource {
public:
    // The video display name that stands for the screen-capture filter, not a device moniker.
    static constexpr const wchar_t* kScreenCaptureName = L"Tavrex VCapture Filter";

    CZevCastDevice() = default;
    CZevCastDevice& operator=(const CZevCastDevice& other);

    CString sDisplayName[2];
    CString sFriendlyName[2];
};

class CZevCastFile : public CZevCastSource {
public:
    CZevCastFile() = default;
    CZevCastFile& operator=(const CZevCastFile& other);

    int nMediaKind = -1;    // EMediaKind; -1 until the pipeline detects it
    CString sPath;          // file path, or the stream URL of a live source
    LONGLONG rtStart = 0;   // the range is played only when stop > start
    LONGLONG rtStop = 0;
    int bActiveAudio = 0;
};

// A live stream of the service, re-broadcast; its path is the stream URL.
class CZevCastLive : public CZevCastFile {
public:
    CZevCastLive() = default;
    CZevCastLive& operator=(const CZevCastLive& other);

    int bUseInputAudio = 1;
    CString sInputAudioDisplayName;
    CString sInputAudioFriendlyName;
    int bUseOutputAudio = 1;
    CString sOutputAudioDisplayName;
    CString sOutputAudioFriendlyName;
};

// Kind tests by run-time type. A live source is also a file source: test for live first.
inline CZevCastDevice* AsDeviceSource(CZevCastSource* source) { return dynamic_cast<CZevCastDevice*>(source); }
inline CZevCastFile* AsFileSource(CZevCastSource* source) { return dynamic_cast<CZevCastFile*>(source); }
inline CZevCastLive* AsLiveSource(CZevCastSource* source) { return dynamic_cast<CZevCastLive*>(source); }
inline bool IsDeviceSource(const CZevCastSource* source) { return dynamic_cast<const CZevCastDevice*>(source); }
inline bool IsFileSource(const CZevCastSource* source) { return dynamic_cast<const CZevCastFile*>(source); }
inline bool IsLiveSource(const CZevCastSource* source) { return dynamic_cast<const CZevCastLive*>(source); }

// A new object of the source's own kind holding a copy of it (null for null), so that a list entry
// and a running broadcast never share one.
CZevCastSource* CloneSource(const CZevCastSource* source);

// One entry of the source list; owns its source.
class CSourceInfo {
public:
    CSourceInfo() = default;
    CSourceInfo(const CSourceInfo&) = delete;
    CSourceInfo& operator=(const CSourceInfo&) = delete;
    virtual ~CSourceInfo() { delete pSource; }

    CZevCastSource* pSource = nullptr;
    CString sName;
    // From the cast description; -1 when unknown (and always for entries from the registry).
    int nVideoWidth = -1;
    int nVideoHeight = -1;
    int nFrameRate = -1;
    int nVideoBitRate = -1;
    int nAudioSampleRate = -1;
    int nAudioChannels = -1;
    int nAudioBitRate = -1;
    int nReserved = -1;
};

// Owns its entries.
class CSourceInfoArray : public CTypedPtrArray<CPtrArray, CSourceInfo*> {
public:
    CSourceInfoArray() = default;
    CSourceInfoArray(const CSourceInfoArray&) = delete;
    CSourceInfoArray& operator=(const CSourceInfoArray&) = delete;
    ~CSourceInfoArray() { RemoveAll(); }

    // Deletes every entry, and so every source, and empties the array.
    void RemoveAll();
};
