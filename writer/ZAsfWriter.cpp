/*
 * Writes an ASF file through the platform's Windows Media writer, driven by a DirectShow filter
 * whose mux thread calls Open, WritePacket and Close. When a pin connects it gets a pass-through
 * encoder; only the video pin's encoder gets the preview painter. Open makes a record for each pin
 * and takes the stored profile or makes an empty one. It then gives each pin a profile stream of
 * its type, adds codec streams for pins left over, removes unused streams, and maps each writer
 * input to a record by connection name. WritePacket sends each packet to its record's input, and
 * Close ends writing; m_csProfile guards the profile, which SetProfile may not change while the
 * mux thread exists.
 */
#include "ZAsfWriter.h"

#include <ZWriter.h>

#include <cstdio>
#include <functional>
#include <new>

#include "ZAudioEncoderBase.h"
#include "ZWmvCoreLib.h"

static_assert(sizeof(WM_MEDIA_TYPE) == sizeof(AM_MEDIA_TYPE), "a DirectShow media type is handed over as it is");

namespace {

// The platform's results for a pin that no installed codec format fits.
const HRESULT kNoVideoCodecFormat = (HRESULT)0xC00D0BC4;
const HRESULT kNoAudioCodecFormat = (HRESULT)0xC00D0BC2;
// Given to SetQuality on every video stream this writer adds.
const DWORD kVideoQuality = 100;
// Largest key-frame spacing in seconds; scaled to 100-nanosecond units for SetMaxKeyFrameSpacing,
// so 5 becomes 50,000,000.
const DWORD kKeyFrameSeconds = 5;

WM_MEDIA_TYPE* AsWmType(AM_MEDIA_TYPE* type)
{
    return reinterpret_cast<WM_MEDIA_TYPE*>(type);
}

// A media type read as the platform hands it out: its size first, then the bytes.
HRESULT ReadMediaType(IUnknown* object, std::vector<BYTE>* bytes)
{
    // The props reference is released whether or not the read succeeds.
    IWMMediaProps* props = nullptr;
    HRESULT hr = object->QueryInterface(__uuidof(IWMMediaProps), (void**)&props);
    if (FAILED(hr))
        return hr;
    hr = ZWmReadMediaType(props, bytes);
    props->Release();
    return hr;
}

const WM_MEDIA_TYPE* TypeOf(const std::vector<BYTE>& bytes)
{
    // The pointer is good only while the vector keeps its bytes; reading another type into the
    // vector invalidates it.
    return (const WM_MEDIA_TYPE*)bytes.data();
}

// A profile stream not yet given to a pin.
struct ProfileStream {
    // type is matched against the pins' major types, number is what RemoveStreamByNumber takes,
    // and connectionName is both the duplicate test and the name a pin takes over.
    GUID type;
    WORD number;
    std::vector<BYTE> mediaType;
    std::wstring connectionName;
};

}  // namespace

// ---- construction

CUnknown* WINAPI ZAsfWriter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    // nothrow new gives null rather than throwing, and that becomes E_OUTOFMEMORY; a constructed
    // writer may still report failure through phr.
    ZAsfWriter* writer = new (std::nothrow) ZAsfWriter(pUnk, phr);
    if (!writer && phr)
        *phr = E_OUTOFMEMORY;
    return writer;
}

ZAsfWriter::ZAsfWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : ZBaseWriter(TEXT("Tavrex Asf Writer"), pUnk, CLSID_ZAsfWriter, phr), m_Asf(this), m_Painter(this),
      m_pMediaWriter(nullptr), m_bWriting(false), m_bComInitialized(false), m_pProfile(nullptr)
{
}

ZAsfWriter::~ZAsfWriter()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
    // Once the thread has ended nothing else uses the writer or the profile, so both references
    // can go.
    ReleaseMediaWriter();
    if (m_pProfile)
        m_pProfile->Release();
}

STDMETHODIMP ZAsfWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IZAsfWriter)
        return GetInterface(static_cast<IZAsfWriter*>(&m_Asf), ppv);
    return ZBaseWriter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- IZAsfWriter

