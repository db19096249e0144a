/*
 * Implements the Windows Media profile side: media types, stream configurations, profiles and the
 * profile manager's codec list. WmMediaType keeps a media type together with its own copy of the
 * format bytes. CWmStreamConfig wraps one WmStreamSettings; a profile stores plain settings in a
 * vector under its mutex, hands out a fresh stream config for each read and takes settings back
 * through ReadStreamSettings, which accepts any IWMStreamConfig. Getters that fill caller buffers
 * follow the size-query rule: a null buffer returns the needed size, and a short one returns it
 * with kBufferTooSmall.
 */
#include "WmProfile.h"

#include <nserror.h>

#include <cstring>

#include <mmreg.h>
#include <uuids.h>
#include <amvideo.h>

namespace {

// What a profile or configuration reports for a buffer that is too small.
const HRESULT kBufferTooSmall = (HRESULT)0xC00D07D2;  // ASF_E_BUFFERTOOSMALL

}  // namespace

// Puts the fourcc or format tag in the GUID's first field and keeps the other fields fixed; the
// video and audio formats below build their subtypes this way.
GUID WmSubtype(DWORD fourccOrTag)
{
    return GUID{fourccOrTag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

void WmMediaType::Assign(const WM_MEDIA_TYPE& type)
{
    majortype = type.majortype;
    subtype = type.subtype;
    bFixedSizeSamples = type.bFixedSizeSamples;
    bTemporalCompression = type.bTemporalCompression;
    lSampleSize = type.lSampleSize;
    formattype = type.formattype;
    // The format block is copied, so the source type may be freed afterwards; a null pointer or
    // zero length leaves no format.
    if (type.pbFormat && type.cbFormat)
        format.assign(type.pbFormat, type.pbFormat + type.cbFormat);
    else
        format.clear();
}

HRESULT WmMediaType::CopyTo(WM_MEDIA_TYPE* type, DWORD* size) const
{
    if (!size)
        return E_POINTER;
    // The caller's buffer holds the structure followed directly by the format bytes, so a type
    // with a 28-byte format needs sizeof(WM_MEDIA_TYPE) + 28.
    const DWORD needed = (DWORD)(sizeof(WM_MEDIA_TYPE) + format.size());
    if (!type) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) {
        *size = needed;
        return kBufferTooSmall;
    }
    *type = WM_MEDIA_TYPE{};
    type->majortype = majortype;
    type->subtype = subtype;
    type->bFixedSizeSamples = bFixedSizeSamples;
    type->bTemporalCompression = bTemporalCompression;
    type->lSampleSize = lSampleSize;
    type->formattype = formattype;
    type->cbFormat = (ULONG)format.size();
    // pbFormat points into the caller's own buffer just after the structure, so the copy lives
    // exactly as long as that buffer.
    type->pbFormat = format.empty() ? nullptr : (BYTE*)(type + 1);
    if (!format.empty())
        memcpy(type + 1, format.data(), format.size());
    *size = needed;
    return S_OK;
}

HRESULT ReadMediaType(IWMMediaProps* props, WmMediaType* type)
{
    if (!props)
        return E_POINTER;
    std::vector<BYTE> bytes;
    HRESULT hr = ZWmReadMediaType(props, &bytes);
    // Only on success are the bytes read as a WM_MEDIA_TYPE; on failure type keeps its earlier
    // contents.
    if (SUCCEEDED(hr))
        type->Assign(*(const WM_MEDIA_TYPE*)bytes.data());
    return hr;
}

HRESULT CopyName(const std::wstring& text, WCHAR* buffer, WORD* count)
{
    if (!count)
        return E_POINTER;
    // Counts are WORDs, so a name whose length plus terminator passes 0xFFFF is refused instead of
    // truncated.
    if (text.size() + 1 > 0xFFFF)
        return E_UNEXPECTED;
    // Example: L"Audio" needs 6 characters, terminator included.
    const WORD needed = (WORD)(text.size() + 1);
    if (!buffer) {
        *count = needed;
        return S_OK;
    }
    if (*count < needed) {
        *count = needed;
        return kBufferTooSmall;
    }
    wmemcpy(buffer, text.c_str(), needed);
    *count = needed;
    return S_OK;
}

// ---- stream configuration

HRESULT CWmStreamConfig::Create(const WmStreamSettings& settings, IWMStreamConfig** config)
{
    CWmStreamConfig* made = nullptr;
    // The new object gets a copy of settings, so calls on it never change the profile's stored
    // stream.
    HRESULT hr = MakeObject(config, &made);
    if (SUCCEEDED(hr))
        made->m_settings = settings;
    return hr;
}

STDMETHODIMP CWmStreamConfig::GetStreamType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = m_settings.streamType;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetStreamNumber(WORD* number)
{
    if (!number)
        return E_POINTER;
    *number = m_settings.number;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::SetStreamNumber(WORD number)
{
    // Numbers are limited to 1 through 63, the same range AddStream and CreateNewStream keep.
    if (number < 1 || number > 63)
        return E_INVALIDARG;
    m_settings.number = number;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetStreamName(WCHAR* name, WORD* count) { return CopyName(m_settings.name, name, count); }

STDMETHODIMP CWmStreamConfig::SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE name)
{
    if (!name)
        return E_POINTER;
    m_settings.name = (const WCHAR*)name;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetConnectionName(WCHAR* name, WORD* count)
{
    return CopyName(m_settings.connectionName, name, count);
}

STDMETHODIMP CWmStreamConfig::SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE name)
{
    if (!name)
        return E_POINTER;
    m_settings.connectionName = (const WCHAR*)name;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetBitrate(DWORD* bitrate)
{
    if (!bitrate)
        return E_POINTER;
    *bitrate = m_settings.bitrate;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::SetBitrate(DWORD bitrate)
{
    m_settings.bitrate = bitrate;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetBufferWindow(DWORD* window)
{
    if (!window)
        return E_POINTER;
    *window = m_settings.bufferWindow;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::SetBufferWindow(DWORD window)
{
    m_settings.bufferWindow = window;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = m_settings.mediaType.majortype;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size)
{
    return m_settings.mediaType.CopyTo(type, size);
}

STDMETHODIMP CWmStreamConfig::SetMediaType(WM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    // A media type must keep the stream's major type; AddStream and ReconfigStream check the same
    // pairing.
    if (type->majortype != m_settings.streamType)
        return NS_E_INVALID_STREAM;
    m_settings.mediaType.Assign(*type);
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetMaxKeyFrameSpacing(LONGLONG* time)
{
    if (!time)
        return E_POINTER;
    *time = m_settings.maxKeyFrameSpacing;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::SetMaxKeyFrameSpacing(LONGLONG time)
{
    if (time < 0)
        return E_INVALIDARG;
    m_settings.maxKeyFrameSpacing = time;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::GetQuality(DWORD* quality)
{
    if (!quality)
        return E_POINTER;
    *quality = m_settings.quality;
    return S_OK;
}

STDMETHODIMP CWmStreamConfig::SetQuality(DWORD quality)
{
    // Quality is a value from 0 to 100.
    if (quality > 100)
        return E_INVALIDARG;
    m_settings.quality = quality;
    return S_OK;
}

HRESULT ReadStreamSettings(IWMStreamConfig* config, WmStreamSettings* settings)
{
    if (!config)
        return E_POINTER;
    HRESULT hr;
    // The reads run in order and stop at the first failure, whose HRESULT is returned with
    // settings filled only up to that point.
    if (FAILED(hr = config->GetStreamType(&settings->streamType)) ||
        FAILED(hr = config->GetStreamNumber(&settings->number)) ||
        FAILED(hr = ZWmReadName(config, &IWMStreamConfig::GetStreamName, &settings->name)) ||
        FAILED(hr = ZWmReadName(config, &IWMStreamConfig::GetConnectionName, &settings->connectionName)) ||
        FAILED(hr = config->GetBitrate(&settings->bitrate)) ||
        FAILED(hr = config->GetBufferWindow(&settings->bufferWindow)))
        return hr;
    CComQIPtr<IWMMediaProps> props(config);
    if (!props)
        return E_NOINTERFACE;
    if (FAILED(hr = ReadMediaType(props, &settings->mediaType)))
        return hr;
    CComQIPtr<IWMVideoMediaProps> video(config);
    // The video extras are read only for a video stream that offers the video interface; their
    // results are ignored, so a failed read leaves the field as it was.
    if (video && settings->streamType == MEDIATYPE_Video) {
        video->GetMaxKeyFrameSpacing(&settings->maxKeyFrameSpacing);
        video->GetQuality(&settings->quality);
    }
    return S_OK;
}

// ---- profile

namespace {

// The same size-query rule as CopyName, but with a DWORD count and no length cap.
HRESULT CopyText(const std::wstring& text, WCHAR* buffer, DWORD* count)
{
    if (!count)
        return E_POINTER;
    const DWORD needed = (DWORD)text.size() + 1;
    if (buffer) {
        if (*count < needed) {
            *count = needed;
            return kBufferTooSmall;
        }
        wmemcpy(buffer, text.c_str(), needed);
    }
    *count = needed;
    return S_OK;
}

}  // namespace

// Linear search by stream number, -1 when absent; every caller here holds m_lock.
int CWmProfile::IndexOf(WORD number) const
{
    for (size_t i = 0; i < m_streams.size(); i++)
        if (m_streams[i].number == number)
            return (int)i;
    return -1;
}

STDMETHODIMP CWmProfile::GetVersion(WMT_VERSION* version)
{
    if (!version)
        return E_POINTER;
    *version = m_version;
    return S_OK;
}

STDMETHODIMP CWmProfile::GetName(WCHAR* name, DWORD* count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CopyText(m_name, name, count);
}

STDMETHODIMP CWmProfile::SetName(const WCHAR* name)
{
    if (!name)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    m_name = name;
    return S_OK;
}

STDMETHODIMP CWmProfile::GetDescription(WCHAR* text, DWORD* count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CopyText(m_description, text, count);
}

STDMETHODIMP CWmProfile::SetDescription(const WCHAR* text)
{
    if (!text)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    m_description = text;
    return S_OK;
}

STDMETHODIMP CWmProfile::GetStreamCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *count = (DWORD)m_streams.size();
    return S_OK;
}

STDMETHODIMP CWmProfile::GetStream(DWORD index, IWMStreamConfig** config)
{
    if (!config)
        return E_POINTER;
    *config = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_streams.size())
        return E_INVALIDARG;
    // A copy: what the caller changes reaches the profile only through ReconfigStream.
    return CWmStreamConfig::Create(m_streams[index], config);
}

STDMETHODIMP CWmProfile::GetStreamByNumber(WORD number, IWMStreamConfig** config)
{
    if (!config)
        return E_POINTER;
    *config = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    const int i = IndexOf(number);
    if (i < 0)
        return NS_E_INVALID_STREAM;
    return CWmStreamConfig::Create(m_streams[i], config);
}

STDMETHODIMP CWmProfile::RemoveStream(IWMStreamConfig* config)
{
    if (!config)
        return E_POINTER;
    WORD number = 0;
    HRESULT hr = config->GetStreamNumber(&number);
    // The number is taken from the given config, so any config carrying that number works, not
    // only one this profile handed out.
    return FAILED(hr) ? hr : RemoveStreamByNumber(number);
}

STDMETHODIMP CWmProfile::RemoveStreamByNumber(WORD number)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int i = IndexOf(number);
    if (i < 0)
        return NS_E_INVALID_STREAM;
    m_streams.erase(m_streams.begin() + i);
    return S_OK;
}

STDMETHODIMP CWmProfile::AddStream(IWMStreamConfig* config)
{
    WmStreamSettings settings;
    // The config is read before the lock is taken; only the checks against existing streams and
    // the insertion run under it.
    HRESULT hr = ReadStreamSettings(config, &settings);
    if (FAILED(hr))
        return hr;
    if (settings.number < 1 || settings.number > 63 || settings.mediaType.majortype != settings.streamType)
        return NS_E_INVALID_STREAM;
    std::lock_guard<std::mutex> lock(m_lock);
    // A number already in use is refused, which keeps numbers unique in m_streams.
    if (IndexOf(settings.number) >= 0)
        return NS_E_INVALID_STREAM;
    m_streams.push_back(settings);
    return S_OK;
}

STDMETHODIMP CWmProfile::ReconfigStream(IWMStreamConfig* config)
{
    WmStreamSettings settings;
    HRESULT hr = ReadStreamSettings(config, &settings);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    // The stream to replace is found by the number inside the new settings; a number not yet in
    // the profile fails instead of adding a stream.
    const int i = IndexOf(settings.number);
    if (i < 0 || settings.mediaType.majortype != settings.streamType)
        return NS_E_INVALID_STREAM;
    m_streams[i] = settings;
    return S_OK;
}

STDMETHODIMP CWmProfile::CreateNewStream(REFGUID type, IWMStreamConfig** config)
{
    if (!config)
        return E_POINTER;
    *config = nullptr;
    // Only video and audio streams can be created.
    if (type != MEDIATYPE_Video && type != MEDIATYPE_Audio)
        return E_INVALIDARG;
    WmStreamSettings settings;
    settings.streamType = type;
    settings.mediaType.majortype = type;
    std::lock_guard<std::mutex> lock(m_lock);
    // The lowest number no stream of the profile has.
    WORD number = 1;
    // Example: with streams 1 and 3 present the new stream gets 2.
    while (IndexOf(number) >= 0)
        number++;
    if (number > 63)
        return NS_E_INVALID_STREAM;
    settings.number = number;
    // The new stream joins the profile only once the caller passes it to AddStream.
    return CWmStreamConfig::Create(settings, config);
}

STDMETHODIMP CWmProfile::GetMutualExclusionCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CWmProfile::GetMutualExclusion(DWORD, IWMMutualExclusion**) { return E_INVALIDARG; }
STDMETHODIMP CWmProfile::RemoveMutualExclusion(IWMMutualExclusion*) { return E_INVALIDARG; }
STDMETHODIMP CWmProfile::AddMutualExclusion(IWMMutualExclusion*) { return E_NOTIMPL; }
STDMETHODIMP CWmProfile::CreateNewMutualExclusion(IWMMutualExclusion**) { return E_NOTIMPL; }

// ---- profile manager and the codec list

namespace {

// A codec the manager lists: its fourcc and display name.
struct VideoCodec {
    DWORD fourcc;
    const wchar_t* name;
};
// In the order the platform lists them: the newest last.
const VideoCodec kVideoCodecs[] = {{kWmv1, L"Windows Media Video 7"}, {kWmv2, L"Windows Media Video 8"}};
// One format per codec, at the sizes the platform reports before a caller adapts them.
const DWORD kVideoFormatBitrates[] = {250000, 500000};

// One audio format: sample rate in hertz, channel count and bit rate in bits per second.
struct AudioFormat {
    DWORD rate;
    WORD channels;
    DWORD bitrate;
};
// Windows Media Audio V2: the usual rates, stereo before mono, higher bit rates first.
const AudioFormat kAudioFormats[] = {
    {48000, 2, 192000}, {48000, 2, 128000}, {48000, 2, 96000}, {48000, 1, 64000},  {48000, 1, 48000},
    {44100, 2, 160000}, {44100, 2, 128000}, {44100, 2, 96000}, {44100, 2, 64000},  {44100, 1, 64000},
    {44100, 1, 48000},  {32000, 2, 96000},  {32000, 2, 64000}, {32000, 1, 48000},  {32000, 1, 32000},
    {22050, 2, 64000},  {22050, 2, 48000},  {22050, 1, 32000}, {22050, 1, 24000},  {16000, 2, 32000},
    {16000, 1, 24000},
};

WmStreamSettings VideoFormat(const VideoCodec& codec, DWORD bitrate)
{
    WmStreamSettings s;
    s.streamType = MEDIATYPE_Video;
    s.name = codec.name;
    s.bitrate = bitrate;
    WmMediaType& mt = s.mediaType;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = WmSubtype(codec.fourcc);
    mt.bTemporalCompression = TRUE;
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih = {};
    vih.dwBitRate = bitrate;
    vih.AvgTimePerFrame = 333333;
    // Every video format describes 320x240 24-bit frames with the codec's fourcc as the
    // compression, and the whole VIDEOINFOHEADER becomes the format block.
    vih.rcSource = vih.rcTarget = RECT{0, 0, 320, 240};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 320;
    vih.bmiHeader.biHeight = 240;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = codec.fourcc;
    mt.format.assign((const BYTE*)&vih, (const BYTE*)(&vih + 1));
    return s;
}

WmStreamSettings AudioFormatSettings(const AudioFormat& f)
{
    WmStreamSettings s;
    s.streamType = MEDIATYPE_Audio;
    s.name = L"Windows Media Audio V2";
    s.bitrate = f.bitrate;
    WmMediaType& mt = s.mediaType;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = WmSubtype(kWmaV2Tag);
    mt.bFixedSizeSamples = TRUE;
    mt.formattype = FORMAT_WaveFormatEx;
    // The block sizes the encoder uses: frames of 512, 1024 or 2048 samples by rate.
    const DWORD frame = f.rate <= 16000 ? 512 : f.rate <= 22050 ? 1024 : 2048;
    // Bytes in one block: 48000 Hz at 192000 bit/s uses 2048-sample blocks, 192000 * 2048 / 384000
    // = 1024; 16000 Hz at 24000 bit/s gives 24000 * 512 / 128000 = 96.
    mt.lSampleSize = (ULONG)((ULONGLONG)f.bitrate * frame / (8ull * f.rate));
    // A WAVEFORMATEX followed by 10 extra bytes; resize zero-fills them, so the 4 bytes after the
    // block size and options stay zero.
    mt.format.resize(sizeof(WAVEFORMATEX) + 10);
    WAVEFORMATEX* wf = (WAVEFORMATEX*)mt.format.data();
    wf->wFormatTag = kWmaV2Tag;
    wf->nChannels = f.channels;
    wf->nSamplesPerSec = f.rate;
    wf->nAvgBytesPerSec = f.bitrate / 8;
    // The block alignment equals the block size, so one sample is one encoder block.
    wf->nBlockAlign = (WORD)mt.lSampleSize;
    wf->wBitsPerSample = 16;
    wf->cbSize = 10;
    BYTE* extra = (BYTE*)(wf + 1);
    memcpy(extra, &frame, 4);  // samples per block
    const WORD options = 1;    // exponents coded with the VLC table
    memcpy(extra + 4, &options, 2);
    return s;
}

}  // namespace

STDMETHODIMP CWmProfileManager::CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile)
{
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    // Only these four versions are accepted; the caller receives the new profile after one AddRef.
    if (version != WMT_VER_4_0 && version != WMT_VER_7_0 && version != WMT_VER_8_0 && version != WMT_VER_9_0)
        return E_INVALIDARG;
    CWmProfile* made = new (std::nothrow) CWmProfile(version);
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    *profile = made;
    return S_OK;
}

STDMETHODIMP CWmProfileManager::LoadProfileByID(REFGUID, IWMProfile**) { return E_NOTIMPL; }
STDMETHODIMP CWmProfileManager::LoadProfileByData(const WCHAR*, IWMProfile**) { return E_NOTIMPL; }
STDMETHODIMP CWmProfileManager::SaveProfile(IWMProfile*, WCHAR*, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CWmProfileManager::GetSystemProfileCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    // No system profiles exist, so LoadSystemProfile refuses every index.
    return S_OK;
}

STDMETHODIMP CWmProfileManager::LoadSystemProfile(DWORD, IWMProfile**) { return E_INVALIDARG; }

STDMETHODIMP CWmProfileManager::GetCodecInfoCount(REFGUID type, DWORD* count)
{
    if (!count)
        return E_POINTER;
    // Video lists one codec per kVideoCodecs entry; audio has a single codec whose formats are
    // kAudioFormats.
    if (type == MEDIATYPE_Video)
        *count = (DWORD)(sizeof(kVideoCodecs) / sizeof(kVideoCodecs[0]));
    else if (type == MEDIATYPE_Audio)
        *count = 1;
    else
        return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP CWmProfileManager::GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count)
{
    DWORD codecs = 0;
    // The type is checked first, so an unknown type fails with E_INVALIDARG even when count is
    // null.
    HRESULT hr = GetCodecInfoCount(type, &codecs);
    if (FAILED(hr))
        return hr;
    if (!count)
        return E_POINTER;
    if (codec >= codecs)
        return E_INVALIDARG;
    *count = type == MEDIATYPE_Video ? (DWORD)(sizeof(kVideoFormatBitrates) / sizeof(kVideoFormatBitrates[0]))
                                     : (DWORD)(sizeof(kAudioFormats) / sizeof(kAudioFormats[0]));
    return S_OK;
}

STDMETHODIMP CWmProfileManager::GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config)
{
    if (!config)
        return E_POINTER;
    *config = nullptr;
    DWORD formats = 0;
    HRESULT hr = GetCodecFormatCount(type, codec, &formats);
    if (FAILED(hr))
        return hr;
    if (format >= formats)
        return E_INVALIDARG;
    // For audio the codec index has already been checked to be 0 and is not used further.
    const WmStreamSettings settings = type == MEDIATYPE_Video
                                          ? VideoFormat(kVideoCodecs[codec], kVideoFormatBitrates[format])
                                          : AudioFormatSettings(kAudioFormats[format]);
    return CWmStreamConfig::Create(settings, config);
}
