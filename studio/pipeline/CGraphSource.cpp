// The source part of the graph: putting a file, stream or capture devices into the graph.
#include "CGraphMain.h"

#include "CFileStreamReader.h"
#include "CGraphBuilder.h"
#include "CSrcFileStream.h"
#include "DShowHelpers.h"
#include "MediaKind.h"
#include "ZCaptureFilters.h"
#include "ZSourceFilters.h"

#include <cwchar>
#include <iterator>

namespace {

// The source fields hold 260 units with the terminator: a longer path would be cut, and a cut path
// names another file.
bool PathFits(const CString& path)
{
    // GetLength counts no terminator, so a 259-unit path fits and a 260-unit one, which would need
    // 261 units, is refused.
    return path.GetLength() < MAX_PATH;
}

// Returns a reference the caller releases, or null for a null filter or one without the interface.
IFileSourceFilter* FileSourceOf(IBaseFilter* filter)
{
    IFileSourceFilter* source = nullptr;
    if (filter && FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source))))
        source = nullptr;
    return source;
}

// The media type is passed as null, so the filter decides it from the file. E_NOINTERFACE comes
// back when the filter cannot load files.
HRESULT LoadFile(IBaseFilter* filter, LPCWSTR path)
{
    IFileSourceFilter* source = FileSourceOf(filter);
    if (!source)
        return E_NOINTERFACE;
    const HRESULT hr = source->Load(path, nullptr);
    source->Release();
    return hr;
}

// The player's own source of a file kind, and the name it takes in the graph.
struct SOwnSource {
    int kind;
    const CLSID* clsid;
    LPCWSTR name;
};

// Both incomplete and HTTP AVI use one class, so they share m_pAviSource. A kind missing here goes
// on to the MP4 and file-stream routes.
const SOwnSource kOwnSources[] = {
    {MEDIAKIND_AVI_INCOMPLETE, &CLSID_ZAviSource, L"Tavrex Avi Source"},
    {MEDIAKIND_AVI_HTTP, &CLSID_ZAviSource, L"Tavrex Avi Source"},
    {MEDIAKIND_OGG, &CLSID_ZOggSource, L"Tavrex Ogg Source"},
    {MEDIAKIND_MPEG_TS, &CLSID_ZMpegSource, L"Tavrex Mpeg Source"},
    {MEDIAKIND_MATROSKA, &CLSID_ZMatroskaSource, L"Tavrex Matroska Source"},
};

// The byte-stream subtype the own file reader announces for a kind; null for kinds it does not take,
// GUID_NULL for the program stream, whose subtype comes from the file's check bytes.
const GUID* FileStreamSubtype(int kind)
{
    static const struct {
        int kind;
        const GUID* subtype;
    } kTable[] = {
        {MEDIAKIND_AVI, &MEDIASUBTYPE_Avi},
        {MEDIAKIND_MPEG_PS, &GUID_NULL},
        {MEDIAKIND_MPEG_TS, &MEDIASUBTYPE_ZMpeg2Transport},
        {MEDIAKIND_OGG, &MEDIASUBTYPE_ZOggStream},
        {MEDIAKIND_REALMEDIA, &MEDIASUBTYPE_ZRealMediaStream},
        {MEDIAKIND_MATROSKA, &MEDIASUBTYPE_ZMatroskaStream},
        {MEDIAKIND_VGM2, &MEDIASUBTYPE_ZKind2049Stream},
    };
    // A kind not in the table gives null, and OpenFileSource then returns E_FAIL.
    for (const auto& row : kTable)
        if (row.kind == kind)
            return row.subtype;
    return nullptr;
}

// The older network source that reads ASF files too, {6B6D0800-9ADA-11D0-A520-00A0D10129C0}: the
// toolchain's headers lack it (the Windows Media reader is CLSID_WMAsfReader).
const CLSID kClsidWindowsMediaSource = {0x6b6d0800, 0x9ada, 0x11d0, {0xa5, 0x20, 0x00, 0xa0, 0xd1, 0x01, 0x29, 0xc0}};

bool IsAsfKind(int kind)
{
    return kind == MEDIAKIND_ASF || kind == MEDIAKIND_ASF_INCOMPLETE || kind == MEDIAKIND_ASF_NETWORK;
}

