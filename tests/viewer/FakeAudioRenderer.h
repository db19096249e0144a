// An audio sink for the viewer's tests: takes 16-bit PCM, renders it on the graph's clock, and
// records what it got (samples, bytes, format) and every volume the graph's IBasicAudio set.
#pragma once

#include "dsbase.h"

#include <string>
#include <vector>

// {3F1C4E5A-8D2B-4E71-A0C9-5B7D2E6F1A93}
EXTERN_C const GUID DECLSPEC_SELECTANY CLSID_ViewerFakeAudio =
    {0x3f1c4e5a, 0x8d2b, 0x4e71, {0xa0, 0xc9, 0x5b, 0x7d, 0x2e, 0x6f, 0x1a, 0x93}};

class CViewerFakeAudio : public CBaseRenderer, public IBasicAudio {
public:
    DECLARE_IUNKNOWN
    // logPath: where the record goes as text when the filter goes (empty: kept in memory only).
    CViewerFakeAudio(LPUNKNOWN outer, HRESULT* phr, std::wstring logPath);
    ~CViewerFakeAudio() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IBasicAudio; the dispatch part is not offered.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Volume(long volume) override;
    STDMETHODIMP get_Volume(long* volume) override;
    STDMETHODIMP put_Balance(long) override { return S_OK; }
    STDMETHODIMP get_Balance(long* balance) override;

    std::vector<long> Volumes();
    LONGLONG Bytes();

protected:
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

private:
    CCritSec m_recordLock;
    std::wstring m_logPath;
    std::vector<long> m_volumes;
    long m_volume = 0;
    LONGLONG m_samples = 0;
    LONGLONG m_bytes = 0;
    REFERENCE_TIME m_firstStart = -1; // stream time of the first sample rendered
    DWORD m_rate = 0;
    WORD m_channels = 0;
    WORD m_bits = 0;
};
