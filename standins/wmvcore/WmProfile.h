// The profile side of the Windows Media stand-in: stream configurations, profiles and the profile
// manager with its fixed list of codec formats.
#pragma once

#include <ComObject.h>
#include <ComPtr.h>
#include <ZWmFormat.h>

#include <mutex>
#include <string>
#include <vector>

// A media type with its format block held by value.
struct WmMediaType {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    BOOL bFixedSizeSamples = FALSE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype = GUID_NULL;
    std::vector<BYTE> format;

    void Assign(const WM_MEDIA_TYPE& type);
    // The two-call read: null type gives the size; a short buffer ASF_E_BUFFERTOOSMALL.
    HRESULT CopyTo(WM_MEDIA_TYPE* type, DWORD* size) const;
};

// Reads any IWMMediaProps' media type into a WmMediaType (size, then bytes).
HRESULT ReadMediaType(IWMMediaProps* props, WmMediaType* type);

// What one stream of a profile is.
struct WmStreamSettings {
    GUID streamType = GUID_NULL;
    WORD number = 0;
    std::wstring name;
    std::wstring connectionName;
    DWORD bitrate = 0;
    DWORD bufferWindow = 3000;
    WmMediaType mediaType;
    LONGLONG maxKeyFrameSpacing = 80000000;
    DWORD quality = 0;
};

// A new object of ours handed out as I (*out), and the object itself for setting it up.
template <class T, class I>
HRESULT MakeObject(I** out, T** object)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = CComObjectBase::CreateInstance<T>(nullptr, __uuidof(I), (void**)out);
    if (SUCCEEDED(hr))
        *object = static_cast<T*>(*out);
    return hr;
}

// Copies a wide text into a caller's buffer of *count characters (terminator included).
HRESULT CopyName(const std::wstring& text, WCHAR* buffer, WORD* count);

class CWmStreamConfig final : public CComObjectRoot<IWMStreamConfig, IWMVideoMediaProps> {
public:
    CWmStreamConfig() = default;
    ZC_BEGIN_INTERFACE_TABLE(CWmStreamConfig)
        ZC_INTERFACE(IWMStreamConfig)
        ZC_INTERFACE_VIA(IWMMediaProps, IWMVideoMediaProps)
        ZC_INTERFACE(IWMVideoMediaProps)
    ZC_END_INTERFACE_TABLE()

    static HRESULT Create(const WmStreamSettings& settings, IWMStreamConfig** config);

    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID* type) override;
    STDMETHODIMP GetStreamNumber(WORD* number) override;
    STDMETHODIMP SetStreamNumber(WORD number) override;
    STDMETHODIMP GetStreamName(WCHAR* name, WORD* count) override;
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE name) override;
    STDMETHODIMP GetConnectionName(WCHAR* name, WORD* count) override;
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE name) override;
    STDMETHODIMP GetBitrate(DWORD* bitrate) override;
    STDMETHODIMP SetBitrate(DWORD bitrate) override;
    STDMETHODIMP GetBufferWindow(DWORD* window) override;
    STDMETHODIMP SetBufferWindow(DWORD window) override;
    // IWMMediaProps
    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* type) override;
    // IWMVideoMediaProps
    STDMETHODIMP GetMaxKeyFrameSpacing(LONGLONG* time) override;
    STDMETHODIMP SetMaxKeyFrameSpacing(LONGLONG time) override;
    STDMETHODIMP GetQuality(DWORD* quality) override;
    STDMETHODIMP SetQuality(DWORD quality) override;

    const WmStreamSettings& Settings() const { return m_settings; }

private:
    WmStreamSettings m_settings;
};

// The settings of any stream configuration, ours or not, read through its interfaces.
HRESULT ReadStreamSettings(IWMStreamConfig* config, WmStreamSettings* settings);

class CWmProfile final : public CComObjectRoot<IWMProfile> {
public:
    explicit CWmProfile(WMT_VERSION version) : m_version(version) {}
    ZC_BEGIN_INTERFACE_TABLE(CWmProfile)
        ZC_INTERFACE(IWMProfile)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP GetVersion(WMT_VERSION* version) override;
    STDMETHODIMP GetName(WCHAR* name, DWORD* count) override;
    STDMETHODIMP SetName(const WCHAR* name) override;
    STDMETHODIMP GetDescription(WCHAR* text, DWORD* count) override;
    STDMETHODIMP SetDescription(const WCHAR* text) override;
    STDMETHODIMP GetStreamCount(DWORD* count) override;
    STDMETHODIMP GetStream(DWORD index, IWMStreamConfig** config) override;
    STDMETHODIMP GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
    STDMETHODIMP RemoveStream(IWMStreamConfig* config) override;
    STDMETHODIMP RemoveStreamByNumber(WORD number) override;
    STDMETHODIMP AddStream(IWMStreamConfig* config) override;
    STDMETHODIMP ReconfigStream(IWMStreamConfig* config) override;
    STDMETHODIMP CreateNewStream(REFGUID type, IWMStreamConfig** config) override;
    STDMETHODIMP GetMutualExclusionCount(DWORD* count) override;
    STDMETHODIMP GetMutualExclusion(DWORD index, IWMMutualExclusion** exclusion) override;
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion* exclusion) override;
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion* exclusion) override;
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion** exclusion) override;

private:
    int IndexOf(WORD number) const;

    std::mutex m_lock;
    const WMT_VERSION m_version;
    std::wstring m_name;
    std::wstring m_description;
    std::vector<WmStreamSettings> m_streams;
};

class CWmProfileManager final : public CComObjectRoot<IWMProfileManager, IWMCodecInfo> {
public:
    CWmProfileManager() = default;
    ZC_BEGIN_INTERFACE_TABLE(CWmProfileManager)
        ZC_INTERFACE(IWMProfileManager)
        ZC_INTERFACE(IWMCodecInfo)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override;
    STDMETHODIMP LoadProfileByID(REFGUID id, IWMProfile** profile) override;
    STDMETHODIMP LoadProfileByData(const WCHAR* data, IWMProfile** profile) override;
    STDMETHODIMP SaveProfile(IWMProfile* profile, WCHAR* data, DWORD* length) override;
    STDMETHODIMP GetSystemProfileCount(DWORD* count) override;
    STDMETHODIMP LoadSystemProfile(DWORD index, IWMProfile** profile) override;

    STDMETHODIMP GetCodecInfoCount(REFGUID type, DWORD* count) override;
    STDMETHODIMP GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override;
    STDMETHODIMP GetCodecFormat(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) override;
};

// The subtype of a FourCC or wave format tag.
GUID WmSubtype(DWORD fourccOrTag);
inline const DWORD kWmv1 = MAKEFOURCC('W', 'M', 'V', '1');
inline const DWORD kWmv2 = MAKEFOURCC('W', 'M', 'V', '2');
inline const WORD kWmaV2Tag = 0x0161;
