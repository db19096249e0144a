#include "ZCStudio_Dev.h"

#include "CZevCastMain.h"
#include "DShowHelpers.h"
#include "ZevCastSource.h"

namespace {

// The country rows the TV page offers, in the order it shows them; a row is offered when the
// decoder can show its standard. Codes are the tuner's country codes (international dialling codes).
struct SCountryRow {
    long nCode;
    const wchar_t* pszName;
    const wchar_t* pszStandard;
    long nBit;
};

const SCountryRow kCountries[] = {
    {54, L"Argentina", L"PAL_N", AnalogVideo_PAL_N},
    {61, L"Australia", L"PAL_B", AnalogVideo_PAL_B},
    {43, L"Austria", L"PAL_B", AnalogVideo_PAL_B},
    {973, L"Bahrain", L"PAL_B", AnalogVideo_PAL_B},
    {55, L"Brazil", L"PAL_M", AnalogVideo_PAL_M},
    {1, L"Canada", L"NTSC_M", AnalogVideo_NTSC_M},
    {86, L"China", L"PAL_D", AnalogVideo_PAL_D},
    {45, L"Denmark", L"PAL_B", AnalogVideo_PAL_B},
    {358, L"Finland", L"PAL_B", AnalogVideo_PAL_B},
    {33, L"France", L"SECAM_L", AnalogVideo_SECAM_L},
    {49, L"Germany", L"PAL_B", AnalogVideo_PAL_B},
    {852, L"Hong Kong", L"PAL_I", AnalogVideo_PAL_I},
    {354, L"Iceland", L"PAL_B", AnalogVideo_PAL_B},
    {91, L"India", L"PAL_B", AnalogVideo_PAL_B},
    {62, L"Indonesia", L"PAL_B", AnalogVideo_PAL_B},
    {353, L"Ireland", L"PAL_I", AnalogVideo_PAL_I},
    {39, L"Italy", L"PAL_B", AnalogVideo_PAL_B},
    {81, L"Japan", L"NTSC_M_J", AnalogVideo_NTSC_M_J},
    {82, L"South Korea", L"NTSC_M", AnalogVideo_NTSC_M},
    {60, L"Malaysia", L"PAL_B", AnalogVideo_PAL_B},
    {52, L"Mexico", L"NTSC_M", AnalogVideo_NTSC_M},
    {31, L"Netherlands", L"PAL_B", AnalogVideo_PAL_B},
    {64, L"New Zealand", L"PAL_B", AnalogVideo_PAL_B},
    {47, L"Norway", L"PAL_B", AnalogVideo_PAL_B},
    {63, L"Philippines", L"NTSC_M", AnalogVideo_NTSC_M},
    {351, L"Portugal", L"PAL_B", AnalogVideo_PAL_B},
    {7, L"Russia", L"SECAM_D", AnalogVideo_SECAM_D},
    {65, L"Singapore", L"PAL_B", AnalogVideo_PAL_B},
    {27, L"South Africa", L"PAL_I", AnalogVideo_PAL_I},
    {34, L"Spain", L"PAL_B", AnalogVideo_PAL_B},
    {46, L"Sweden", L"PAL_B", AnalogVideo_PAL_B},
    {41, L"Switzerland", L"PAL_B", AnalogVideo_PAL_B},
    {66, L"Thailand", L"PAL_B", AnalogVideo_PAL_B},
    {886, L"Taiwan", L"NTSC_M", AnalogVideo_NTSC_M},
    {44, L"United Kingdom", L"PAL_I", AnalogVideo_PAL_I},
    {1, L"USA", L"NTSC_M", AnalogVideo_NTSC_M},
    {84, L"Vietnam", L"NTSC_M", AnalogVideo_NTSC_M},
};

constexpr long kDefaultCountry = 82;
// Crossbar pin types from this value on are sound connectors.
constexpr long kFirstAudioConnector = PhysConn_Audio_Tuner;

// Connector names by PhysicalConnectorType, video from 1 and sound from 4096.
const wchar_t* const kVideoConnectorNames[] = {
    L"Tuner", L"Composite", L"SVideo", L"RGB", L"YRYBY", L"Serial Digital", L"Parallel Digital", L"SCSI",
    L"AUX", L"1394", L"USB", L"Video Decoder", L"Video Encoder", L"SCART", L"Black",
};
const wchar_t* const kAudioConnectorNames[] = {
    L"Tuner", L"Line", L"Mic", L"AES Digital", L"SPDIF Digital", L"SCSI", L"AUX", L"1394", L"USB", L"Audio Decoder",
};

const wchar_t* ConnectorName(long nType)
{
    const long nVideo = nType - PhysConn_Video_Tuner;
    if (nVideo >= 0 && nVideo < static_cast<long>(_countof(kVideoConnectorNames)))
        return kVideoConnectorNames[nVideo];
    const long nAudio = nType - PhysConn_Audio_Tuner;
    if (nAudio >= 0 && nAudio < static_cast<long>(_countof(kAudioConnectorNames)))
        return kAudioConnectorNames[nAudio];
    return L"Unknown";
}

long ProcAmpProperty(int nProperty)
{
    return nProperty >= 1 && nProperty <= VideoProcAmp_Gain ? nProperty : 0;
}

template <class T>
void ReleaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The capture graph builder's lookup; a success with nothing found counts as a failure.
template <class T>
bool FindOn(ICaptureGraphBuilder2* pBuilder, const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFIID iid,
            T** ppOut)
{
    *ppOut = nullptr;
    if (SUCCEEDED(pBuilder->FindInterface(pCategory, pType, pFilter, iid, reinterpret_cast<void**>(ppOut))) && *ppOut)
        return true;
    *ppOut = nullptr;
    return false;
}

// Capture-pin interfaces: an interleaved (DV) pin first, then a video pin.
template <class T>
void FindOnCapturePin(ICaptureGraphBuilder2* pBuilder, IBaseFilter* pFilter, REFIID iid, T** ppOut)
{
    if (!FindOn(pBuilder, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, pFilter, iid, ppOut))
        FindOn(pBuilder, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pFilter, iid, ppOut);
}

bool PinCategoryIs(IPin* pPin, REFGUID category)
{
    IKsPropertySet* pProps = nullptr;
    if (FAILED(pPin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&pProps))))
        return false;
    GUID found = GUID_NULL;
    DWORD cbReturned = 0;
    const HRESULT hr =
        pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof(found), &cbReturned);
    pProps->Release();
    return SUCCEEDED(hr) && cbReturned >= sizeof(GUID) && IsEqualGUID(found, category);
}

