// The studio's cast engine: it drives one cast from the member's command to the running broadcast and
// back. It proves the member and asks for a cast at the session server, starts the preview and the
// broadcast on its cast engine window, and tells the main window every step through the studio's
// registered messages. It also keeps and uploads the cast's thumbnail and sets the overlays, plug-ins
// and recording of the running graph. UI thread only, but for the thumbnail upload's own thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "CZevCastMain.h"
#include "SettingRecords.h"
#include "StudioMessages.h"
#include "ZCSession.h"
#include "ZCStudio_Dev.h"
#include "ZTickSource.h"
#include "framework.h"

class CHttpClient;
class CZCStudio;
struct IZcfVideo;

enum EStudioState {
    STUDIO_IDLE = 0,
    STUDIO_PREVIEW_STARTING = 1,
    STUDIO_PREVIEWING = 2,
    STUDIO_SESSION_CONNECTING = 3,
    STUDIO_SESSION_CONNECTED = 4,
    STUDIO_AUTH_SENT = 5,
    STUDIO_AUTHENTICATED = 6,
    STUDIO_STARTCAST_SENT = 7,
    STUDIO_CAST_ACCEPTED = 8,
    STUDIO_OUTPUT_PREPARED = 9,
    STUDIO_OUTPUT_STARTING = 10,
    STUDIO_OUTPUT_CONNECTED = 11,
    STUDIO_OUTPUT_STARTED = 12,
    STUDIO_CASTING = 13,
};

enum EStudioJob {
    STUDIO_JOB_NONE = 0,
    STUDIO_JOB_STOP = 1,
    STUDIO_JOB_PREVIEW = 2,
    STUDIO_JOB_CHECK_KEY = 4,
    STUDIO_JOB_START_CAST = 5,
    STUDIO_JOB_SET_CAST_INFO = 0x100, // also the pending flag of a SetCastInfo request
};

enum EStudioFinishKind {
    FINISH_SUCCESS = 0,
    FINISH_SOCKET_ERROR = 1,
    FINISH_SERVER_RESULT = 2,
    FINISH_HRESULT = 3,
};

// wParam of WM_ZCSTUDIO_JOBFINISH; valid only while the message is handled.
struct SJobFinish {
    int nJob;
    int nState;
    int nKind;
    int nValue;
    void* pData; // the engine's CZCSCastInfo for a SetCastInfo finish, else null
};

enum EStudioError {
    STUDIO_ERR_STOPPED_BY_SERVER = 1, // lParam: SStopCastInfo*, valid during the call
    STUDIO_ERR_SESSION_LOST = 2,
    STUDIO_ERR_SOURCE_SERVER_LOST = 3,
    STUDIO_ERR_RECORDING = 4, // posted; lParam an EStudioRecordingEnd
    STUDIO_ERR_SOURCE_ENDED = 5,
};

// Why a recording stopped by itself (lParam of STUDIO_ERR_RECORDING).
enum EStudioRecordingEnd {
    STUDIO_RECORDING_FAILED = 0, // a write failed, or nothing was recorded
    STUDIO_RECORDING_BEHIND = 1, // the disk fell too far behind the cast, which goes on
};

struct SStopCastInfo {
    int nCode;
    CString sText;
};

// What the engine uses of its cast engine window. The engine's own window answers it; a test puts a
// fake in its place to choose results and to report output states before or after a start returns.
class IStudioCastWindow {
public:
    virtual ~IStudioCastWindow() = default;
    virtual HRESULT StartBroadcast(CZevCastSource* source, CPlugInList* plugIns, const SCastOutputSetting* output) = 0;
    virtual HRESULT StopBroadcast() = 0;
    virtual HRESULT GetSetting(CZevCastSetting* setting) const = 0;
    virtual HRESULT SetSetting(const CZevCastSetting* setting) = 0;
    virtual HRESULT StartRecording(LPCWSTR path) = 0;
    // Returns at once; the end of the recording is told later (OnFileWriteState).
    virtual void StopRecording() = 0;
    virtual bool IsRecording() const = 0;
    // A stopped recording's tail is still going to its disk.
    virtual bool IsRecordingEnding() { return false; }
    // Lent.
    virtual void* QueryFilterInterface(REFIID iid) = 0;
    virtual LONGLONG GetEncodedTime() = 0;
    virtual int SetPreviewVisible(BOOL visible) = 0;
    // A preview runs: a source without an output request.
    virtual bool IsPreviewRunning() const = 0;
    virtual bool HasStreamBuffer() const = 0;
    virtual void ShowVideoWindow() = 0;
    // The window the video is drawn in and a live source is captured from.
    virtual HWND GetVideoWindow() const = 0;
};