// Inputs whose name begins with one of these carry what the card plays (its mixed output), which is
// what a cast of the desktop's sound wants recorded. Tried in this order on each pin.
const wchar_t* const kLoopbackKeywords[] = {
    L"what", L"스테레오", L"stereo", L"mixed", L"post-mix", L"loop", L"sum", L"웨이크 출력 믹스", L"wake", L"wave",
};

// Prefix match without case: "Stereo Mix" matches through "stereo", and "Wave Out Mix" through
// "wave".
bool IsLoopbackInput(const wchar_t* name)
{
    for (const wchar_t* keyword : kLoopbackKeywords)
        if (_wcsnicmp(name, keyword, wcslen(keyword)) == 0)
            return true;
    return false;
}

// Takes a filter or a pin; an object without the mixer interface is skipped, and the put results
// are not checked.
void EnableMixerInput(IUnknown* object)
{
    IAMAudioInputMixer* mixer = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IAMAudioInputMixer, reinterpret_cast<void**>(&mixer))))
        return;
    mixer->put_Enable(TRUE);
    mixer->put_MixLevel(1.0);
    mixer->Release();
}

// Every input enabled at full level, then the loop-back input once more, so that on a card whose
// inputs select one another it is the one recorded.
void SelectSoundInput(IBaseFilter* capture)
{
    // Filter level first, then each input pin by index until GetInputPin gives null.
    EnableMixerInput(capture);
    for (int i = 0;; ++i) {
        IPin* pin = GetInputPin(capture, i);
        if (!pin)
            break;
        EnableMixerInput(pin);
        pin->Release();
    }
    for (int i = 0;; ++i) {
        IPin* pin = GetInputPin(capture, i);
        if (!pin)
            break;
        PIN_INFO info = {};
        bool match = false;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            // The name is cut to the array's last unit in case it fills the array without a
            // terminator.
            info.achName[std::size(info.achName) - 1] = 0;
            match = IsLoopbackInput(info.achName);
            if (info.pFilter)
                info.pFilter->Release();
        }
        // The first pin that matches is enabled again and ends the search. With no match, every
        // input stays enabled from the first pass.
        if (match)
            EnableMixerInput(pin);
        pin->Release();
        if (match)
            break;
    }
}

// The tuner's sound to the first output that can take it.
void RouteTunerAudio(IAMCrossbar* crossbar)
{
    long outputs = 0, inputs = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs)))
        return;
    // Only the first input of the tuner-audio type is handled: it goes to the lowest output that
    // answers S_OK, and the method returns whether or not a route was made.
    for (long in = 0; in < inputs; ++in) {
        long related = 0, type = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, in, &related, &type)) || type != PhysConn_Audio_Tuner)
            continue;
        for (long out = 0; out < outputs; ++out) {
            if (crossbar->CanRoute(out, in) == S_OK) {
                crossbar->Route(out, in);
                break;
            }
        }
        return;
    }
}

} // namespace