// The position of the pin among the filter's pins (from 0), or -1.
long PinPosition(IBaseFilter* pFilter, IPin* pPin)
{
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)))
        return -1;
    long nPosition = -1;
    IPin* pCandidate = nullptr;
    for (long n = 0; nPosition < 0 && pEnum->Next(1, &pCandidate, nullptr) == S_OK; ++n) {
        if (pCandidate == pPin)
            nPosition = n;
        pCandidate->Release();
    }
    pEnum->Release();
    return nPosition;
}

} // namespace

CZCStudio_Dev::CZCStudio_Dev() {}

CZCStudio_Dev::~CZCStudio_Dev() { CloseDevice(); }

void CZCStudio_Dev::SetEngineWindow(CZevCastMain* pWnd) { m_pEngineWnd = pWnd; }

void* CZCStudio_Dev::Bound(void* pHeld, REFIID iid)
{
    if (m_nBinding == DEV_OWN_GRAPH)
        return pHeld;
    if (m_nBinding == DEV_CAST_GRAPH && m_pEngineWnd)
        return m_pEngineWnd->QueryFilterInterface(iid);
    return nullptr;
}

IAMTVTuner* CZCStudio_Dev::Tuner() { return static_cast<IAMTVTuner*>(Bound(m_pTuner, IID_IAMTVTuner)); }

IAMAnalogVideoDecoder* CZCStudio_Dev::Decoder()
{
    return static_cast<IAMAnalogVideoDecoder*>(Bound(m_pDecoder, IID_IAMAnalogVideoDecoder));
}

IAMVideoProcAmp* CZCStudio_Dev::ProcAmp() { return static_cast<IAMVideoProcAmp*>(Bound(m_pProcAmp, IID_IAMVideoProcAmp)); }

IAMCrossbar* CZCStudio_Dev::Crossbar() { return static_cast<IAMCrossbar*>(Bound(m_pCrossbar, IID_IAMCrossbar)); }

int CZCStudio_Dev::GetDevKind() const { return m_nBinding; }

BOOL CZCStudio_Dev::HasTVTuner() { return Tuner() != nullptr; }

