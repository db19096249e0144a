/*
 * Wraps AM_MEDIA_TYPE in a class that owns its CoTaskMem format block and its pUnk reference, and
 * supplies the free helpers for structs that callers own. Each constructor, assignment and Set
 * funnels into CopyMediaType, which deep-copies the block and AddRefs pUnk. FreeMediaType is the
 * single release path: the destructor, Set and DeleteMediaType all go through it. MatchesPartial
 * and IsPartiallySpecified treat GUID_NULL as a wildcard when pins negotiate a connection.
 * CreateAudioMediaType builds a type from a WAVEFORMATEX.
 */
#include "DsMediaType.h"

#include <cstring>

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type)
{
    InitMediaType();
    // The pointer is dereferenced without a check, so a null type cannot be passed.
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr)
{
    // CopyMediaType overwrites every field, so nothing has to be initialised first. On success
    // *phr is left untouched, so a caller should preset it.
    const HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr) && phr)
        *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType()
{
    // This also releases pUnk, because CopyMediaType took its own reference on it.
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& rt)
{
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt)
{
    Set(rt);
    return *this;
}

BOOL CMediaType::operator==(const CMediaType& rt) const
{
    // A zero cbFormat skips memcmp, so two types with no block compare equal even when both
    // pointers are null.
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
           (cbFormat == 0 || memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

BOOL CMediaType::operator!=(const CMediaType& rt) const
{
    return !(*this == rt);
}

HRESULT CMediaType::Set(const CMediaType& rt)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt)
{
    // Without this check, FreeMediaType would free the source's block before it is copied.
    if (&rt == this)
        return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &rt);
    // With both pointers non-null, CopyMediaType can only fail on allocation. The type is then
    // left with no format block.
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

BOOL CMediaType::IsValid() const
{
    return !IsEqualGUID(majortype, GUID_NULL);
}

ULONG CMediaType::GetSampleSize() const
{
    // A variable-size type reports 0 even though lSampleSize may still hold an older value.
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        // lSampleSize is kept as it was; only the flag changes.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize()
{
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed)
{
    bTemporalCompression = bCompressed;
}

BOOL CMediaType::SetFormat(BYTE* pformat, ULONG length)
{
    if (length == 0) {
        // pformat is ignored here and may be null.
        ResetFormatBuffer();
        return TRUE;
    }
    if (!AllocFormatBuffer(length))
        return FALSE;
    // pformat must hold at least length bytes.
    memcpy(pbFormat, pformat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

// A format block of `length` bytes for mt, with the leading bytes of the old one when keepBytes;
// null (and the old block kept) when length is 0 or memory runs out. A block of the right size
// already is kept as it is.
static BYTE* ReplaceFormatBlock(AM_MEDIA_TYPE& mt, ULONG length, bool keepBytes)
{
    if (length == 0)
        return nullptr;
    if (mt.pbFormat && mt.cbFormat == length)
        return mt.pbFormat;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    if (mt.pbFormat) {
        if (keepBytes)
            memcpy(p, mt.pbFormat, mt.cbFormat < length ? mt.cbFormat : length);
        CoTaskMemFree(mt.pbFormat);
    }
    mt.pbFormat = p;
    mt.cbFormat = length;
    return p;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    // A block of the same size is kept too: callers rewrite it anyway.
    return ReplaceFormatBlock(*this, length, false);
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    return ReplaceFormatBlock(*this, length, true);
}

void CMediaType::InitMediaType()
{
    ZeroMemory(static_cast<AM_MEDIA_TYPE*>(this), sizeof(AM_MEDIA_TYPE));
    // Because only the AM_MEDIA_TYPE part is zeroed, all three GUIDs are GUID_NULL afterwards.
    // IsValid is then FALSE and IsPartiallySpecified is TRUE.
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    // Each GUID_NULL in ppartial is skipped. For example, a partial type with only majortype set
    // matches any subtype and format of that major type.
    if (!IsEqualGUID(ppartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, ppartial->majortype))
        return FALSE;
    if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype))
        return FALSE;
    if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(formattype, ppartial->formattype))
            return FALSE;
        // A partial type with a format type but no block accepts any block of that type.
        if (ppartial->cbFormat != 0) {
            if (cbFormat != ppartial->cbFormat)
                return FALSE;
            if (memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0)
                return FALSE;
        }
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    // The subtype is not checked: a type with its major and format types set but a null subtype
    // counts as fully specified.
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    // CoTaskMemFree accepts null, so a count without a block is also cleared here. The GUIDs and
    // the struct itself are left as they are.
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    // The struct must come from CoTaskMemAlloc, as in CreateMediaType and FetchOne.
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    if (!pmtTarget || !pmtSource)
        return E_POINTER;
    *pmtTarget = *pmtSource;
    // A source with a size but no block, or a block with no size, comes out with no format at all.
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            pmtTarget->cbFormat = 0;
            // The struct copy also copied pUnk without a reference, so it is cleared before the
            // failure return.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    // Source and target now each hold a counted reference on pUnk.
    if (pmtTarget->pUnk)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    if (!pSrc)
        return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // CopyMediaType already cleared the partial copy, so only the struct itself is freed.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat)
{
    if (!pwfx || !pmt)
        return E_POINTER;
    pmt->majortype = MEDIATYPE_Audio;
    // 22 is the number of bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX: 2 for the
    // samples union, 4 for the channel mask and 16 for SubFormat. A smaller cbSize means SubFormat
    // is not present.
    if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pwfx->cbSize >= 22) {
        pmt->subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pwfx)->SubFormat;
    } else {
        // The FOURCC-style subtypes: the format tag in the first field of the audio base GUID.
        pmt->subtype = MEDIASUBTYPE_PCM;
        // For example, a format tag of 3 gives a subtype whose Data1 is 3, with the rest taken
        // from the PCM GUID.
        pmt->subtype.Data1 = pwfx->wFormatTag;
    }
    pmt->formattype = FORMAT_WaveFormatEx;
    pmt->bFixedSizeSamples = TRUE;
    pmt->bTemporalCompression = FALSE;
    pmt->lSampleSize = pwfx->nBlockAlign;
    pmt->pUnk = nullptr;
    if (bSetFormat) {
        // PCM copies only the 18-byte WAVEFORMATEX and forces cbSize to 0 in the copy. Other tags
        // copy the extra bytes too; an extensible format with cbSize 22 gives a 40-byte block.
        const ULONG cb = pwfx->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + pwfx->cbSize;
        pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cb));
        if (!pmt->pbFormat)
            return E_OUTOFMEMORY;
        memcpy(pmt->pbFormat, pwfx, cb);
        if (pwfx->wFormatTag == WAVE_FORMAT_PCM)
            reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat)->cbSize = 0;
        pmt->cbFormat = cb;
    }
    return S_OK;
}
