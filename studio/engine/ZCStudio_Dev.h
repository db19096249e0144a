// The device part of the studio engine: reads and sets a video capture device's picture values,
// crossbar input and TV tuner, either on a device it opens in a small capture graph of its own
// (binding 1, while no broadcast runs) or on the device of the running broadcast (binding 2), whose
// interfaces it asks the cast engine window for on every call. It also lists what the device offers.
// UI thread only.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "framework.h"

class CZevCastMain;

struct _SVideoSI {
    int nSupported = 0;  // 1 when GetRange answered; the values below mean something only then
    int nMin = 0;
    int nMax = 0;
    int nStep = 0;
    int nDefault = 0;
    int nCapsFlags = 0;
};

struct _STVInput {
    int nPinIndex = 0;
    CString sName;
};

struct _STVExInputType {
    int nValue = 0;  // 0 cable, 1 antenna
    CString sName;
};

struct _STVExCountry {
    int nCode = 0;
    CString sName;
    CString sStandard;
    int nStandardBit = 0;
};

struct _STVExMode {
    int nMode = 0;  // 0 default, 1 TV, 2 DSS
    CString sName;
};

typedef CArray<_SVideoSI, const _SVideoSI&> CVideoSIArray;
typedef CArray<_STVInput, const _STVInput&> CTVInputArray;
typedef CArray<_STVExInputType, const _STVExInputType&> CTVInputTypeArray;
typedef CArray<_STVExCountry, const _STVExCountry&> CTVCountryArray;
typedef CArray<_STVExMode, const _STVExMode&> CTVModeArray;

class CZCStudio_Dev {
public:
    enum EBinding { DEV_NONE = 0, DEV_OWN_GRAPH = 1, DEV_CAST_GRAPH = 2 };

    CZCStudio_Dev();
    virtual ~CZCStudio_Dev();
    CZCStudio_Dev(const CZCStudio_Dev&) = delete;
    CZCStudio_Dev& operator=(const CZCStudio_Dev&) = delete;

    // The cast engine window whose running graph binding 2 asks; not owned. The engine sets it once
    // its window exists.
    void SetEngineWindow(CZevCastMain* pWnd);

    int GetDevKind() const;
    BOOL HasTVTuner();
    BOOL GetDeviceName(CString& sName);

    const CVideoSIArray& GetVideoSIArray() const { return m_arVideoSI; }
    const CTVInputArray& GetTVInputArray() const { return m_arTVInput; }
    const CTVInputTypeArray& GetTVInputTypeArray() const { return m_arInputType; }
    const CTVCountryArray& GetTVCountryArray() const { return m_arCountry; }
    const CTVModeArray& GetTVModeArray() const { return m_arMode; }
    // The names the settings dialog's TV page knows them by.
    const CTVInputTypeArray& GetTVExInputTypeArray() const { return m_arInputType; }
    const CTVCountryArray& GetTVExCountryArray() const { return m_arCountry; }
    const CTVModeArray& GetTVExModeArray() const { return m_arMode; }

    BOOL OpenDevice(LPCWSTR pszDisplayName);
    BOOL OpenCastDevice();
    void CloseDevice();

    BOOL GetProcAmp(int nProperty, long* pValue, BOOL* pManual);
    BOOL SetProcAmp(int nProperty, long nValue, BOOL bManual);
    BOOL GetCrossbarInput(long* pInput);
    BOOL SetCrossbarInput(long nInput);
    BOOL GetTunerChannelRange(long* pMin, long* pMax);
    BOOL GetTunerChannel(long* pChannel);
    BOOL SetTunerChannel(long nChannel);
    BOOL GetTunerInputType(int* pType);
    BOOL SetTunerInputType(int nType);
    BOOL GetTunerCountry(long* pCode);
    BOOL SetTunerCountry(long nCode);
    BOOL GetTVFormat(long* pFormat);
    BOOL GetTunerMode(int* pMode);
    BOOL SetTunerMode(int nMode);
    long GetTunerInputCount();
    BOOL GetTunerConnectInput(long* pInput);
    BOOL SetTunerConnectInput(long nInput);

    // Forwarded to the engine window: the level of the running broadcast's live audio.
    void SetLiveAudioVolume(int nLevel);

protected:
    // The interface the binding offers: the held one in binding 1, the running graph's (lent, never
    // released) in binding 2, null in binding 0.
    IAMTVTuner* Tuner();
    IAMAnalogVideoDecoder* Decoder();
    IAMVideoProcAmp* ProcAmp();
    IAMCrossbar* Crossbar();
    void* Bound(void* pHeld, REFIID iid);

    BOOL BuildOwnGraph(LPCWSTR pszDisplayName);
    // The lists of what the device offers; a false fill fails the open.
    BOOL FillLists(BOOL bTuner);
    void FillProcAmp();
    BOOL FillInputs();
    BOOL FindOwnVideoOutPin();
    BOOL FindCastVideoOutPin();
    void FillInputTypes();
    void FillCountries();
    void FillModes();

    CZevCastMain* m_pEngineWnd = nullptr;
    int m_nBinding = DEV_NONE;
    CString m_sDeviceName;

    IGraphBuilder* m_pGraph = nullptr;
    ICaptureGraphBuilder2* m_pCapBuilder = nullptr;
    IBaseFilter* m_pCapFilter = nullptr;

    IAMTVTuner* m_pTuner = nullptr;
    IAMAnalogVideoDecoder* m_pDecoder = nullptr;
    IAMStreamConfig* m_pStreamConfig = nullptr;
    IAMVideoProcAmp* m_pProcAmp = nullptr;
    IAMCrossbar* m_pCrossbar = nullptr;

    CVideoSIArray m_arVideoSI;
    CTVInputArray m_arTVInput;
    long m_nVideoOutPin = -1;
    CTVInputTypeArray m_arInputType;
    CTVCountryArray m_arCountry;
    CTVModeArray m_arMode;
    long m_nDefaultCountry = 0;
    long m_nAvailableStandards = -1;
};