BOOL CZCStudio_Dev::GetDeviceName(CString& sName)
{
    if (m_nBinding == DEV_OWN_GRAPH && m_pGraph) {
        sName = m_sDeviceName;
        return TRUE;
    }
    if (m_nBinding == DEV_CAST_GRAPH && m_pEngineWnd) {
        const auto* pDevice = dynamic_cast<const CZevCastDevice*>(m_pEngineWnd->GetSource());
        if (pDevice) {
            sName = pDevice->sDisplayName[0];
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CZCStudio_Dev::OpenDevice(LPCWSTR pszDisplayName)
{
    CloseDevice();
    if (!pszDisplayName || !*pszDisplayName || _wcsicmp(pszDisplayName, CZevCastDevice::kScreenCaptureName) == 0)
        return FALSE;
    if (!BuildOwnGraph(pszDisplayName))
        return FALSE;

    FindOn(m_pCapBuilder, &LOOK_UPSTREAM_ONLY, nullptr, m_pCapFilter, IID_IAMTVTuner, &m_pTuner);
    FindOn(m_pCapBuilder, &LOOK_UPSTREAM_ONLY, nullptr, m_pCapFilter, IID_IAMCrossbar, &m_pCrossbar);
    if (m_pTuner)
        FindOnCapturePin(m_pCapBuilder, m_pCapFilter, IID_IAMAnalogVideoDecoder, &m_pDecoder);
    FindOnCapturePin(m_pCapBuilder, m_pCapFilter, IID_IAMStreamConfig, &m_pStreamConfig);
    FindOnCapturePin(m_pCapBuilder, m_pCapFilter, IID_IAMVideoProcAmp, &m_pProcAmp);

    m_sDeviceName = pszDisplayName;
    m_nBinding = DEV_OWN_GRAPH;
    if (!FillLists(m_pTuner != nullptr)) {
        CloseDevice();
        return FALSE;
    }
    return TRUE;
}

BOOL CZCStudio_Dev::BuildOwnGraph(LPCWSTR pszDisplayName)
{
    CString sFriendly;
    bool bBuilt =
        SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_pGraph))) &&
        SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&m_pCapBuilder))) &&
        CreateFilterFromDisplayName(pszDisplayName, &m_pCapFilter, sFriendly);
    // The driver may bring its tuner and crossbar in as the filter joins; the builder needs the
    // graph to look upstream.
    bBuilt = bBuilt && SUCCEEDED(m_pGraph->AddFilter(m_pCapFilter, sFriendly.IsEmpty() ? pszDisplayName : static_cast<LPCWSTR>(sFriendly))) &&
             SUCCEEDED(m_pCapBuilder->SetFiltergraph(m_pGraph));
    if (!bBuilt) {
        ReleaseInterface(m_pCapFilter);
        ReleaseInterface(m_pCapBuilder);
        ReleaseInterface(m_pGraph);
    }
    return bBuilt;
}

BOOL CZCStudio_Dev::OpenCastDevice()
{
    CloseDevice();
    m_nBinding = DEV_CAST_GRAPH;
    CString sName;
    if (!GetDeviceName(sName)) {
        CloseDevice();
        return FALSE;
    }
    m_sDeviceName = sName;
    if (!FillLists(Tuner() != nullptr)) {
        CloseDevice();
        return FALSE;
    }
    return TRUE;
}

void CZCStudio_Dev::CloseDevice()
{
    m_sDeviceName.Empty();
    ReleaseInterface(m_pTuner);
    ReleaseInterface(m_pDecoder);
    ReleaseInterface(m_pStreamConfig);
    ReleaseInterface(m_pProcAmp);
    ReleaseInterface(m_pCrossbar);
    ReleaseInterface(m_pCapFilter);
    ReleaseInterface(m_pCapBuilder);
    ReleaseInterface(m_pGraph);
    m_arVideoSI.RemoveAll();
    m_arTVInput.RemoveAll();
    m_arInputType.RemoveAll();
    m_arCountry.RemoveAll();
    m_arMode.RemoveAll();
    m_nVideoOutPin = -1;
    m_nAvailableStandards = -1;
    m_nBinding = DEV_NONE;
}

BOOL CZCStudio_Dev::FillLists(BOOL bTuner)
{
    if (bTuner && !FillInputs())
        return FALSE;
    FillProcAmp();
    if (bTuner) {
        FillInputTypes();
        FillCountries();
        FillModes();
    }
    return TRUE;
}

