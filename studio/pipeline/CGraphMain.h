// The base of every filter graph the cast engine window runs: it owns the graph, the player's video
// and audio filters every stream passes through, the source filters and capture interfaces of the
// current source and the writer a derived graph adds. It builds the graph for a source, runs,
// pauses, stops and seeks it, drives the writer's two passes and reports to the notify window by
// the registered messages of PipelineMessages.h. Everything runs on the engine window's thread.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "FilterCreator.h"
#include "ZOggStream.h"
#include "ZevCastSetting.h"
#include "ZevCastSource.h"
#include "framework.h"

class CGraphBuilder;

// Playback states.
enum : int {
    ZEV_STATE_RESET = 0,
    ZEV_STATE_STOPPED = 2, // built
    ZEV_STATE_PAUSED = 3,
    ZEV_STATE_RUNNING = 4,
    ZEV_STATE_BUFFERING = 5,
};

// Build results besides 0.
enum : int {
    ZEV_BUILD_NOTHING_RENDERED = -2,
    ZEV_BUILD_FAILED = 81,
};

// End codes of WM_ZEV_PLAYBACK_EOF.
enum : WPARAM {
    ZEV_EOF_NORMAL = 0,
    ZEV_EOF_WRITER_OPEN = 0xE01,
    ZEV_EOF_WRITER_WRITE = 0xE02,
    ZEV_EOF_ABORT = 0xE10,
};

// ConfigureFilters flags.
enum : DWORD {
    ZEV_CONFIGURE_VIDEO = 1,
    ZEV_CONFIGURE_AUDIO = 2,
};

class CGraphMain {
public:
    struct SFilterInfo {
        CString sName;
        CString sDisplay;
        IBaseFilter* pFilter = nullptr; // one reference

        SFilterInfo() = default;
        SFilterInfo(const SFilterInfo&) = delete;
        SFilterInfo& operator=(const SFilterInfo&) = delete;
        ~SFilterInfo()
        {
            if (pFilter)
                pFilter->Release();
        }
    };

    // The settings are the engine window's and must outlive the graph.
    explicit CGraphMain(CZevCastSetting* setting);
    CGraphMain(const CGraphMain&) = delete;
    CGraphMain& operator=(const CGraphMain&) = delete;

    virtual ~CGraphMain();
    virtual BOOL Init(HWND videoWindow, HWND notifyWindow);
    virtual void Reset();
    virtual HRESULT CreateGraph();
    virtual HRESULT CreateOutputFilter(IGraphBuilder* graph);
    // 0, ZEV_BUILD_NOTHING_RENDERED or ZEV_BUILD_FAILED.
    virtual int Build(CZevCastSource* source, IZOggStream* streamSink);
    virtual int ConfigureFilters(DWORD flags);
    // The result of SetRunning, so that a caller learns that the graph did not run.
    virtual HRESULT Run();
    virtual HRESULT SetRunning(BOOL run);
    virtual HRESULT Stop();
    virtual HRESULT SetPositions(LONGLONG start, LONGLONG stop);
    virtual LONGLONG GetCurrentPosition();
    virtual LONGLONG GetDuration();
    virtual LONGLONG GetStopTime();
    virtual LONGLONG GetEncodedPosition();
    // The video source's frames delivered and dropped since its start; after a stop and the reset
    // that lets the source go, its last counts (the cast's totals) until the next Init.
    // E_NOINTERFACE when the source does not count them.
    HRESULT GetVideoFrameCounts(LONG* sent, LONG* dropped);
    virtual HRESULT SetSelection(LONGLONG start, LONGLONG stop);
    virtual LONGLONG GetEncodedDuration();
    virtual int GetCurrentPass();
    virtual int GetPassCount();
    virtual LONG GetPassMode();
    // Lent: no reference is added; valid while the graph holds the filter.
    virtual void* QueryFilterInterface(REFIID iid);
    virtual void GetSubtitleFile(CString& file, LPCWSTR path);
    virtual bool SetPreviewVisible(bool visible);
    virtual bool IsPreviewVisible();
    virtual INT_PTR AddPlugInFilter(IBaseFilter* filter);
    virtual HRESULT HandleGraphEvents(CGraphMain* graph);

    bool SetState(int state, LPARAM argument = 0);
    int GetState() const { return m_nState; }
    void SetVolume(int level);
    // 0 when input pin 0 (output pin 0 for a filter without inputs) is connected, else 1.
    static int CheckFilterConnected(IBaseFilter* filter);
    bool SetupVideoWindow();
    bool PlaceVideoWindow();
    int RefreshFilterList();
    bool SetWriterThreadPriority(LONG priority);
    void AddBlockedFilters(CGraphBuilder& builder);

