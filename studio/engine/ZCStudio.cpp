// The cast state machine. Every finish and most errors are sent, and the main window may stop the
// engine, or start something else, inside its handler: after each sent message the engine looks at
// its state again instead of trusting what it knew before.
#include "ZCStudio.h"

#include "DebugTrace.h"
#include "Win32Util.h"
#include "ZCaptureFilters.h"
#include "net/HttpClient.h"

namespace {

// A CastID goes into a Cookie header and the stream's URL path.
bool IsSafeCastID(LPCWSTR psz)
{
    const size_t n = psz ? wcslen(psz) : 0;
    if (n < 1 || n > 128)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = psz[i];
        if (c <= 0x20 || c >= 0x7F || c == L'"' || c == L',' || c == L';' || c == L'\\')
            return false;
    }
    return true;
}

bool IsSafeHost(LPCWSTR psz)
{
    if (!psz || !*psz || wcslen(psz) > 255)
        return false;
    for (; *psz; ++psz) {
        const wchar_t c = *psz;
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
              c == L'-'))
            return false;
    }
    return true;
}

// A socket error greater than 0 first, then a server's refusal, then a failed HRESULT.
void ChooseFinish(int nError, int nResult, HRESULT hr, int& nKind, int& nValue)
{
    if (nError > 0) {
        nKind = FINISH_SOCKET_ERROR;
        nValue = nError;
    } else if (nResult != 0) {
        nKind = FINISH_SERVER_RESULT;
        nValue = nResult;
    } else if (FAILED(hr)) {
        nKind = FINISH_HRESULT;
        nValue = static_cast<int>(hr);
    } else {
        nKind = FINISH_SUCCESS;
        nValue = 0;
    }
}

bool IsKnownSource(const CZevCastSource* pSource)
{
    return IsFileSource(pSource) || IsDeviceSource(pSource);
}

} // namespace

// ---- the cast engine window's notifications

void CZCMain::OnCastEnd(HRESULT hr)
{
    if (m_pStudio)
        m_pStudio->OnCastEnd(hr);
}

void CZCMain::OnHttpPostState(WPARAM state, LPARAM)
{
    if (m_pStudio)
        m_pStudio->OnHttpPostState(static_cast<int>(state));
}

void CZCMain::OnFileWriteState(WPARAM state, LPARAM value)
{
    if (m_pStudio)
        m_pStudio->OnFileWriteState(static_cast<int>(state), value);
}

// ---- life

CZCStudio::CZCStudio()
{
    m_wndMain.m_pStudio = this;
    m_hUploadStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetThumbFolder(CombinePath(GetAppDataFolder(HKEY_CURRENT_USER, L"TAVREX", L"ZCSTUDIO"), L"THUMB"), L"Thumb");
}

CZCStudio::~CZCStudio()
{
    // The device part outlives these members: it must not reach the window once it is gone.
    CloseDevice();
    SetEngineWindow(nullptr);
    StopThumbUpload();
    delete m_pUploader;
    m_pUploader = nullptr;
    DeleteThumbnails(FALSE);
    if (m_hUploadStop)
        CloseHandle(m_hUploadStop);
    delete m_pSource;
    m_pSource = nullptr;
    m_session.Close();
    if (m_wndMain.m_hWnd)
        m_wndMain.DestroyWindow();
    m_wndMain.m_pStudio = nullptr;
}

BOOL CZCStudio::Create(CWnd* pMainWnd, UINT nID)
{
    m_pMainWnd = pMainWnd;
    const RECT empty = {0, 0, 0, 0};
    BOOL ok = m_wndMain.Create(pMainWnd, empty, 0x58000000, nID);
    if (ok)
        SetEngineWindow(&m_wndMain);
    ok = m_session.Create(AfxGetInstanceHandle(), this) && ok;
    ResetUploader();
    return ok;
}

// ---- reporting

void CZCStudio::PostState(int nState)
{
    m_nState = nState;
    if (HasMainWindow())
        m_pMainWnd->PostMessage(WM_ZCSTUDIO_STATE, static_cast<WPARAM>(nState), 0);
}