void CZCStudio_Dev::FillProcAmp()
{
    m_arVideoSI.RemoveAll();
    // Picture controls are optional: a device without them (many TV cards) shows every row as
    // unsupported, and can still be opened and tuned.
    IAMVideoProcAmp* pProcAmp = ProcAmp();
    for (long nProperty = 0; nProperty <= VideoProcAmp_Gain; ++nProperty) {
        long nMin = 0, nMax = 0, nStep = 0, nDefault = 0, nFlags = 0;
        _SVideoSI si;
        si.nSupported =
            pProcAmp && SUCCEEDED(pProcAmp->GetRange(nProperty, &nMin, &nMax, &nStep, &nDefault, &nFlags)) ? 1 : 0;
        si.nMin = nMin;
        si.nMax = nMax;
        si.nStep = nStep;
        si.nDefault = nDefault;
        si.nCapsFlags = nFlags;
        m_arVideoSI.Add(si);
    }
}

BOOL CZCStudio_Dev::FillInputs()
{
    m_arTVInput.RemoveAll();
    m_nVideoOutPin = -1;
    if (!(m_nBinding == DEV_OWN_GRAPH ? FindOwnVideoOutPin() : FindCastVideoOutPin()))
        return FALSE;
    IAMCrossbar* pCrossbar = Crossbar();
    long nOutputs = 0, nInputs = 0;
    if (!pCrossbar || FAILED(pCrossbar->get_PinCounts(&nOutputs, &nInputs)))
        return FALSE;
    for (long nInput = 0; nInput < nInputs; ++nInput) {
        long nRelated = 0, nType = 0;
        if (FAILED(pCrossbar->get_CrossbarPinInfo(TRUE, nInput, &nRelated, &nType)) || nType >= kFirstAudioConnector)
            continue;
        if (pCrossbar->CanRoute(m_nVideoOutPin, nInput) != S_OK)
            continue;
        _STVInput input;
        input.nPinIndex = nInput;
        input.sName = ConnectorName(nType);
        m_arTVInput.Add(input);
    }
    return TRUE;
}

// The crossbar output that feeds the card: the peer of the card's connected analogue video input,
// counted among the crossbar's pins after its inputs.
BOOL CZCStudio_Dev::FindOwnVideoOutPin()
{
    if (!m_pCrossbar || !m_pCapFilter)
        return FALSE;
    IPin* pUpstream = nullptr;
    IEnumPins* pEnum = nullptr;
    if (FAILED(m_pCapFilter->EnumPins(&pEnum)))
        return FALSE;
    IPin* pPin = nullptr;
    while (!pUpstream && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        IPin* pPeer = nullptr;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pPin->ConnectedTo(&pPeer)) &&
            pPeer) {
            if (PinCategoryIs(pPin, PIN_CATEGORY_ANALOGVIDEOIN))
                pUpstream = pPeer;
            else
                pPeer->Release();
        }
        pPin->Release();
    }
    pEnum->Release();
    if (!pUpstream)
        return FALSE;

    BOOL bFound = FALSE;
    IBaseFilter* pCrossbarFilter = nullptr;
    long nOutputs = 0, nInputs = 0;
    if (SUCCEEDED(m_pCrossbar->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pCrossbarFilter)))) {
        const long nPosition = PinPosition(pCrossbarFilter, pUpstream);
        if (nPosition >= 0 && SUCCEEDED(m_pCrossbar->get_PinCounts(&nOutputs, &nInputs))) {
            m_nVideoOutPin = nPosition - nInputs;
            bFound = TRUE;
        }
        pCrossbarFilter->Release();
    }
    pUpstream->Release();
    return bFound;
}

// The running graph's crossbar: its first video output that is connected.
BOOL CZCStudio_Dev::FindCastVideoOutPin()
{
    IAMCrossbar* pCrossbar = Crossbar();
    long nOutputs = 0, nInputs = 0;
    if (!pCrossbar || FAILED(pCrossbar->get_PinCounts(&nOutputs, &nInputs)))
        return FALSE;
    IBaseFilter* pCrossbarFilter = nullptr;
    if (FAILED(pCrossbar->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pCrossbarFilter))))
        return FALSE;
    for (long nOutput = 0; nOutput < nOutputs && m_nVideoOutPin < 0; ++nOutput) {
        long nRelated = 0, nType = 0;
        if (FAILED(pCrossbar->get_CrossbarPinInfo(FALSE, nOutput, &nRelated, &nType)) || nType >= kFirstAudioConnector)
            continue;
        IPin* pPin = nullptr;
        if (SUCCEEDED(GetPin(pCrossbarFilter, PINDIR_OUTPUT, nOutput, &pPin)) && pPin) {
            IPin* pPeer = nullptr;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
                m_nVideoOutPin = nOutput;
                pPeer->Release();
            }
            pPin->Release();
        }
    }
    pCrossbarFilter->Release();
    return m_nVideoOutPin >= 0;
}

