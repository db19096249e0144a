#include "ZCStudio_Dev.h"

#include "CZevCastMain.h"

// Until the device operations exist every call behaves as with no device bound.

CZCStudio_Dev::CZCStudio_Dev() {}

CZCStudio_Dev::~CZCStudio_Dev() { CloseDevice(); }

void CZCStudio_Dev::SetEngineWindow(CZevCastMain* pWnd) { m_pEngineWnd = pWnd; }

int CZCStudio_Dev::GetDevKind() const { return m_nBinding; }
BOOL CZCStudio_Dev::HasTVTuner() { return FALSE; }
BOOL CZCStudio_Dev::GetDeviceName(CString&) { return FALSE; }

BOOL CZCStudio_Dev::OpenDevice(LPCWSTR) { CloseDevice(); return FALSE; }
BOOL CZCStudio_Dev::OpenCastDevice() { CloseDevice(); return FALSE; }
void CZCStudio_Dev::CloseDevice() { m_nBinding = DEV_NONE; }

BOOL CZCStudio_Dev::GetProcAmp(int, long*, BOOL*) { return FALSE; }
BOOL CZCStudio_Dev::SetProcAmp(int, long, BOOL) { return FALSE; }
BOOL CZCStudio_Dev::GetCrossbarInput(long*) { return FALSE; }
BOOL CZCStudio_Dev::SetCrossbarInput(long) { return FALSE; }
BOOL CZCStudio_Dev::GetTunerChannelRange(long*, long*) { return FALSE; }
BOOL CZCStudio_Dev::GetTunerChannel(long*) { return FALSE; }
BOOL CZCStudio_Dev::SetTunerChannel(long) { return FALSE; }
BOOL CZCStudio_Dev::GetTunerInputType(int*) { return FALSE; }
BOOL CZCStudio_Dev::SetTunerInputType(int) { return FALSE; }
BOOL CZCStudio_Dev::GetTunerCountry(long*) { return FALSE; }
BOOL CZCStudio_Dev::SetTunerCountry(long) { return FALSE; }
BOOL CZCStudio_Dev::GetTVFormat(long*) { return FALSE; }
BOOL CZCStudio_Dev::GetTunerMode(int*) { return FALSE; }
BOOL CZCStudio_Dev::SetTunerMode(int) { return FALSE; }
long CZCStudio_Dev::GetTunerInputCount() { return 0; }
BOOL CZCStudio_Dev::GetTunerConnectInput(long*) { return FALSE; }
BOOL CZCStudio_Dev::SetTunerConnectInput(long) { return FALSE; }

void CZCStudio_Dev::SetLiveAudioVolume(int nLevel)
{
    if (m_pEngineWnd)
        m_pEngineWnd->SetLiveAudioVolume(nLevel);
}