void CZCStudio::SendFinish(int nKind, int nValue)
{
    if (m_nJob == STUDIO_JOB_NONE || !HasMainWindow())
        return;
    SJobFinish finish = {m_nJob, m_nState, nKind, nValue, nullptr};
    m_pMainWnd->SendMessage(WM_ZCSTUDIO_JOBFINISH, reinterpret_cast<WPARAM>(&finish), 0);
}

LRESULT CZCStudio::SendError(int nCode, LPARAM lParam)
{
    if (!HasMainWindow())
        return 0;
    return m_pMainWnd->SendMessage(WM_ZCSTUDIO_ERROR, static_cast<WPARAM>(nCode), lParam);
}

int CZCStudio::SendFailureError() const
{
    const int nError = m_session.GetSocketError();
    return nError > 0 ? nError : WSAENOTCONN;
}

// ---- stopping

void CZCStudio::FullStop()
{
    ++m_nStops;
    const bool bOutputConnected = m_pCast->HasStreamBuffer() && m_nOutputState == 0 && m_session.IsConnected();
    const bool bReported = bOutputConnected || m_pCast->IsPreviewRunning();
    const bool bPostIdle = !bReported && m_nState != STUDIO_IDLE;
    if (bReported)
        m_nJob = STUDIO_JOB_STOP;
    if (IsBroadcasting())
        m_pCast->StopBroadcast();
    if (m_session.IsConnected()) {
        m_session.StopCast();
        m_session.Close();
    }
    if (bReported) {
        m_nState = STUDIO_IDLE;
        SendFinish(FINISH_SUCCESS, 0);
    }
    m_nOutputState = -1;
    m_nState = STUDIO_IDLE;
    m_nJob = STUDIO_JOB_NONE;
    m_sCastID.Empty();
    m_nPending = 0;
    if (bPostIdle)
        PostState(STUDIO_IDLE);
    m_pTV = nullptr;
}

void CZCStudio::Fail(int nKind, int nValue)
{
    SendFinish(nKind, nValue);
    StopRecording();
    FullStop();
}

bool CZCStudio::StartOnWindow(CZevCastSource* pSource, CPlugInList* pPlugIns, const SCastOutputSetting* pOutput,
                              HRESULT& hr)
{
    const unsigned nStops = m_nStops;
    hr = m_pCast->StartBroadcast(pSource, pPlugIns, pOutput);
    // The window may have reported a failure, and the main window stopped, before the start returned.
    if (nStops != m_nStops)
        return false;
    if (FAILED(hr)) {
        Fail(FINISH_HRESULT, static_cast<int>(hr));
        return false;
    }
    return true;
}

void CZCStudio::Stop()
{
    StopRecording();
    FullStop();
}

// ---- the member's commands

void CZCStudio::ApplyCastSetting()
{
    CZevCastSetting setting;
    m_pCast->GetSetting(&setting);
    setting.writerConfig.videoFourcc = m_castInfo.nVideoCodec;
    setting.writerConfig.videoBitRate = m_castInfo.nVideoBps / 1000;
    setting.writerConfig.audioEncoding = 0x674F;
    setting.writerConfig.reserved = 1;
    setting.writerConfig.vorbisQuality = m_castInfo.nAudioQual;
    setting.nWidth = m_castInfo.nVideoSizeW;
    setting.nHeight = m_castInfo.nVideoSizeH;
    setting.nFrameRate = m_castInfo.nVideoFrameRate;
    setting.nFrameScale = m_castInfo.nVideoFrameScale;
    setting.nAudioSampleRate = m_castInfo.nAudioSRate;
    setting.nAudioChannels = m_castInfo.nAudioChannels;
    if (m_pTV) {
        setting.bUseTV = 1;
        setting.nTVInput = m_pTV->nTVInput;
        setting.nTVChannel = m_pTV->nTVCh;
        setting.nTVInputSignal = m_pTV->nTVInputSignal;
        setting.nTVCountryCode = m_pTV->nTVCountryCode;
        setting.nTVFormat = m_pTV->nTVFormat;
        setting.nTVTuner = m_pTV->nTVTuner;
        setting.nTVMode = m_pTV->nTVMode;
    } else {
        setting.bUseTV = 0;
    }
    m_pCast->SetSetting(&setting);
}