STDMETHODIMP ZAsfWriter::CAsf::SetProfile(IWMProfile* profile)
{
    CAutoLock lock(m_pWriter->FilterLock());
    // Open reads the profile on the mux thread, so a change is refused while that thread exists.
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    CAutoLock profileLock(&m_pWriter->m_csProfile);
    // The new reference first: the caller may hand back the profile stored here, whose last
    // reference may be ours.
    if (profile)
        profile->AddRef();
    if (m_pWriter->m_pProfile)
        m_pWriter->m_pProfile->Release();
    // The writer now keeps the caller's added reference; a null profile clears it, and Open then
    // makes an empty one.
    m_pWriter->m_pProfile = profile;
    return S_OK;
}

STDMETHODIMP ZAsfWriter::CAsf::GetProfile(IWMProfile** profile)
{
    CheckPointer(profile, E_POINTER);
    CAutoLock profileLock(&m_pWriter->m_csProfile);
    *profile = m_pWriter->m_pProfile;
    if (*profile)
        (*profile)->AddRef();
    return S_OK;
}

// Returns an added reference, or null; Open releases it when done.
IWMProfile* ZAsfWriter::TakeProfile()
{
    CAutoLock profileLock(&m_csProfile);
    if (m_pProfile)
        m_pProfile->AddRef();
    return m_pProfile;
}

// ---- pins

HRESULT ZAsfWriter::OnPinConnected(ZWriterInputPin* pin, IPin* peer)
{
    // The base handles the connection first; if it fails, no encoder is made.
    HRESULT hr = ZBaseWriter::OnPinConnected(pin, peer);
    if (FAILED(hr))
        return hr;
    // The encoders only check the input and draw the preview: the platform's writer compresses,
    // so the raw sample bytes are what it receives.
    const CMediaType& input = pin->ConnectionType();
    if (input.majortype == MEDIATYPE_Video) {
        // The encoder's output type is the input with AvgTimePerFrame set to the writer's frame
        // duration, when there is one and the format is a full VIDEOINFOHEADER.
        CMediaType output(input);
        if (FrameDuration() > 0 && output.formattype == FORMAT_VideoInfo && output.pbFormat &&
            output.cbFormat >= sizeof(VIDEOINFOHEADER))
            ((VIDEOINFOHEADER*)output.pbFormat)->AvgTimePerFrame = FrameDuration();
        // Only the video pin gets the painter for the preview; any other video pin gets none.
        ZVideoEncoderBase* encoder = new (std::nothrow) ZVideoEncoderBase(pin == VideoPin() ? &m_Painter : nullptr);
        if (!encoder || !encoder->Open(&input, &output, nullptr)) {
            delete encoder;
            return E_FAIL;
        }
        pin->SetStreamEncoder(encoder);
    } else if (input.majortype == MEDIATYPE_Audio) {
        // Audio is opened with the input type as both input and output.
        ZAudioEncoderBase* encoder = new (std::nothrow) ZAudioEncoderBase;
        if (!encoder || !encoder->Open(&input, &input, nullptr)) {
            delete encoder;
            return E_FAIL;
        }
        pin->SetStreamEncoder(encoder);
    }
    return S_OK;
}

// ---- the mux thread's part

void ZAsfWriter::ReleaseMediaWriter()
{
    if (m_pMediaWriter)
        m_pMediaWriter->Release();
    // Cleared, and m_bWriting dropped, even when nothing was held, so WritePacket sees no writer
    // after any release.
    m_pMediaWriter = nullptr;
    m_bWriting = false;
}

ZAsfWriter::StreamRecord* ZAsfWriter::RecordOf(ZWriterInputPin* pin)
{
    // Linear search over the records made in Open; null for a pin that has none.
    for (StreamRecord& record : m_streams)
        if (record.pin == pin)
            return &record;
    return nullptr;
}

