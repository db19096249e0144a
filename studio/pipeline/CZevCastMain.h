// The cast engine window: the one object through which the studio engine starts, stops and steers a
// broadcast. It owns the encoding settings, the three graphs, the outputs and the stream buffer of
// the running broadcast; the graphs' events and the outputs' states come to it as posted messages on
// the UI thread and leave it through three overridable notifications.
#pragma once

#include <windows.h>

#include "CGraphOgmWriter.h"
#include "CGraphOgmWriterLive.h"
#include "CGraphPreview.h"
#include "ZOggFileOutput.h"
#include "ZOggHttpGetServer.h"
#include "ZOggHttpPostOutput.h"
#include "ZSubPicProvider.h"
#include "ZevCastSetting.h"
#include "ZevCastSource.h"
#include "framework.h"

class ZOggStreamBuffer;

// Results of StartBroadcast, StartRecording and the end of a broadcast.
#define CAST_E_GRAPH_INIT static_cast<HRESULT>(0xA0001000L)
#define CAST_E_GRAPH_BUILD static_cast<HRESULT>(0xA0001001L)
#define CAST_E_HTTPGET static_cast<HRESULT>(0xA0001010L)
#define CAST_E_HTTPPOST static_cast<HRESULT>(0xA0001011L)
#define CAST_E_FILEOUT static_cast<HRESULT>(0xA0001100L)
#define CAST_E_ENCODE static_cast<HRESULT>(0xA0001101L)
#define CAST_E_ABORT static_cast<HRESULT>(0xA0001102L)

// Output flags of SCastOutputSetting.
enum : int {
    CAST_OUTPUT_HTTPGET = 1,
    CAST_OUTPUT_HTTPPOST = 2,
    CAST_OUTPUT_FILE = 4,
};

// What one broadcast sends out. Flags 4 alone is a recording without network outputs: its buffer
// keeps every page until the recording has taken it.
struct SCastOutputSetting {
    int nFlags = CAST_OUTPUT_HTTPGET;
    int nHttpGetPort = 80;
    int nBufferSeconds = 10;
    CString sHttpPostUrl;
    CString sHttpPostCookie;
    CString sFilePath;
};

// One filter the engine inserts into every cast's graph; the list owns the entries, each entry its
// filter reference.
struct SPlugInEntry {
    WCHAR szName[40] = {};
    CLSID clsid = GUID_NULL;
    IBaseFilter* pFilter = nullptr;
    int bActive = 1;

    SPlugInEntry() = default;
    SPlugInEntry(const SPlugInEntry&) = delete;
    SPlugInEntry& operator=(const SPlugInEntry&) = delete;
    ~SPlugInEntry()
    {
        if (pFilter)
            pFilter->Release();
    }
};

class CPlugInList : public CTypedPtrArray<CPtrArray, SPlugInEntry*> {
public:
    CPlugInList() = default;
    CPlugInList(const CPlugInList&) = delete;
    CPlugInList& operator=(const CPlugInList&) = delete;
    ~CPlugInList() { RemoveAll(); }

    // Releases every entry's filter and frees the entries.
    void RemoveAll()
    {
        for (INT_PTR i = 0; i < GetSize(); ++i)
            delete GetAt(i);
        CPtrArray::RemoveAll();
    }
};

class CZevCastMain : public CWnd {
public:
    // The subtitle loader the window opens a source's subtitles with; tests put their own in.
    typedef HRESULT (*PFN_LOAD_SUBTITLE)(ISubPicProvider** provider, LPCWSTR path, const SSubOpenParam* param);
    static PFN_LOAD_SUBTITLE s_pfnLoadSubtitle;

    CZevCastMain();
    ~CZevCastMain() override;
    CZevCastMain(const CZevCastMain&) = delete;
    CZevCastMain& operator=(const CZevCastMain&) = delete;

    // The engine makes it a child of its main window with WS_CHILD | WS_VISIBLE | WS_DISABLED and an
    // empty rectangle; the preview graphs render into it.
    BOOL Create(CWnd* pParentWnd, const RECT& rect, DWORD dwStyle, UINT nID);

    HRESULT StartBroadcast(CZevCastSource* source, CPlugInList* plugIns, const SCastOutputSetting* output);
    HRESULT StopBroadcast();
    HRESULT StartRecording(LPCWSTR path);
    // Returns at once: the recording's tail goes to its disk on threads of its own, and
    // WM_FILEWRITE_NOTIFY tells how it ended once the file is closed or the disk given up.
    void StopRecording();
    bool IsRecording() const;
    // A recording was stopped and the notice of its end has not come yet.
    bool IsRecordingEnding();
    // Before a recording starts; for tests of a slow disk.
    void SetRecordingWriteFunction(ZOggFileOutput::WriteFunction write) { m_fileOutput.SetWriteFunction(write); }