// Tries, in order, the ASF readers, the network source, the table of own sources, the MP4 source
// and the own file-stream reader. A null file gives E_INVALIDARG; a missing builder or graph, or a
// path that does not fit, gives E_FAIL.
HRESULT CGraphMain::OpenFileSource(CGraphBuilder* builder, CZevCastFile* source)
{
    if (!source)
        return E_INVALIDARG;
    if (!builder || !m_pGraph || !PathFits(source->sPath))
        return E_FAIL;
    HRESULT hr = E_FAIL;
    const CString path = source->sPath;
    // The kind is recorded before any attempt, so it stays set even when the open fails.
    m_nMediaKind = GetMediaKind(path);
    const int kind = m_nMediaKind;
    IBaseFilter* own = nullptr; // lent from its member

    if (IsAsfKind(kind)) {
        SafeRelease(m_pAsfSource);
        struct SAsfReader {
            LPCWSTR module;
            const CLSID* clsid;
            LPCWSTR name;
        };
        static const SAsfReader kReaders[] = {
            {L"ZSF.ax", &CLSID_ZAsfSource, L"Tavrex ASF Source"},
            {nullptr, &CLSID_WMAsfReader, L"WM ASF Reader"},
            {nullptr, &kClsidWindowsMediaSource, L"Windows Media Source"},
        };
        auto create = [this](const SAsfReader& r) {
            void** out = reinterpret_cast<void**>(&m_pAsfSource);
            const HRESULT made = r.module ? m_pCreator->CreateFromProgramModule(r.module, *r.clsid, IID_IBaseFilter, out)
                                          : m_pCreator->CreateRegistered(*r.clsid, IID_IBaseFilter, out);
            if (FAILED(made) || !m_pAsfSource)
                m_pAsfSource = nullptr;
            return m_pAsfSource != nullptr;
        };
        // current stops at the first reader that could be made; E_FAIL when none could.
        size_t current = 0;
        while (current < std::size(kReaders) && !create(kReaders[current]))
            ++current;
        if (!m_pAsfSource)
            return E_FAIL;
        // A failed load returns at once. A refused AddFilter is retried only for the WM ASF
        // Reader, once, with the reader after it. Example: the module reader cannot be made, the
        // WM reader loads but is refused, so index 2 is made and loaded, added and rendered; if
        // index 2 is refused too, that result is returned.
        for (;;) {
            hr = LoadFile(m_pAsfSource, path);
            if (FAILED(hr))
                return hr;
            hr = m_pGraph->AddFilter(m_pAsfSource, kReaders[current].name);
            if (SUCCEEDED(hr))
                return builder->RenderFilter(m_pAsfSource);
            // The system's reader may refuse a graph it was not made for; its network sibling reads
            // the same files.
            SafeRelease(m_pAsfSource);
            if (current != 1)
                return hr;
            current = 2;
            if (!create(kReaders[current]))
                return E_FAIL;
        }
    }

    if (kind == MEDIAKIND_OGG_HTTP || kind == MEDIAKIND_ZEV_NETWORK) {
        SafeRelease(m_pNetworkSource);
        // When the module cannot make the source, the routes below run; these kinds are in neither
        // table, so E_FAIL results.
        if (SUCCEEDED(m_pCreator->CreateFromProgramModule(L"ZNF.ax", CLSID_ZNetworkSource, IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&m_pNetworkSource)))) {
            hr = LoadFile(m_pNetworkSource, path);
            if (FAILED(hr))
                return hr;
            hr = m_pGraph->AddFilter(m_pNetworkSource, L"Tavrex Network Source");
            if (FAILED(hr))
                return hr;
            return builder->RenderFilter(m_pNetworkSource);
        }
    }

    for (const SOwnSource& row : kOwnSources) {
        if (row.kind != kind)
            continue;
        // The reference binds to the member itself, so the member keeps the filter and the next
        // open releases it first. Any class other than AVI, Ogg or MPEG maps to the Matroska
        // member.
        IBaseFilter*& member = IsEqualGUID(*row.clsid, CLSID_ZAviSource)   ? m_pAviSource
                               : IsEqualGUID(*row.clsid, CLSID_ZOggSource) ? m_pOggSource
                               : IsEqualGUID(*row.clsid, CLSID_ZMpegSource) ? m_pMpegSource
                                                                            : m_pMatroskaSource;
        SafeRelease(member);
        // When creation fails, the MP4 and file-stream routes get the kind. Ogg, MPEG-TS and
        // Matroska then have a file-stream subtype; both AVI kinds listed here do not, and end
        // with E_FAIL.
        if (FAILED(m_pCreator->CreateFromProgramModule(L"ZSF.ax", *row.clsid, IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&member))))
            break;
        // Borrowed: the reference belongs to the member.
        own = member;
        if (&member == &m_pAviSource) {
            IZAviSourceOption* option = nullptr;
            if (SUCCEEDED(own->QueryInterface(IID_IZAviSourceOption, reinterpret_cast<void**>(&option)))) {
                // Set before the file loads.
                option->SetOption(1);
                option->Release();
            }
        }
        hr = LoadFile(own, path);
        if (FAILED(hr))
            return hr;
        hr = m_pGraph->AddFilter(own, row.name);
        if (FAILED(hr))
            return hr;
        // One source per file: the file stream route below would put a second one into the graph.
        return builder->RenderFilter(own);
    }

    if (kind == MEDIAKIND_MP4) {
        // A previous MP4 source is closed before a new one is made.
        if (m_pMp4Source)
            ReleaseMp4Source();
        if (SUCCEEDED(m_pCreator->CreateFromProgramModule(L"ZSF.ax", CLSID_ZMp4Source, IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&m_pMp4Source)))) {
            // A file that the MP4 source cannot load is closed and handed whole to the builder's
            // RenderFile. If the source cannot be made at all, the file-stream route gets MP4,
            // which it does not list, and E_FAIL results.
            if (FAILED(LoadFile(m_pMp4Source, path))) {
                ReleaseMp4Source();
                return builder->RenderFile(path);
            }
            hr = m_pGraph->AddFilter(m_pMp4Source, L"Tavrex MP4 Source");
            if (FAILED(hr))
                return hr;
            return builder->RenderFilter(m_pMp4Source);
        }
    }

    const GUID* subtype = FileStreamSubtype(kind);
    if (!subtype)
        return hr;
    // Any earlier reader and stream go first; the reader is then dropped before the stream it
    // reads.
    ReleaseFileStream();
    m_pFileStream = new CSrcFileStream;
    if (FAILED(m_pFileStream->Open(path))) {
        ReleaseFileStream();
        return E_FAIL;
    }
    CMediaType type;
    type.SetType(&MEDIATYPE_Stream);
    // The stream is opened before the type is set because for the program stream the subtype comes
    // from the opened stream.
    type.SetSubtype(kind == MEDIAKIND_MPEG_PS ? &m_pFileStream->Subtype() : subtype);
    HRESULT constructed = S_OK;
    auto* reader = new CFileStreamReader(m_pFileStream, &constructed, &type);
    // The member holds the reference taken here, and ReleaseFileStream gives it back.
    reader->AddRef();
    m_pFileStreamReader = reader;
    // A failed constructor, file or AddFilter drops both the reader and the stream.
    if (FAILED(constructed) || !reader->SetCurFile(path) ||
        FAILED(m_pGraph->AddFilter(m_pFileStreamReader, L"Tavrex File Stream"))) {
        ReleaseFileStream();
        return E_FAIL;
    }
    return builder->RenderFilter(m_pFileStreamReader);
}