    // Part of the source: put the source into the graph and render it with the builder.
    HRESULT OpenFileSource(CGraphBuilder* builder, CZevCastFile* source);
    HRESULT OpenDeviceSource(CGraphBuilder* builder, CZevCastDevice* source);

    // Filters made from a module and class go through the creator; null restores the default.
    // Not owned.
    void SetFilterCreator(CFilterCreator* creator) { m_pCreator = creator ? creator : &CFilterCreator::Default(); }
    CFilterCreator& FilterCreator() const { return *m_pCreator; }

    IGraphBuilder* GetGraph() const { return m_pGraph; }
    IBaseFilter* GetVideoFilter() const { return m_pVideoFilter; }
    IBaseFilter* GetAudioFilter() const { return m_pAudioFilter; }
    IBaseFilter* GetWriter() const { return m_pWriter; }
    CZevCastSource* GetSource() const { return m_pSource; }
    INT_PTR GetFilterCount() const { return m_filters.GetSize(); }
    const SFilterInfo* GetFilterInfo(INT_PTR index) const { return m_filters.GetAt(index); }
    int GetVideoFilterIndex() const { return m_nVideoFilterIndex; }
    int GetAudioFilterIndex() const { return m_nAudioFilterIndex; }
    int GetVideoWidth() const { return m_nVideoWidth; }
    int GetVideoHeight() const { return m_nVideoHeight; }

protected:
    // The base's own Reset, which Init runs whatever a derived graph does in its Reset.
    void ResetBase();
    void ClearFilterList();
    void PostToNotify(UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT CreateProcessingFilter(LPCWSTR module, REFCLSID clsid, IBaseFilter** filter);
    void RemoveIfUnconnected(IBaseFilter*& filter);
    void ReleaseSourceFilters();
    void ReleaseCaptureObjects();
    HRESULT ReadVideoFrameCounts(LONG* sent, LONG* dropped);
    void ReleaseMp4Source();
    // Before a new file stream: takes the reader out of the graph before its stream is deleted.
    void ReleaseFileStream();
    // After the first pass: stop, tell the writer, seek back to the selection and run again.
    bool SwitchToSecondPass();

    CTypedPtrArray<CPtrArray, SFilterInfo*> m_filters;
    int m_nVideoFilterIndex = -1;
    int m_nAudioFilterIndex = -1;
    CZevCastSource* m_pSource = nullptr;
    LONGLONG m_rtSelectionStart = 0;
    LONGLONG m_rtSelectionStop = -1;
    int m_nMediaKind = -1;
    int m_nState = ZEV_STATE_RESET;
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    int m_nAudioMode = 0;

    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pVideoFilter = nullptr;
    IBaseFilter* m_pAudioFilter = nullptr;
    ICaptureGraphBuilder2* m_pCaptureBuilder = nullptr;
    IBaseFilter* m_pVideoCapture = nullptr;
    // The counts the video source had when it was let go.
    bool m_bFramesHeld = false;
    LONG m_nFramesSentHeld = -1;
    LONG m_nFramesDroppedHeld = -1;
    IBaseFilter* m_pAudioCapture = nullptr;
    IAMStreamConfig* m_pVideoStreamConfig = nullptr;
    IAMStreamConfig* m_pAudioStreamConfig = nullptr;
    IAMCrossbar* m_pCrossbar = nullptr;
    IAMTVTuner* m_pTuner = nullptr;
    IAMTVAudio* m_pTVAudio = nullptr;
    IAMAnalogVideoDecoder* m_pVideoDecoder = nullptr;
    IAMVideoProcAmp* m_pVideoProcAmp = nullptr;
    IBaseFilter* m_pAsfSource = nullptr;
    IBaseFilter* m_pNetworkSource = nullptr;
    IBaseFilter* m_pAviSource = nullptr;
    IBaseFilter* m_pOggSource = nullptr;
    IBaseFilter* m_pMpegSource = nullptr;
    IBaseFilter* m_pMatroskaSource = nullptr;
    IBaseFilter* m_pMp4Source = nullptr;
    IBaseFilter* m_pFileStreamReader = nullptr;
    class CSrcFileStream* m_pFileStream = nullptr; // owned
    CZevCastSetting* m_pSetting = nullptr;
    HWND m_hNotifyWnd = nullptr;
    HWND m_hVideoWnd = nullptr;
    IBaseFilter* m_pWriter = nullptr;
    CTypedPtrArray<CPtrArray, IBaseFilter*> m_plugIns;
    CFilterCreator* m_pCreator;
};