DWORD ZAsfWriter::VideoBitrate(const VIDEOINFOHEADER& input)
{
    // A rate from upstream is divided by 30: 3,000,000 gives 100,000.
    const DWORD fromUpstream = input.dwBitRate / 30;
    if (fromUpstream)
        return fromUpstream;
    // Otherwise the frame size gives the rate: height is taken as absolute and a negative width
    // counts as 0, so 24 bits at 640 x 480 gives 24 * 480 * 640 * 30 / 240 = 921,600.
    const ULONGLONG height = (ULONGLONG)(input.bmiHeader.biHeight < 0 ? -(LONGLONG)input.bmiHeader.biHeight
                                                                       : input.bmiHeader.biHeight);
    const ULONGLONG width = (ULONGLONG)(input.bmiHeader.biWidth < 0 ? 0 : input.bmiHeader.biWidth);
    const ULONGLONG rate = input.bmiHeader.biBitCount * height * width * 30 / 240;
    // Clamped to the DWORD range.
    return rate > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)rate;
}

HRESULT ZAsfWriter::Open()
{
    // The platform's writer makes COM objects on this thread.
    if (!m_bComInitialized)
        m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // A writer that a failed Close kept is released here.
    ReleaseMediaWriter();
    // Records of the last session must not route this one's samples.
    m_streams.clear();
    if (!SessionFileName())
        return E_POINTER;
    HRESULT hr = S_OK;
    const ZWmvCoreLib* lib = LoadWmvCore(&hr);
    if (!lib)
        return hr;
    // On failure the out pointer is cleared so that no partial writer is held.
    if (FAILED(hr = lib->createWriter(nullptr, &m_pMediaWriter))) {
        m_pMediaWriter = nullptr;
        return hr;
    }
    if (!m_pMediaWriter)
        return E_POINTER;

    for (int i = 0; i < GetPinCount(); i++) {
        ZWriterInputPin* pin = static_cast<ZWriterInputPin*>(GetPin(i));
        // Every pin gets a record, connected or not; an unconnected one keeps GUID_NULL as its
        // major type, and MatchProfile adds no stream for it.
        StreamRecord record = {pin, (DWORD)pin->StreamId(), false, GUID_NULL, CMediaType(), std::wstring()};
        if (pin->IsConnected()) {
            record.type = pin->ConnectionType();
            record.majortype = record.type.majortype;
        }
        m_streams.push_back(record);
    }

    IWMProfileManager* manager = nullptr;
    if (FAILED(hr = lib->createProfileManager(&manager)))
        return hr;
    if (!manager)
        return E_POINTER;
    // A profile set earlier, or kept from the last run, is used again.
    IWMProfile* profile = TakeProfile();
    if (!profile) {
        hr = manager->CreateEmptyProfile(WMT_VER_8_0, &profile);
        // The new empty profile is stored with a reference of its own, so GetProfile and the next
        // Open find it.
        if (SUCCEEDED(hr) && profile) {
            CAutoLock profileLock(&m_csProfile);
            if (m_pProfile)
                m_pProfile->Release();
            m_pProfile = profile;
            profile->AddRef();
        }
    }
    IWMCodecInfo* codecs = nullptr;
    // Each step runs only if those before it succeeded and a profile exists.
    if (SUCCEEDED(hr) && profile)
        hr = manager->QueryInterface(__uuidof(IWMCodecInfo), (void**)&codecs);
    if (SUCCEEDED(hr) && profile)
        hr = MatchProfile(profile, codecs);
    if (SUCCEEDED(hr) && profile)
        hr = m_pMediaWriter->SetProfile(profile);
    // Every reference taken in this block is released whether or not the steps succeeded.
    if (codecs)
        codecs->Release();
    if (profile)
        profile->Release();
    manager->Release();
    if (FAILED(hr))
        return hr;
    // A step reported success without giving a profile.
    if (!profile)
        return E_POINTER;

    // Runs after SetProfile; each writer input is tied to a record by connection name.
    if (FAILED(hr = MatchInputs())) {
        // Said on the standard output too: a console application sees why its file was not made.
        std::printf("Failed to update writer inputs (hr=0x%08lx)\n", (unsigned long)hr);
        std::fflush(stdout);
        return hr;
    }
    hr = m_pMediaWriter->SetOutputFilename(SessionFileName());
    if (SUCCEEDED(hr))
        hr = m_pMediaWriter->BeginWriting();
    // Set only when BeginWriting succeeded; WritePacket and Close both test it.
    m_bWriting = SUCCEEDED(hr);
    return hr;
}