void CZCStudio_Dev::FillInputTypes()
{
    m_arInputType.RemoveAll();
    const wchar_t* const kNames[] = {L"CABLE", L"ANTENNA"};
    for (int nValue = 0; nValue < 2; ++nValue) {
        _STVExInputType type;
        type.nValue = nValue;
        type.sName = kNames[nValue];
        m_arInputType.Add(type);
    }
}

void CZCStudio_Dev::FillCountries()
{
    m_arCountry.RemoveAll();
    m_nAvailableStandards = -1;
    long nStandards = 0;
    IAMAnalogVideoDecoder* pDecoder = Decoder();
    if (pDecoder && SUCCEEDED(pDecoder->get_AvailableTVFormats(&nStandards)))
        m_nAvailableStandards = nStandards;
    for (const SCountryRow& row : kCountries) {
        if (!(row.nBit & m_nAvailableStandards))
            continue;
        _STVExCountry country;
        country.nCode = row.nCode;
        country.sName = row.pszName;
        country.sStandard = row.pszStandard;
        country.nStandardBit = row.nBit;
        m_arCountry.Add(country);
    }
    m_nDefaultCountry = kDefaultCountry;
}

void CZCStudio_Dev::FillModes()
{
    m_arMode.RemoveAll();
    long nModes = 0;
    IAMTVTuner* pTuner = Tuner();
    if (!pTuner || FAILED(pTuner->GetAvailableModes(&nModes)))
        nModes = 0;
    auto add = [this](int nMode, const wchar_t* pszName) {
        _STVExMode mode;
        mode.nMode = nMode;
        mode.sName = pszName;
        m_arMode.Add(mode);
    };
    if (nModes == 0)
        add(0, L"Default");
    if (nModes & AMTUNER_MODE_TV)
        add(1, L"TV");
    if (nModes & AMTUNER_MODE_DSS)
        add(2, L"DSS");
}

BOOL CZCStudio_Dev::GetProcAmp(int nProperty, long* pValue, BOOL* pManual)
{
    IAMVideoProcAmp* pProcAmp = ProcAmp();
    if (!pProcAmp || !pValue || !pManual)
        return FALSE;
    long nValue = 0, nFlags = 0;
    if (FAILED(pProcAmp->Get(ProcAmpProperty(nProperty), &nValue, &nFlags)))
        return FALSE;
    *pValue = nValue;
    *pManual = nFlags == VideoProcAmp_Flags_Manual;
    return TRUE;
}

BOOL CZCStudio_Dev::SetProcAmp(int nProperty, long nValue, BOOL bManual)
{
    IAMVideoProcAmp* pProcAmp = ProcAmp();
    return pProcAmp && SUCCEEDED(pProcAmp->Set(ProcAmpProperty(nProperty), nValue,
                                               bManual ? VideoProcAmp_Flags_Manual : VideoProcAmp_Flags_Auto));
}

BOOL CZCStudio_Dev::GetCrossbarInput(long* pInput)
{
    IAMCrossbar* pCrossbar = Crossbar();
    return pCrossbar && pInput && SUCCEEDED(pCrossbar->get_IsRoutedTo(m_nVideoOutPin, pInput));
}

BOOL CZCStudio_Dev::SetCrossbarInput(long nInput)
{
    IAMCrossbar* pCrossbar = Crossbar();
    if (!pCrossbar || pCrossbar->CanRoute(m_nVideoOutPin, nInput) != S_OK)
        return FALSE;
    return SUCCEEDED(pCrossbar->Route(m_nVideoOutPin, nInput));
}

BOOL CZCStudio_Dev::GetTunerChannelRange(long* pMin, long* pMax)
{
    IAMTVTuner* pTuner = Tuner();
    long nMin = 0, nMax = 0;
    if (!pTuner || FAILED(pTuner->ChannelMinMax(&nMin, &nMax)))
        return FALSE;
    if (pMin)
        *pMin = nMin;
    if (pMax)
        *pMax = nMax;
    return TRUE;
}

BOOL CZCStudio_Dev::GetTunerChannel(long* pChannel)
{
    IAMTVTuner* pTuner = Tuner();
    long nVideoSub = 0, nAudioSub = 0;
    return pTuner && pChannel && SUCCEEDED(pTuner->get_Channel(pChannel, &nVideoSub, &nAudioSub));
}