void CGraphMain::ReleaseFileStream()
{
    // The reader reads through the stream: it leaves the graph before the stream goes.
    if (m_pFileStreamReader && m_pGraph)
        m_pGraph->RemoveFilter(m_pFileStreamReader);
    SafeRelease(m_pFileStreamReader);
    delete m_pFileStream;
    m_pFileStream = nullptr;
}

void CGraphMain::ReleaseMp4Source()
{
    // The MP4 source keeps its file open until told, even after its last reference elsewhere.
    if (!m_pMp4Source)
        return;
    IZMp4SourceControl* control = nullptr;
    if (SUCCEEDED(m_pMp4Source->QueryInterface(IID_IZMp4SourceControl, reinterpret_cast<void**>(&control)))) {
        control->Close(1);
        control->Release();
    }
    SafeRelease(m_pMp4Source);
}

void CGraphMain::ReleaseCaptureObjects()
{
    // The engine reads a cast's totals after its stop, which comes with the reset that lets the
    // source go: they are kept here, as the source no longer answers.
    if (m_pVideoCapture)
        m_bFramesHeld = SUCCEEDED(ReadVideoFrameCounts(&m_nFramesSentHeld, &m_nFramesDroppedHeld));
    // Every capture interface is released and left null; the held totals outlive them. With no
    // video capture, m_bFramesHeld keeps its earlier value.
    SafeRelease(m_pCaptureBuilder);
    SafeRelease(m_pVideoCapture);
    SafeRelease(m_pAudioCapture);
    SafeRelease(m_pVideoStreamConfig);
    SafeRelease(m_pAudioStreamConfig);
    SafeRelease(m_pCrossbar);
    SafeRelease(m_pTuner);
    SafeRelease(m_pVideoDecoder);
    SafeRelease(m_pVideoProcAmp);
    SafeRelease(m_pTVAudio);
}