HRESULT ZAsfWriter::MatchProfile(IWMProfile* profile, IWMCodecInfo* codecs)
{
    // The profile's streams in order, less any whose connection name an earlier stream already
    // had.
    std::vector<ProfileStream> listed;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < count; i++) {
        IWMStreamConfig* config = nullptr;
        if (FAILED(hr = profile->GetStream(i, &config)))
            return hr;
        ProfileStream stream = {GUID_NULL, 0, {}, {}};
        hr = config->GetStreamType(&stream.type);
        if (SUCCEEDED(hr))
            hr = ReadMediaType(config, &stream.mediaType);
        if (SUCCEEDED(hr))
            hr = ZWmReadName(config, &IWMStreamConfig::GetConnectionName, &stream.connectionName);
        if (SUCCEEDED(hr))
            hr = config->GetStreamNumber(&stream.number);
        config->Release();
        if (FAILED(hr))
            return hr;
        // A later stream with a name already listed is neither given to a pin nor removed below.
        bool seen = false;
        for (const ProfileStream& other : listed)
            seen = seen || other.connectionName == stream.connectionName;
        if (!seen)
            listed.push_back(stream);
    }

    // Each pin takes the first stream of its type, so a profile kept from the last run is matched
    // again whatever order its streams are in.
    for (StreamRecord& record : m_streams) {
        // erase invalidates the iterator, so the loop breaks right after it; each listed stream
        // goes to one pin at most.
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            if (it->type == record.majortype) {
                record.connectionName = it->connectionName;
                listed.erase(it);
                break;
            }
        }
    }

    // A connected pin that gets no stream fails the open with that stream's error: left out, its
    // samples would have no input, and the first failure must not be hidden by a later success.
    HRESULT first = S_OK;
    // Records that took no stream get a new one from the codecs; other major types, unconnected
    // pins among them, are skipped.
    for (StreamRecord& record : m_streams) {
        if (!record.connectionName.empty())
            continue;
        if (record.majortype == MEDIATYPE_Video)
            hr = NewVideoStream(profile, codecs, record, kVideoQuality, kKeyFrameSeconds);
        else if (record.majortype == MEDIATYPE_Audio)
            hr = NewAudioStream(profile, codecs, record);
        else
            continue;
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    // Streams no pin took are removed from the profile, so the writer has no input for them.
    for (const ProfileStream& unused : listed) {
        hr = profile->RemoveStreamByNumber(unused.number);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT ZAsfWriter::FindCodecFormat(IWMCodecInfo* codecs, REFGUID major, bool newestFirst, IWMStreamConfig** chosen,
                                    std::vector<BYTE>* type, const std::function<HRESULT(const WM_MEDIA_TYPE&)>& fits)
{
    *chosen = nullptr;
    DWORD codecCount = 0;
    HRESULT hr = codecs->GetCodecInfoCount(major, &codecCount);
    for (DWORD i = 0; SUCCEEDED(hr) && i < codecCount && !*chosen; i++) {
        // Reverses the codec index when newestFirst is set: with 4 codecs, i = 0 reads codec 3.
        const DWORD c = newestFirst ? codecCount - 1 - i : i;
        DWORD formats = 0;
        hr = codecs->GetCodecFormatCount(major, c, &formats);
        // The loops stop at the first format that fits or at the first failure.
        for (DWORD f = 0; SUCCEEDED(hr) && f < formats && !*chosen; f++) {
            IWMStreamConfig* config = nullptr;
            if (FAILED(hr = codecs->GetCodecFormat(major, c, f, &config)))
                break;
            hr = ReadMediaType(config, type);
            if (SUCCEEDED(hr))
                hr = fits(*TypeOf(*type));
            // Only S_OK keeps the config; S_FALSE releases it and moves on, and a failure ends
            // both loops; type is left holding the chosen format's media type.
            if (hr == S_OK)
                *chosen = config;
            else
                config->Release();
        }
    }
    if (FAILED(hr) && *chosen) {
        (*chosen)->Release();
        *chosen = nullptr;
    }
    // Success with chosen still null means nothing fit; the callers turn that into their own
    // no-format error.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZAsfWriter::NewVideoStream(IWMProfile* profile, IWMCodecInfo* codecs, StreamRecord& record, DWORD quality,
                                   DWORD keyFrameSeconds)
{
    // Only a full VIDEOINFOHEADER can be read; anything else is reported as no fitting format.
    if (record.type.formattype != FORMAT_VideoInfo || !record.type.pbFormat ||
        record.type.cbFormat < sizeof(VIDEOINFOHEADER))
        return kNoVideoCodecFormat;
    const VIDEOINFOHEADER& input = *(const VIDEOINFOHEADER*)record.type.pbFormat;

    // The newest codec first (the platform lists them oldest first), its formats in order.
    IWMStreamConfig* chosen = nullptr;
    std::vector<BYTE> type;
    // A format fits when it is a full VIDEOINFOHEADER with at least the input's bits per pixel.
    HRESULT hr = FindCodecFormat(codecs, MEDIATYPE_Video, true, &chosen, &type, [&](const WM_MEDIA_TYPE& mt) {
        return mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER) &&
                       ((const VIDEOINFOHEADER*)mt.pbFormat)->bmiHeader.biBitCount >= input.bmiHeader.biBitCount
                   ? S_OK
                   : S_FALSE;
    });
    if (FAILED(hr))
        return hr;
    if (!chosen)
        return kNoVideoCodecFormat;

    // The edits below change the codec's media type as read into type, which SetUpStream then sets
    // on the stream.
    WM_MEDIA_TYPE* mt = (WM_MEDIA_TYPE*)type.data();
    VIDEOINFOHEADER* format = (VIDEOINFOHEADER*)mt->pbFormat;
    const DWORD bitrate = VideoBitrate(input);
    const LONG width = input.bmiHeader.biWidth;
    const LONG height = input.bmiHeader.biHeight < 0 ? -input.bmiHeader.biHeight : input.bmiHeader.biHeight;
    format->dwBitRate = bitrate;
    // An empty target rectangle falls back to the frame size: for 640 x -480 with rcTarget right
    // and bottom both 0, both rectangles end at 640, 480, and biHeight becomes 480.
    format->rcSource.right = format->rcTarget.right = input.rcTarget.right ? input.rcTarget.right : width;
    format->rcSource.bottom = format->rcTarget.bottom = input.rcTarget.bottom ? input.rcTarget.bottom : height;
    format->bmiHeader.biWidth = width;
    format->bmiHeader.biHeight = height;
    format->AvgTimePerFrame = input.AvgTimePerFrame;

    IWMVideoMediaProps* video = nullptr;
    hr = chosen->QueryInterface(__uuidof(IWMVideoMediaProps), (void**)&video);
    if (SUCCEEDED(hr)) {
        hr = video->SetQuality(quality);
        if (SUCCEEDED(hr))
            hr = video->SetMaxKeyFrameSpacing((LONGLONG)keyFrameSeconds * 10000000);
        video->Release();
    }
    // Number, names, bitrate and type are set before NameStream adds the stream to the profile and
    // renames it.
    if (SUCCEEDED(hr))
        hr = SetUpStream(chosen, profile, L"Video Stream", L"Video", bitrate, mt);
    if (SUCCEEDED(hr))
        hr = NameStream(chosen, profile, record);
    // The reference FindCodecFormat gave is released on every path after the profile steps.
    chosen->Release();
    return hr;
}

HRESULT ZAsfWriter::NewAudioStream(IWMProfile* profile, IWMCodecInfo* codecs, StreamRecord& record)
{
    // PCMWAVEFORMAT is the largest structure read here, for wBitsPerSample.
    if (record.type.formattype != FORMAT_WaveFormatEx || !record.type.pbFormat ||
        record.type.cbFormat < sizeof(PCMWAVEFORMAT))
        return kNoAudioCodecFormat;
    const WAVEFORMAT& input = *(const WAVEFORMAT*)record.type.pbFormat;
    const WORD inputBits = ((const PCMWAVEFORMAT*)record.type.pbFormat)->wBitsPerSample;

    // A format that is no wave format ends the search.
    IWMStreamConfig* chosen = nullptr;
    std::vector<BYTE> type;
    // Codecs are tried oldest first; a format fits when its rate and channels equal the input's
    // and its sample size is at least the input's.
    HRESULT hr = FindCodecFormat(codecs, MEDIATYPE_Audio, false, &chosen, &type, [&](const WM_MEDIA_TYPE& mt) {
        if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
            return E_FAIL;
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)mt.pbFormat;
        return wf->nSamplesPerSec == input.nSamplesPerSec && wf->nChannels == input.nChannels &&
                       wf->wBitsPerSample >= inputBits
                   ? S_OK
                   : S_FALSE;
    });
    if (FAILED(hr))
        return hr;
    if (!chosen)
        return kNoAudioCodecFormat;
    WM_MEDIA_TYPE* mt = (WM_MEDIA_TYPE*)type.data();
    // Bytes per second to bits: 16,000 gives 128,000.
    const DWORD bitrate = ((const WAVEFORMATEX*)mt->pbFormat)->nAvgBytesPerSec * 8;
    hr = SetUpStream(chosen, profile, L"Audio Stream", L"Audio", bitrate, mt);
    if (SUCCEEDED(hr))
        hr = NameStream(chosen, profile, record);
    chosen->Release();
    return hr;
}