// The engine's cast engine window: the pipeline's window, whose notifications go to the engine.
class CZCMain : public CZevCastMain, public IStudioCastWindow {
public:
    CZCStudio* m_pStudio = nullptr;

    HRESULT StartBroadcast(CZevCastSource* source, CPlugInList* plugIns, const SCastOutputSetting* output) override
    {
        return CZevCastMain::StartBroadcast(source, plugIns, output);
    }
    HRESULT StopBroadcast() override { return CZevCastMain::StopBroadcast(); }
    HRESULT GetSetting(CZevCastSetting* setting) const override { return CZevCastMain::GetSetting(setting); }
    HRESULT SetSetting(const CZevCastSetting* setting) override { return CZevCastMain::SetSetting(setting); }
    HRESULT StartRecording(LPCWSTR path) override { return CZevCastMain::StartRecording(path); }
    void StopRecording() override { CZevCastMain::StopRecording(); }
    bool IsRecording() const override { return CZevCastMain::IsRecording(); }
    bool IsRecordingEnding() override { return CZevCastMain::IsRecordingEnding(); }
    void* QueryFilterInterface(REFIID iid) override { return CZevCastMain::QueryFilterInterface(iid); }
    LONGLONG GetEncodedTime() override { return CZevCastMain::GetEncodedTime(); }
    int SetPreviewVisible(BOOL visible) override { return CZevCastMain::SetPreviewVisible(visible); }
    bool IsPreviewRunning() const override { return GetSource() != nullptr && !HasOutputSetting(); }
    bool HasStreamBuffer() const override { return CZevCastMain::HasStreamBuffer(); }
    void ShowVideoWindow() override
    {
        if (m_hWnd)
            ::ShowWindow(m_hWnd, SW_SHOW);
    }
    HWND GetVideoWindow() const override { return m_hWnd; }

    void OnCastEnd(HRESULT hr) override;
    void OnHttpPostState(WPARAM state, LPARAM status) override;
    void OnFileWriteState(WPARAM state, LPARAM value) override;
};

class CZCStudio : public CZCSessionRcvr, public CZCStudio_Dev {
public:
    // The text of the studio's HTTP requests.
    static constexpr const wchar_t* kUserAgent = L"ZEVCAST/1.0";
    // A thumbnail block that makes no progress for this long ends its upload.
    enum { kThumbSendLimitMs = 100000, kThumbBlockSize = 8192 };

    CZCStudio();
    ~CZCStudio() override;
    CZCStudio(const CZCStudio&) = delete;
    CZCStudio& operator=(const CZCStudio&) = delete;

    BOOL Create(CWnd* pMainWnd, UINT nID);

    BOOL StartPreview(CZevCastSource* pSource, const CZCSCastInfo* pInfo, const SSourceDevInfoEx* pTV);
    BOOL CheckSessionKey(LPCWSTR pszHost, int nPort, LPCWSTR pszUserID, LPCWSTR pszSessionKey);
    BOOL StartCast(LPCWSTR pszHost, int nPort, LPCWSTR pszUserID, LPCWSTR pszSessionKey, CZevCastSource* pSource,
                   const CZCSCastInfo* pInfo, const SSourceDevInfoEx* pTV);
    void Stop();
    BOOL RequestSetCastInfo(const CZCSCastInfo* pInfo);
    BOOL SendPing();
    LONGLONG GetCastTime();
    CString GetCastID() const { return m_sCastID; }
    // Lent: a caller that keeps it adds its own reference.
    IZcfVideo* QueryCaptureFilter();

    int GetState() const { return m_nState; }
    int GetJob() const { return m_nJob; }
    CZCMain& GetMainWnd() { return m_wndMain; }

    // Receiver of the session client.
    int OnConnect(int nError) override;
    int OnClose(int nError) override;
    int OnAuth(int nResult, int nError) override;
    int OnStartCast(LPCWSTR pszCastID, LPCWSTR pszHost, int nPort, int nResult, int nError) override;
    int OnGetCastState(int nValue, int nResult, int nError) override;
    int OnSetCastInfo(int nResult, int nError) override;
    int OnStopCast(int nCode, LPCWSTR pszText, int nError) override;

    // What the cast engine window reports.
    void OnCastEnd(HRESULT hr);
    void OnHttpPostState(int nState);
    void OnFileWriteState(int nState, LPARAM value = 0);

