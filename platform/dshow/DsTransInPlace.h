// In-place transforms: the sample that comes in goes out, changed in its own buffer. When the two
// connections use different allocators the sample is first copied into an output buffer.
#pragma once

#include "DsTransform.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CTransInPlaceInputPin(LPCSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);
#endif

    // With the output connected, the downstream pin's types and allocator are offered upstream.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    // Borrowed pointer to the allocator upstream delivers with.
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    CTransInPlaceFilter* m_pTIPFilter;
    BOOL m_bReadOnly;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);
#ifdef UNICODE
    CTransInPlaceOutputPin(LPCSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);
#endif

    // The upstream pin's types: the data does not change type here.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    void SetAllocator(IMemAllocator* pAllocator);
    IMemInputPin* ConnectedIMemInputPin() { return m_pInputPin; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;

public:
    CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);
#ifdef UNICODE
    CTransInPlaceFilter(LPCSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);
#endif

    // The pins are the in-place kinds.
    CBasePin* GetPin(int n) override;

    // Types pass through unchanged, so these are answered here.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    // The output allocator gets the input allocator's count and size.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    // Reconnects the other pin when the types no longer agree.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;

    HRESULT Receive(IMediaSample* pSample) override;
    // Changes the sample in place; S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;

protected:
    // An output buffer with the input's data, times and flags; null on failure.
    IMediaSample* Copy(IMediaSample* pSource);

    CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
    CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }
    BOOL TypesMatch() { return InputPin()->CurrentMediaType() == OutputPin()->CurrentMediaType(); }
    BOOL UsingDifferentAllocators() const;
    // A type passes through unchanged, so each pin answers with the peer of the other pin (pOther):
    // its types, and a type that suits our input side and that peer.
    HRESULT EnumPassThroughTypes(CBasePin* pOther, IEnumMediaTypes** ppEnum);
    HRESULT CheckPassThroughType(CBasePin* pOther, const CMediaType* pmt);

    bool const m_bModifiesData;

private:
    // The copy transform of the base does not apply here.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
};
