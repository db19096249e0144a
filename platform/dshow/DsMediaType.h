// AM_MEDIA_TYPE with ownership of its format block, and the free helpers that filters use to pass
// media types across COM (all format blocks live in CoTaskMem).
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>
#include <mmreg.h>

// Same layout as AM_MEDIA_TYPE (no virtuals, no extra data): filters cast between the two freely.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& rt);
    CMediaType& operator=(const AM_MEDIA_TYPE& rt);

    // Equal in major type, subtype, format type and format block.
    BOOL operator==(const CMediaType& rt) const;
    BOOL operator!=(const CMediaType& rt) const;

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies `length` bytes in as the new format block.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
    // A fresh (uninitialised) format block; the old one is freed.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the format block, keeping its leading bytes.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Zeroes the type: fixed-size samples of size 1, no format.
    void InitMediaType();

    // Whether this type matches `ppartial`, whose null GUIDs (and empty format) match anything.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    // Major type or format type left open.
    BOOL IsPartiallySpecified() const;
};

static_assert(sizeof(CMediaType) == sizeof(AM_MEDIA_TYPE), "CMediaType must stay layout-compatible");

// Frees the format block and the pUnk of a type whose struct the caller owns.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type allocated with CoTaskMemAlloc (as enumerators and samples hand them out).
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into a caller-owned struct; E_OUTOFMEMORY leaves *pmtTarget without a format.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Deep copy into a CoTaskMemAlloc'ed struct; null when out of memory.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// An audio type (major type audio, FORMAT_WaveFormatEx, subtype from the format tag).
HRESULT WINAPI CreateAudioMediaType(const WAVEFORMATEX* pwfx, AM_MEDIA_TYPE* pmt, BOOL bSetFormat);