HRESULT ZAsfWriter::SetUpStream(IWMStreamConfig* config, IWMProfile* profile, LPCWSTR name, LPCWSTR connectionName,
                                DWORD bitrate, WM_MEDIA_TYPE* type)
{
    // A new stream of the profile only tells the next free stream number.
    IWMStreamConfig* numbered = nullptr;
    // The throwaway stream is released as soon as its number is read; config takes that number.
    HRESULT hr = profile->CreateNewStream(type->majortype, &numbered);
    if (FAILED(hr))
        return hr;
    WORD number = 0;
    hr = numbered->GetStreamNumber(&number);
    numbered->Release();
    if (SUCCEEDED(hr))
        hr = config->SetStreamNumber(number);
    if (SUCCEEDED(hr))
        hr = config->SetStreamName(const_cast<LPWSTR>(name));
    if (SUCCEEDED(hr))
        hr = config->SetConnectionName(const_cast<LPWSTR>(connectionName));
    if (SUCCEEDED(hr))
        hr = config->SetBitrate(bitrate);
    if (SUCCEEDED(hr)) {
        IWMMediaProps* props = nullptr;
        hr = config->QueryInterface(__uuidof(IWMMediaProps), (void**)&props);
        if (SUCCEEDED(hr)) {
            hr = props->SetMediaType(type);
            props->Release();
        }
    }
    return hr;
}

