// The Ogg stream buffer's contracts: the writer pushes raw Ogg bytes in through IZOggStream, the
// outputs walk or pop its pages through IZOggStreamBuffer, and a restarting writer reads the
// running streams back through IZOggStreamInfo. The writer module calls these across modules, so
// slot order and the page record's layout are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <stddef.h>

// Same declaration as the framework's, so either header may come first.
struct ZfPositionTag;
typedef ZfPositionTag* POSITION;

// One buffered page. A copy handed out by PopPage owns its blocks, allocated with CoTaskMemAlloc
// (record, header and body) so that any module can free it: ZOggPageFree.
struct ZOggPage {
    BYTE* header;
    LONG headerLength;
    BYTE* body;
    LONG bodyLength;
    LONGLONG time;      // 100-ns units, from the page's granule position
    LONGLONG sequence;  // the buffer's running page number
};

#ifdef _WIN64
static_assert(sizeof(ZOggPage) == 48, "ZOggPage layout");
static_assert(offsetof(ZOggPage, headerLength) == 8 && offsetof(ZOggPage, body) == 16 &&
              offsetof(ZOggPage, bodyLength) == 24 && offsetof(ZOggPage, time) == 32 &&
              offsetof(ZOggPage, sequence) == 40, "ZOggPage layout");
#else
static_assert(sizeof(ZOggPage) == 32, "ZOggPage layout");
static_assert(offsetof(ZOggPage, headerLength) == 4 && offsetof(ZOggPage, body) == 8 &&
              offsetof(ZOggPage, bodyLength) == 12 && offsetof(ZOggPage, time) == 16 &&
              offsetof(ZOggPage, sequence) == 24, "ZOggPage layout");
#endif

inline void ZOggPageFree(ZOggPage* page)
{
    if (page) {
        CoTaskMemFree(page->header);
        CoTaskMemFree(page->body);
        CoTaskMemFree(page);
    }
}

// Defined here (select-any) so that no module needs a separate GUID object file.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZOggStream =
    {0x772737d7, 0xfac8, 0x4013, {0x92, 0x7a, 0x34, 0x98, 0xc4, 0x16, 0x3d, 0xb6}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZOggStreamBuffer =
    {0x84dc3641, 0x8753, 0x48b5, {0xb3, 0xaf, 0x5a, 0xaf, 0xc0, 0x79, 0xba, 0x37}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZOggStreamInfo =
    {0x8ac62ccf, 0x9716, 0x48c0, {0xab, 0x9a, 0x1f, 0xe4, 0x6b, 0x48, 0x7b, 0xc1}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZOggStreamEnding =
    {0xdf2981e4, 0x333b, 0x4bcf, {0xa3, 0xd4, 0x92, 0xd2, 0x8f, 0xf4, 0xac, 0x7a}};

MIDL_INTERFACE("772737D7-FAC8-4013-927A-3498C4163DB6")
IZOggStream : public IUnknown {
public:
    // S_OK, or S_FALSE when a live buffer gave up waiting for room (it kept the bytes).
    virtual HRESULT STDMETHODCALLTYPE Write(const BYTE* data, LONG length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // With page null the first data page is only dropped; otherwise *page receives a copy.
    virtual HRESULT STDMETHODCALLTYPE PopPage(ZOggPage** page) = 0;
};

MIDL_INTERFACE("84DC3641-8753-48B5-B3AF-5AAFC079BA37")
IZOggStreamBuffer : public IUnknown {
public:
    // The header bytes stay the buffer's.
    virtual HRESULT STDMETHODCALLTYPE GetHeader(BYTE** data, LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstPage(POSITION* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMiddlePage(POSITION* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastPage(POSITION* position) = 0;
    // The page handed out stays the buffer's; hold Lock around a walk.
    virtual HRESULT STDMETHODCALLTYPE GetPage(ZOggPage** page, POSITION* position,
                                              LONGLONG expectedSequence) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstSequence(LONGLONG* sequence) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastSequence(LONGLONG* sequence) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastTime(LONGLONG* time) = 0;
    virtual HRESULT STDMETHODCALLTYPE Lock() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
};

MIDL_INTERFACE("8AC62CCF-9716-48C0-AB9A-1FE46B487BC1")
IZOggStreamInfo : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamSerial(LONG index, LONG* serial) = 0;
    // The media type stays the buffer's.
    virtual HRESULT STDMETHODCALLTYPE GetStreamMediaType(LONG index, AM_MEDIA_TYPE** type) = 0;
};

// A broadcast's buffer tells the writer whether the broadcast ends with the run that finishes now:
// then the writer ends its logical streams (every output's copy ends with them); otherwise the
// next run continues them.
MIDL_INTERFACE("DF2981E4-333B-4BCF-A3D4-92D28FF4AC7A")
IZOggStreamEnding : public IUnknown {
public:
    // S_OK when the broadcast ends, S_FALSE while it goes on.
    virtual HRESULT STDMETHODCALLTYPE IsEnding() = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZOggStream, 0x772737d7, 0xfac8, 0x4013, 0x92, 0x7a, 0x34, 0x98, 0xc4, 0x16, 0x3d, 0xb6)
__CRT_UUID_DECL(IZOggStreamBuffer, 0x84dc3641, 0x8753, 0x48b5, 0xb3, 0xaf, 0x5a, 0xaf, 0xc0, 0x79, 0xba, 0x37)
__CRT_UUID_DECL(IZOggStreamInfo, 0x8ac62ccf, 0x9716, 0x48c0, 0xab, 0x9a, 0x1f, 0xe4, 0x6b, 0x48, 0x7b, 0xc1)
__CRT_UUID_DECL(IZOggStreamEnding, 0xdf2981e4, 0x333b, 0x4bcf, 0xa3, 0xd4, 0x92, 0xd2, 0x8f, 0xf4, 0xac, 0x7a)
#endif