BOOL CZCStudio::StartPreview(CZevCastSource* pSource, const CZCSCastInfo* pInfo, const SSourceDevInfoEx* pTV)
{
    if (!pSource || !IsKnownSource(pSource) || !pInfo)
        return FALSE;
    m_castInfo = *pInfo;
    m_pTV = pTV;
    ApplyCastSetting();
    PostState(STUDIO_PREVIEW_STARTING);
    m_nJob = STUDIO_JOB_PREVIEW;
    HRESULT hr = S_OK;
    if (!StartOnWindow(pSource, nullptr, nullptr, hr))
        return FALSE;
    m_nState = STUDIO_PREVIEWING;
    SendFinish(FINISH_SUCCESS, 0);
    if (m_nJob == STUDIO_JOB_PREVIEW)
        m_nJob = STUDIO_JOB_NONE;
    return TRUE;
}

BOOL CZCStudio::CheckSessionKey(LPCWSTR pszHost, int nPort, LPCWSTR pszUserID, LPCWSTR pszSessionKey)
{
    if (m_nJob != STUDIO_JOB_NONE)
        return FALSE;
    m_nJob = STUDIO_JOB_CHECK_KEY;
    m_sSessionHost = pszHost;
    m_nSessionPort = nPort;
    m_sUserID = pszUserID;
    m_sSessionKey = pszSessionKey;
    return Connect();
}

BOOL CZCStudio::StartCast(LPCWSTR pszHost, int nPort, LPCWSTR pszUserID, LPCWSTR pszSessionKey,
                          CZevCastSource* pSource, const CZCSCastInfo* pInfo, const SSourceDevInfoEx* pTV)
{
    if (!pInfo || !IsKnownSource(pSource) || m_nJob != STUDIO_JOB_NONE)
        return FALSE;
    if (IsBroadcasting())
        m_pCast->StopBroadcast();
    CZevCastSource* pCopy = CloneSource(pSource);
    if (!pCopy)
        return FALSE;
    delete m_pSource;
    m_pSource = pCopy;
    m_sSessionHost = pszHost;
    m_nSessionPort = nPort;
    m_sUserID = pszUserID;
    m_sSessionKey = pszSessionKey;
    m_castInfo = *pInfo;
    m_pTV = pTV;
    m_nJob = STUDIO_JOB_START_CAST;
    return Connect();
}

BOOL CZCStudio::Connect()
{
    m_nOutputState = -1;
    m_nState = STUDIO_SESSION_CONNECTING;
    if (!m_session.Connect(m_sSessionHost, m_nSessionPort)) {
        // A connection that fails at once is a failure like any other: the main window must not
        // read it as a success and wait for a cast that never comes.
        const int nError = m_session.GetConnectError();
        SendFinish(FINISH_SOCKET_ERROR, nError > 0 ? nError : WSAENOTCONN);
        m_nJob = STUDIO_JOB_NONE;
    }
    return TRUE;
}

BOOL CZCStudio::RequestSetCastInfo(const CZCSCastInfo* pInfo)
{
    if (!pInfo || !m_session.IsConnected() || m_nJob != STUDIO_JOB_NONE || (m_nPending & STUDIO_JOB_SET_CAST_INFO))
        return FALSE;
    m_nPending |= STUDIO_JOB_SET_CAST_INFO;
    const BOOL bSent = m_session.SetCastInfo(*pInfo) != 0;
    if (!bSent)
        m_nPending &= ~STUDIO_JOB_SET_CAST_INFO;
    return bSent;
}

BOOL CZCStudio::SendPing()
{
    if (!m_session.IsConnected() || m_nJob != STUDIO_JOB_NONE)
        return FALSE;
    return m_session.Ping() != 0;
}

LONGLONG CZCStudio::GetCastTime()
{
    return m_nState == STUDIO_CASTING ? m_pCast->GetEncodedTime() : 0;
}

IZcfVideo* CZCStudio::QueryCaptureFilter()
{
    return static_cast<IZcfVideo*>(m_pCast->QueryFilterInterface(IID_IZcfVideo));
}