HRESULT ZAsfWriter::NameStream(IWMStreamConfig* config, IWMProfile* profile, StreamRecord& record)
{
    HRESULT hr = profile->AddStream(config);
    if (FAILED(hr))
        return hr;
    WORD number = 0;
    if (FAILED(hr = config->GetStreamNumber(&number)))
        return hr;
    // Numbers of 128 and above are refused, so the prefix plus the number fits the 32-character
    // buffer; stream 3 becomes ZAsfWriter3.
    if (number >= 128)
        return E_FAIL;
    WCHAR name[32];
    swprintf(name, sizeof(name) / sizeof(name[0]), L"%ls%d", L"ZAsfWriter", (int)number);
    // The stream is already in the profile, so the new name goes in through ReconfigStream; the
    // record takes it only if both succeed, and MatchInputs finds the writer input by it.
    hr = config->SetConnectionName(name);
    if (SUCCEEDED(hr))
        hr = profile->ReconfigStream(config);
    if (SUCCEEDED(hr))
        record.connectionName = name;
    return hr;
}

HRESULT ZAsfWriter::MatchInputs()
{
    DWORD count = 0;
    HRESULT hr = m_pMediaWriter->GetInputCount(&count);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < count; i++) {
        IWMInputMediaProps* props = nullptr;
        if (FAILED(hr = m_pMediaWriter->GetInputProps(i, &props)))
            return hr;
        std::wstring name;
        hr = ZWmReadName(props, &IWMInputMediaProps::GetConnectionName, &name);
        StreamRecord* match = nullptr;
        // The first record with a non-empty equal name wins; a record with no name never matches.
        for (StreamRecord& record : m_streams)
            if (!match && !record.connectionName.empty() && record.connectionName == name)
                match = &record;
        // A writer input that no record names fails the whole match.
        if (SUCCEEDED(hr) && !match)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) {
            // input is the index WritePacket writes to, and matched lets that pin's packets
            // through.
            match->input = i;
            match->matched = true;
            // The input gets the pin's connection type, so the writer receives the raw sample
            // bytes.
            hr = props->SetMediaType(AsWmType(&match->type));
        }
        if (SUCCEEDED(hr))
            hr = m_pMediaWriter->SetInputProps(i, props);
        props->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ZAsfWriter::WritePacket(ZMuxPacket* packet)
{
    // Empty or null packets are dropped and reported as success.
    if (!packet || packet->length <= 0 || !packet->data)
        return S_OK;
    StreamRecord* record = RecordOf(packet->pin);
    // A pin that no writer input carries has nowhere to go: another input's encoder must never get
    // its bytes.
    if (!record || !record->matched)
        return S_OK;
    // A packet for a matched pin with no writer in the writing state is an error.
    if (!m_pMediaWriter || !m_bWriting)
        return E_FAIL;

    const BYTE* data = packet->data;
    DWORD length = (DWORD)packet->length;
    ZStreamEncoder* encoder = packet->pin->StreamEncoder();
    // End-of-stream packets skip the encoder and go out as they are.
    if (encoder && !(packet->flags & ZMUX_END_OF_STREAM)) {
        BYTE* out = nullptr;
        // Without an output buffer the encoder writes over the packet's own bytes.
        if (encoder->GetOutputBuffer(packet->length, &out) <= 0 || !out)
            out = packet->data;
        LONG remaining = packet->length;
        BOOL key = FALSE;
        const LONG n = encoder->Encode(packet->data, &remaining, out, FALSE, &key);
        // Only a positive count replaces the data; otherwise the packet's bytes are written
        // unchanged.
        if (n > 0) {
            data = out;
            length = (DWORD)n;
        }
    }

    INSSBuffer* sample = nullptr;
    HRESULT hr = m_pMediaWriter->AllocateSample(length, &sample);
    if (FAILED(hr))
        return hr;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    hr = sample->SetLength(length);
    if (SUCCEEDED(hr))
        hr = sample->GetBufferAndLength(&bytes, &size);
    // A null buffer, or one shorter than the length, fails here instead of taking the copy.
    if (SUCCEEDED(hr) && (!bytes || size < length))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        memcpy(bytes, data, length);
        // Only a valid, positive start time is used; anything else is written at time 0.
        const QWORD time = (packet->flags & ZMUX_TIME_VALID) && packet->start > 0 ? (QWORD)packet->start : 0;
        hr = m_pMediaWriter->WriteSample(record->input, time, 0, sample);
    }
    sample->Release();
    return hr;
}

HRESULT ZAsfWriter::Close()
{
    HRESULT hr = S_OK;
    if (m_pMediaWriter && m_bWriting) {
        hr = m_pMediaWriter->EndWriting();
        // A writer that could not finish is kept: the next open releases it.
        if (SUCCEEDED(hr))
            ReleaseMediaWriter();
    } else {
        // Nothing was begun, so there is nothing to end.
        ReleaseMediaWriter();
    }
    // CoUninitialize runs only when no writer is held, so COM stays initialized while a failed
    // writer is kept.
    if (m_bComInitialized && !m_pMediaWriter) {
        CoUninitialize();
        m_bComInitialized = false;
    }
    // Any success code is reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
}