// sDisplayName[0] names the video device and [1] the audio device. Either may be empty, but not
// both. The screen-capture name makes the studio's capture filter instead of a device.
HRESULT CGraphMain::OpenDeviceSource(CGraphBuilder* builder, CZevCastDevice* source)
{
    if (!source || !builder || !m_pGraph)
        return E_FAIL;
    const CString& videoName = source->sDisplayName[0];
    const CString& audioName = source->sDisplayName[1];
    IBaseFilter* video = nullptr;
    IBaseFilter* audio = nullptr;
    CString videoFriendly, audioFriendly;
    bool screen = false;

    if (!videoName.IsEmpty()) {
        if (videoName == CZevCastDevice::kScreenCaptureName) {
            if (FAILED(m_pCreator->Create(L"ZCF.ax", CLSID_ZcfVideoCapture, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&video))))
                return E_FAIL;
            screen = true;
            IZcfVideo* zcf = nullptr;
            if (SUCCEEDED(video->QueryInterface(IID_IZcfVideo, reinterpret_cast<void**>(&zcf)))) {
                // Without a setting, size and rate are 0. The source rectangle starts at the
                // origin and spans the set size, so 640 by 480 captures 0,0 to 640,480.
                const LONG width = m_pSetting ? m_pSetting->nWidth : 0;
                const LONG height = m_pSetting ? m_pSetting->nHeight : 0;
                zcf->Initialize(width, height, m_pSetting ? m_pSetting->nFrameRate : 0,
                                m_pSetting ? m_pSetting->nFrameScale : 0, 10);
                zcf->SelectMainItem(0);
                zcf->SetSourceRect(0, 0, 0, width, height);
                zcf->Release();
            }
        } else if (!CreateFilterFromDisplayName(videoName, &video, videoFriendly)) {
            return E_FAIL;
        }
    }
    // A failed audio device also drops the video filter just made.
    if (!audioName.IsEmpty() && !CreateFilterFromDisplayName(audioName, &audio, audioFriendly)) {
        SafeRelease(video);
        return E_FAIL;
    }
    if (!video && !audio)
        return E_FAIL;

    // Earlier capture objects go only once the new filters exist.
    ReleaseCaptureObjects();
    HRESULT hr = m_pCreator->CreateRegistered(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2,
                                              reinterpret_cast<void**>(&m_pCaptureBuilder));
    // Both new filters are dropped. A success that gave no builder is reported as E_FAIL.
    if (FAILED(hr) || !m_pCaptureBuilder) {
        m_pCaptureBuilder = nullptr;
        SafeRelease(video);
        SafeRelease(audio);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // FindInterface and FindPin below search this graph.
    m_pCaptureBuilder->SetFiltergraph(m_pGraph);
    ICaptureGraphBuilder2* const capture = m_pCaptureBuilder;
    // True only when the call succeeds and gives a non-null pointer.
    auto find = [capture](const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid, auto** out) {
        return SUCCEEDED(capture->FindInterface(category, type, filter, iid, reinterpret_cast<void**>(out))) &&
               *out;
    };
    // The interleaved (DV) stream first, as a camcorder gives it; plain video else.
    auto findCapture = [&](IBaseFilter* filter, REFIID iid, auto** out) {
        if (find(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, filter, iid, out))
            return;
        *out = nullptr;
        if (!find(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, iid, out))
            *out = nullptr;
    };

    if (video) {
        // Null lets the graph name the filter; the screen capture filter never has a friendly
        // name.
        hr = m_pGraph->AddFilter(video, videoFriendly.IsEmpty() ? nullptr : static_cast<LPCWSTR>(videoFriendly));
        if (FAILED(hr)) {
            SafeRelease(video);
            SafeRelease(audio);
            return hr;
        }
        m_pVideoCapture = video;
        // The member owns the filter now. Nulling the local keeps the error paths below from
        // releasing it a second time.
        video = nullptr;
        findCapture(m_pVideoCapture, IID_IAMStreamConfig, &m_pVideoStreamConfig);
        findCapture(m_pVideoCapture, IID_IAMAnalogVideoDecoder, &m_pVideoDecoder);
        findCapture(m_pVideoCapture, IID_IAMVideoProcAmp, &m_pVideoProcAmp);
        // Without an audio device, the video device's own audio capture pin, when it has a stream
        // config, makes that device the audio capture too. The AddRef balances the two members
        // that both release it.
        if (!audio) {
            if (find(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pVideoCapture, IID_IAMStreamConfig,
                     &m_pAudioStreamConfig)) {
                m_pAudioCapture = m_pVideoCapture;
                m_pAudioCapture->AddRef();
            } else {
                m_pAudioStreamConfig = nullptr;
            }
        }
        // Crossbar and tuner are searched upstream of the capture filter.
        if (!find(&LOOK_UPSTREAM_ONLY, nullptr, m_pVideoCapture, IID_IAMCrossbar, &m_pCrossbar))
            m_pCrossbar = nullptr;
        if (!find(&LOOK_UPSTREAM_ONLY, nullptr, m_pVideoCapture, IID_IAMTVTuner, &m_pTuner))
            m_pTuner = nullptr;
        if (m_pCrossbar) {
            IBaseFilter* crossbarFilter = nullptr;
            if (SUCCEEDED(m_pCrossbar->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&crossbarFilter)))) {
                // TV audio is searched upstream of the crossbar, and tuner sound is routed only
                // when it is found.
                if (find(&LOOK_UPSTREAM_ONLY, nullptr, crossbarFilter, IID_IAMTVAudio, &m_pTVAudio))
                    RouteTunerAudio(m_pCrossbar);
                else
                    m_pTVAudio = nullptr;
                crossbarFilter->Release();
            }
        }
    }

    if (audio) {
        // Returns here without undoing the video filter already in the graph and its member.
        if (FAILED(m_pGraph->AddFilter(audio, audioFriendly.IsEmpty() ? nullptr : static_cast<LPCWSTR>(audioFriendly)))) {
            SafeRelease(audio);
            return E_FAIL;
        }
        m_pAudioCapture = audio;
        audio = nullptr;
        if (!find(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture, IID_IAMStreamConfig, &m_pAudioStreamConfig))
            m_pAudioStreamConfig = nullptr;
    }

    // Only VIDEOINFOHEADER formats are changed. Example: a scale of 1 at rate 30 gives 10000000 /
    // 30 = 333333 units of 100 ns per frame, and 640 by 480 at 24 bits gives 640 * 480 * 24 / 8 =
    // 921600 bytes per image. SetFormat's result is not checked.
    if (m_pVideoStreamConfig && m_pSetting) {
        AM_MEDIA_TYPE* type = nullptr;
        if (m_pVideoStreamConfig->GetFormat(&type) == S_OK && type) {
            if (IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->pbFormat &&
                type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
                auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
                // Without a rate the device keeps its own frame time.
                if (m_pSetting->nFrameRate > 0)
                    info->AvgTimePerFrame =
                        static_cast<LONGLONG>(m_pSetting->nFrameScale) * 10000000 / m_pSetting->nFrameRate;
                info->bmiHeader.biWidth = m_pSetting->nWidth;
                info->bmiHeader.biHeight = m_pSetting->nHeight;
                info->bmiHeader.biSizeImage = static_cast<DWORD>(
                    static_cast<LONGLONG>(m_pSetting->nWidth) * m_pSetting->nHeight * info->bmiHeader.biBitCount / 8);
                m_pVideoStreamConfig->SetFormat(type);
            }
            DeleteMediaType(type);
        }
    }

    // The audio capture may be the video device itself.
    if (m_pAudioCapture)
        SelectSoundInput(m_pAudioCapture);

    IPin* videoPin = nullptr;
    IPin* audioPin = nullptr;
    if (m_pVideoCapture) {
        // The screen filter's first output is taken directly. Other devices try an interleaved
        // capture pin, then a video one.
        if (screen) {
            videoPin = GetOutputPin(m_pVideoCapture, 0);
        } else if (FAILED(capture->FindPin(m_pVideoCapture, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                           TRUE, 0, &videoPin)) &&
                   FAILED(capture->FindPin(m_pVideoCapture, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                           TRUE, 0, &videoPin))) {
            videoPin = nullptr;
        }
    }
    if (m_pAudioCapture && FAILED(capture->FindPin(m_pAudioCapture, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                                   &MEDIATYPE_Audio, TRUE, 0, &audioPin)))
        audioPin = nullptr;
    // Render results are not checked, so the method returns S_OK even when a pin does not render.
    if (videoPin) {
        builder->RenderPin(videoPin);
        videoPin->Release();
    }
    if (audioPin) {
        builder->RenderPin(audioPin);
        audioPin->Release();
    }
    // The system's builder may not implement it; capture runs without it all the same.
    REFERENCE_TIME start = 0, stop = MAXLONGLONG;
    capture->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &start, &stop, 0, 0);
    return S_OK;
}