BOOL CZCStudio_Dev::SetTunerChannel(long nChannel)
{
    IAMTVTuner* pTuner = Tuner();
    return pTuner && SUCCEEDED(pTuner->put_Channel(nChannel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT));
}

BOOL CZCStudio_Dev::GetTunerInputType(int* pType)
{
    IAMTVTuner* pTuner = Tuner();
    TunerInputType type = TunerInputCable;
    if (!pTuner || !pType || FAILED(pTuner->get_InputType(0, &type)))
        return FALSE;
    *pType = type == TunerInputAntenna ? 1 : 0;
    return TRUE;
}

BOOL CZCStudio_Dev::SetTunerInputType(int nType)
{
    IAMTVTuner* pTuner = Tuner();
    return pTuner && SUCCEEDED(pTuner->put_InputType(0, nType == 1 ? TunerInputAntenna : TunerInputCable));
}

BOOL CZCStudio_Dev::GetTunerCountry(long* pCode)
{
    IAMTVTuner* pTuner = Tuner();
    if (!pTuner || !pCode)
        return FALSE;
    if (FAILED(pTuner->get_CountryCode(pCode))) {
        *pCode = m_nDefaultCountry;
        return FALSE;
    }
    return TRUE;
}

// The country's standard goes to the decoder first; a country the tuner refuses leaves the decoder
// showing what it showed before.
BOOL CZCStudio_Dev::SetTunerCountry(long nCode)
{
    if (nCode < 0)
        return FALSE;
    IAMTVTuner* pTuner = Tuner();
    if (!pTuner)
        return FALSE;
    IAMAnalogVideoDecoder* pDecoder = Decoder();
    bool bRemembered = false;
    long nPrevious = 0;
    if (pDecoder) {
        for (const SCountryRow& row : kCountries) {
            if (row.nCode != nCode)
                continue;
            bRemembered = SUCCEEDED(pDecoder->get_TVFormat(&nPrevious));
            if (FAILED(pDecoder->put_TVFormat(row.nBit)))
                bRemembered = false;
            break;
        }
    }
    if (SUCCEEDED(pTuner->put_CountryCode(nCode)))
        return TRUE;
    if (bRemembered)
        pDecoder->put_TVFormat(nPrevious);
    return FALSE;
}

BOOL CZCStudio_Dev::GetTVFormat(long* pFormat)
{
    IAMAnalogVideoDecoder* pDecoder = Decoder();
    return pDecoder && pFormat && SUCCEEDED(pDecoder->get_TVFormat(pFormat));
}

BOOL CZCStudio_Dev::GetTunerMode(int* pMode)
{
    IAMTVTuner* pTuner = Tuner();
    AMTunerModeType mode = AMTUNER_MODE_DEFAULT;
    if (!pTuner || !pMode || FAILED(pTuner->get_Mode(&mode)))
        return FALSE;
    *pMode = mode == AMTUNER_MODE_TV ? 1 : mode == AMTUNER_MODE_DSS ? 2 : 0;
    return TRUE;
}

BOOL CZCStudio_Dev::SetTunerMode(int nMode)
{
    IAMTVTuner* pTuner = Tuner();
    const AMTunerModeType mode = nMode == 1 ? AMTUNER_MODE_TV : nMode == 2 ? AMTUNER_MODE_DSS : AMTUNER_MODE_DEFAULT;
    return pTuner && SUCCEEDED(pTuner->put_Mode(mode));
}

long CZCStudio_Dev::GetTunerInputCount()
{
    if (m_nBinding == DEV_NONE)
        return 0;
    IAMTVTuner* pTuner = Tuner();
    long nCount = 0;
    if (!pTuner || FAILED(pTuner->get_NumInputConnections(&nCount)))
        return -1;
    return nCount;
}

BOOL CZCStudio_Dev::GetTunerConnectInput(long* pInput)
{
    IAMTVTuner* pTuner = Tuner();
    return pTuner && pInput && SUCCEEDED(pTuner->get_ConnectInput(pInput));
}

BOOL CZCStudio_Dev::SetTunerConnectInput(long nInput)
{
    IAMTVTuner* pTuner = Tuner();
    return pTuner && SUCCEEDED(pTuner->put_ConnectInput(nInput));
}

void CZCStudio_Dev::SetLiveAudioVolume(int nLevel)
{
    if (m_pEngineWnd)
        m_pEngineWnd->SetLiveAudioVolume(nLevel);
}