    HRESULT SetSetting(const CZevCastSetting* setting);
    HRESULT GetSetting(CZevCastSetting* setting) const;

    // Lent: a caller that keeps the pointer adds its own reference.
    void* QueryFilterInterface(REFIID iid);
    LONGLONG GetEncodedTime();
    // The cast's video frames: delivered by its source and dropped there (it drops when the machine
    // cannot keep up), since the broadcast started; E_NOINTERFACE when the source does not count.
    HRESULT GetVideoFrameCounts(LONG* sent, LONG* dropped);
    // The frames a second the source sent, as last sampled (once a second while a broadcast with
    // outputs runs); -1 before the first sample or when the source does not count.
    LONG GetVideoFramesPerSecond() const { return m_nFramesPerSecond; }
    void SetLiveAudioVolume(int level);
    int SetPreviewVisible(BOOL visible);

    // What the engine consults while a broadcast runs.
    const CZevCastSource* GetSource() const { return m_pSource; }
    bool HasOutputSetting() const { return m_pOutput != nullptr; }
    const SCastOutputSetting* GetOutputSetting() const { return m_pOutput; }
    bool HasStreamBuffer() const { return m_pStream != nullptr; }
    CGraphMain* GetCurrentGraph() const { return m_pGraph; }
    // How long a stop waits for the graph to stop before it leaves the graph to stop on its own
    // and goes on with a fresh one (CGraphStopper).
    void SetStopBound(DWORD ms) { m_dwStopBoundMs = ms; }
    // How many graphs were left to stop on their own since the window was made.
    int GetGraphsLeftBehind() const { return m_nGraphsLeftBehind; }
    // The port the GET server listens on, 0 when none runs (port 0 in a request lets the system choose).
    int GetHttpGetPort() const { return m_getServer.GetPort(); }

    // Filters made from a module and class go through the creator in every graph; null restores
    // the default. Not owned.
    void SetFilterCreator(CFilterCreator* creator);

    virtual void OnCastEnd(HRESULT hr);
    virtual void OnHttpPostState(WPARAM state, LPARAM status);
    virtual void OnFileWriteState(WPARAM state, LPARAM value);

protected:
    HRESULT OpenSource(CZevCastSource* source, CPlugInList* plugIns);
    // After Run: the failure of a graph that did not reach the running state, else S_OK.
    HRESULT RunningResult();
    // How long a start waits for the graph to say how its run went.
    enum { kStartTimeoutMs = 3000 };
    void LoadSubtitles(LPCWSTR path);
    // Stops and resets the current graph, bounded; a graph left behind is replaced by a fresh one
    // of its kind.
    void StopCurrentGraph();
    void ApplyTVSettings();
    void ReleaseSubtitleProvider();

    afx_msg LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlaybackEof(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHttpPostNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFileWriteNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlaybackIgnored(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    enum : UINT_PTR { kFrameStatsTimer = 0x7A01 };
    enum : UINT { kFrameStatsMs = 1000 };
    void StartFrameStatistics();
    void StopFrameStatistics();
    void SampleFrameStatistics();

    CZevCastSetting m_setting;
    CGraphMain* m_pGraph;
    // Owned; a graph whose stop outlived its bound is handed to the stopper and replaced.
    CGraphPreview* m_pGraphPreview;
    CGraphOgmWriter* m_pGraphWriter;
    CGraphOgmWriterLive* m_pGraphLive;
    CFilterCreator* m_pFilterCreator = nullptr;
    DWORD m_dwStopBoundMs;
    int m_nGraphsLeftBehind = 0;
    bool m_bStopping = false;
    ZOggHttpGetServer m_getServer;
    ZOggHttpPostOutput m_postOutput;
    ZOggFileOutput m_fileOutput;
    IZOggStream* m_pStream;
    CZevCastSource* m_pSource;
    SCastOutputSetting* m_pOutput;
    ISubPicProvider* m_pSubtitleProvider;
    // The previous sample of the source's sent count and when it was taken.
    LONG m_nFramesSentSampled;
    DWORD m_dwFramesSampledAt;
    LONG m_nFramesPerSecond;
};