// ---- the session server's answers

int CZCStudio::OnConnect(int nError)
{
    if (!HasMainWindow())
        return 0;
    if (nError > 0) {
        Fail(FINISH_SOCKET_ERROR, nError);
        return 0;
    }
    PostState(STUDIO_SESSION_CONNECTED);
    if (m_nJob == STUDIO_JOB_CHECK_KEY || m_nJob == STUDIO_JOB_START_CAST) {
        if (m_session.Auth(m_sUserID, m_sSessionKey)) {
            PostState(STUDIO_AUTH_SENT);
        } else {
            Fail(FINISH_SOCKET_ERROR, SendFailureError());
        }
    }
    return 0;
}

int CZCStudio::OnAuth(int nResult, int nError)
{
    if (!HasMainWindow())
        return 0;
    if (nError > 0 || nResult != 0) {
        int nKind = FINISH_SUCCESS, nValue = 0;
        ChooseFinish(nError, nResult, S_OK, nKind, nValue);
        Fail(nKind, nValue);
        return 0;
    }
    PostState(STUDIO_AUTHENTICATED);
    if (m_nJob == STUDIO_JOB_CHECK_KEY) {
        SendFinish(FINISH_SUCCESS, 0);
        // The key check closes its session (the main window may have stopped already).
        Stop();
    } else if (m_nJob == STUDIO_JOB_START_CAST) {
        if (m_session.StartCast(m_castInfo)) {
            PostState(STUDIO_STARTCAST_SENT);
        } else {
            Fail(FINISH_SOCKET_ERROR, SendFailureError());
        }
    }
    return 0;
}

int CZCStudio::OnStartCast(LPCWSTR pszCastID, LPCWSTR pszHost, int nPort, int nResult, int nError)
{
    if (!HasMainWindow())
        return 0;
    // What the reply names goes into the push's URL and Cookie header: anything that could bend
    // them is a refusal like an unknown result.
    if (nError <= 0 && nResult == 0 &&
        (!IsSafeCastID(pszCastID) || !IsSafeHost(pszHost) || nPort < 1 || nPort > 65535))
        nResult = SESSION_ERR_UNKNOWN;
    if (nError > 0 || nResult != 0) {
        int nKind = FINISH_SUCCESS, nValue = 0;
        ChooseFinish(nError, nResult, S_OK, nKind, nValue);
        Fail(nKind, nValue);
        return 0;
    }
    PostState(STUDIO_CAST_ACCEPTED);
    m_sCastID = pszCastID;
    m_sSourceHost = pszHost;
    m_nSourcePort = nPort;
    if (m_nJob == STUDIO_JOB_START_CAST)
        StartOutput();
    return 0;
}

BOOL CZCStudio::StartOutput()
{
    PostState(STUDIO_OUTPUT_PREPARED);
    ApplyCastSetting();
    m_output = SCastOutputSetting();
    m_output.nFlags = CAST_OUTPUT_HTTPPOST;
    m_output.sHttpPostUrl.Format(L"http://%s:%d/%s", m_sSourceHost.GetString(), m_nSourcePort, L"CAST");
    m_output.sHttpPostCookie.Format(L";CastID=%s", m_sCastID.GetString());
    PostState(STUDIO_OUTPUT_STARTING);
    // The last cast's success must not let this cast's connection enter casting before its own
    // start has returned.
    m_hrStart = E_FAIL;
    HRESULT hr = S_OK;
    if (!StartOnWindow(m_pSource, &m_plugIns, &m_output, hr))
        return FALSE;
    m_hrStart = hr;
    if (m_nState == STUDIO_OUTPUT_CONNECTED)
        PostState(STUDIO_OUTPUT_STARTED);
    TryEnterCasting();
    return TRUE;
}