    // Thumbnails.
    void SetThumbFolder(LPCWSTR pszBase, LPCWSTR pszName);
    void SetThumbUploadURL(LPCWSTR pszURL) { m_sThumbUrl = pszURL; }
    CString GetUserAgent() const { return kUserAgent; }
    BOOL CaptureThumbnail(int a, int b, int c);
    BOOL HasThumbnail();
    void DeleteAllThumbnails() { DeleteThumbnails(FALSE); }
    BOOL StartThumbUpload();
    // The newest snapshot's path, empty when there is none.
    CString FindNewestThumbnail() const;
    CString GetThumbPrefix() const { return m_sThumbPrefix; }
    // Whether an upload thread still runs.
    BOOL IsThumbUploading() const;
    // Ends a running upload and waits for its thread.
    void StopThumbUpload();

    // Overlays, plug-ins, recording and the video's place.
    void SetLogoOption(const SLogoOption* pOption);
    BOOL ApplyLogo(BOOL bShow);
    BOOL SetMsgText(LPCWSTR pszText);
    void ApplyMsgStyle(const CZCSMsgOption* pOption);
    void ApplyPlugIns(const CZCSPlugInOption* pOption);
    const CPlugInList& GetPlugInList() const { return m_plugIns; }
    BOOL StartRecording(LPCWSTR pszPath);
    void StopRecording();
    BOOL IsRecording();
    // A recording was stopped and its file is not yet whole and closed (nor given up): the member
    // may not start another one meanwhile.
    BOOL IsRecordingEnding();
    void ResizeVideoWindow();
    void SetLiveCaptureRect();

    // Seams for tests: another cast engine window (null: the engine's own), another clock for the
    // thumbnail upload's time limit (null: the system's).
    void SetCastWindow(IStudioCastWindow* pWindow) { m_pCast = pWindow ? pWindow : &m_wndMain; }
    void SetUploadTickSource(ZTickSource* pTicks) { m_pUploadTicks = pTicks ? pTicks : ZSystemTickSource(); }

protected:
    void PostState(int nState);
    // Sends the running job's finish; nothing when no job runs.
    void SendFinish(int nKind, int nValue);
    // A failure: the running job's finish, then the recording and everything else stopped.
    void Fail(int nKind, int nValue);
    // Starts the window's broadcast; false when it failed (reported and stopped) or when the cast
    // was stopped while the start ran.
    bool StartOnWindow(CZevCastSource* pSource, CPlugInList* pPlugIns, const SCastOutputSetting* pOutput,
                       HRESULT& hr);
    LRESULT SendError(int nCode, LPARAM lParam = 0);
    void FullStop();
    BOOL Connect();
    BOOL StartOutput();
    void TryEnterCasting();
    void ApplyCastSetting();
    // A failed send of a request: its socket's error, or "not connected" when it has none.
    int SendFailureError() const;
    // A broadcast runs on the window: a preview or a stream buffer.
    bool IsBroadcasting() const { return m_pCast->IsPreviewRunning() || m_pCast->HasStreamBuffer(); }
    bool HasMainWindow() const { return m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd()); }
    // The video filter's control of the running graph, only while previewing or casting; with a
    // reference.
    IVideoFilterControl* OverlayControl();

    void ResetUploader();
    void DeleteThumbnails(BOOL bKeepNewest);
    static unsigned __stdcall UploadThread(void* pParam);

    CWnd* m_pMainWnd = nullptr;
    int m_nState = STUDIO_IDLE;
    int m_nJob = STUDIO_JOB_NONE;
    int m_nPending = 0;
    int m_nOutputState = -1;
    HRESULT m_hrStart = E_FAIL;
    CZCMain m_wndMain;
    SCastOutputSetting m_output;
    CPlugInList m_plugIns;
    CZCSCastInfo m_castInfo;
    SLogoOption m_logo;
    CZevCastSource* m_pSource = nullptr;
    CString m_sSessionHost;
    int m_nSessionPort = 0;
    CString m_sSourceHost;
    int m_nSourcePort = 0;
    CString m_sUserID;
    CString m_sSessionKey;
    CString m_sCastID;
    CZCSession m_session;
    CString m_sThumbPrefix;
    CHttpClient* m_pUploader = nullptr;
    HANDLE m_hUploadThread = nullptr;
    CString m_sThumbUrl;
    const SSourceDevInfoEx* m_pTV = nullptr;

    IStudioCastWindow* m_pCast = &m_wndMain;
    // Grows at every full stop, so that an operation that handed control away can tell the cast it
    // worked for has ended meanwhile.
    unsigned m_nStops = 0;
    HANDLE m_hUploadStop = nullptr;
    ZTickSource* m_pUploadTicks = ZSystemTickSource();
};