void CZCStudio::TryEnterCasting()
{
    if (FAILED(m_hrStart) || m_nOutputState != 0 || m_nJob != STUDIO_JOB_START_CAST)
        return;
    m_pCast->SetPreviewVisible(TRUE);
    m_pCast->ShowVideoWindow();
    m_nState = STUDIO_CASTING;
    // The job is over before the main window hears of it, so that its handler may ping or send
    // the cast description at once.
    const int nJob = m_nJob;
    m_nJob = STUDIO_JOB_NONE;
    if (HasMainWindow()) {
        SJobFinish finish = {nJob, STUDIO_CASTING, FINISH_SUCCESS, 0, nullptr};
        m_pMainWnd->SendMessage(WM_ZCSTUDIO_JOBFINISH, reinterpret_cast<WPARAM>(&finish), 0);
    }
}

int CZCStudio::OnClose(int)
{
    if (m_pCast->HasStreamBuffer() && m_nOutputState == 0) {
        SendError(STUDIO_ERR_SESSION_LOST);
        Stop();
    }
    m_session.Close();
    return 0;
}

int CZCStudio::OnGetCastState(int, int, int)
{
    // No request asks for it.
    return 0;
}

int CZCStudio::OnSetCastInfo(int nResult, int nError)
{
    int nKind = FINISH_SUCCESS, nValue = 0;
    ChooseFinish(nError, nResult, S_OK, nKind, nValue);
    if (HasMainWindow()) {
        SJobFinish finish = {STUDIO_JOB_SET_CAST_INFO, m_nState, nKind, nValue, &m_castInfo};
        m_pMainWnd->SendMessage(WM_ZCSTUDIO_JOBFINISH, reinterpret_cast<WPARAM>(&finish), 0);
    }
    m_nPending &= ~STUDIO_JOB_SET_CAST_INFO;
    return 0;
}

int CZCStudio::OnStopCast(int nCode, LPCWSTR pszText, int)
{
    SStopCastInfo info;
    info.nCode = nCode;
    info.sText = pszText ? pszText : L"";
    SendError(STUDIO_ERR_STOPPED_BY_SERVER, reinterpret_cast<LPARAM>(&info));
    return 0;
}

// ---- the cast engine window's reports

void CZCStudio::OnHttpPostState(int nState)
{
    m_nOutputState = nState;
    switch (nState) {
    case 0:
        if (m_nState == STUDIO_OUTPUT_STARTING)
            PostState(STUDIO_OUTPUT_CONNECTED);
        TryEnterCasting();
        break;
    case 1:
        Fail(FINISH_HRESULT, static_cast<int>(E_FAIL));
        break;
    case 2:
        SendError(STUDIO_ERR_SOURCE_SERVER_LOST);
        Stop();
        break;
    case 3:
        if (m_nJob == STUDIO_JOB_STOP || m_nJob == STUDIO_JOB_START_CAST ||
            (m_nJob == STUDIO_JOB_NONE && m_nState == STUDIO_IDLE))
            break;
        SendError(STUDIO_ERR_SOURCE_SERVER_LOST);
        Stop();
        break;
    default:
        break;
    }
}

void CZCStudio::OnCastEnd(HRESULT hr)
{
    if (SUCCEEDED(hr)) {
        if (IsFileSource(m_pSource))
            SendError(STUDIO_ERR_SOURCE_ENDED);
        return;
    }
    // A graph that failed sends nothing any more: the cast is over, whatever the screen says.
    if (m_nState == STUDIO_IDLE && m_nJob == STUDIO_JOB_NONE && !IsBroadcasting())
        return;
    if (m_nJob == STUDIO_JOB_NONE)
        m_nJob = STUDIO_JOB_STOP;
    Fail(FINISH_HRESULT, static_cast<int>(hr));
}

void CZCStudio::OnFileWriteState(int nState, LPARAM value)
{
    if (!HasMainWindow())
        return;
    if (nState == ZOggFileOutput::NotifyWriteFailed)
        m_pMainWnd->PostMessage(WM_ZCSTUDIO_ERROR, STUDIO_ERR_RECORDING,
                                value == ZOggFileOutput::FailBehind ? STUDIO_RECORDING_BEHIND : STUDIO_RECORDING_FAILED);
    else if (nState == ZOggFileOutput::NotifyEnded)
        m_pMainWnd->PostMessage(WM_ZCSTUDIO_RECORDING_ENDED, 0, 0);
}
