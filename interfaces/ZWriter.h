// The writer module's contracts with its hosts: the settings interface every writer filter answers,
// the graph event its mux thread raises, and the class ids the studio creates the writers by. The
// studio calls these across modules, so slot order and values are fixed.
#pragma once

#include <windows.h>
#include <objbase.h>

// The graph event of every writer filter (EC_USER + 100). First parameter: 1 when opening the
// output failed, 2 when writing or closing it failed; the second parameter is 0.
#define EC_WRITER_ERROR 0x8064
enum : LONG_PTR {
    ZWRITER_ERROR_OPEN = 1,
    ZWRITER_ERROR_WRITE = 2,
};

// Pass modes of IZWriterSettings::SetPassMode.
enum : LONG {
    ZWRITER_PASS_SINGLE = 0,
    ZWRITER_PASS_FIRST = 1,
    ZWRITER_PASS_SECOND = 2,
};

// Defined here (select-any) so that no module needs a separate GUID object file.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZWriterSettings =
    {0xf79310db, 0xd891, 0x429f, {0x93, 0xf3, 0xcd, 0x03, 0x20, 0xdc, 0xbe, 0x0e}};

// The writer filters ("Tavrex ... Writer").
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZAsfWriter =
    {0xd68ccb8f, 0xd1a2, 0x40b7, {0x92, 0x5e, 0x52, 0xc3, 0x26, 0x7b, 0x2a, 0x6a}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZAviWriter =
    {0xa91a64ae, 0x7594, 0x4e1d, {0x8d, 0x6e, 0x39, 0x83, 0x7c, 0xdf, 0x3b, 0x37}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZMp4Writer =
    {0x86a96741, 0x2419, 0x4eac, {0x9f, 0x1b, 0xfa, 0x99, 0x63, 0x42, 0xf3, 0xf2}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZOgmWriter =
    {0x8f4f7cd4, 0xf805, 0x4915, {0x8e, 0x9a, 0x4a, 0xa5, 0x86, 0xaa, 0x71, 0x17}};
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_ZFlvWriter =
    {0x7f461909, 0xb891, 0x44c3, {0x88, 0xeb, 0xf4, 0xf4, 0xb5, 0xfd, 0xa9, 0x57}};

// Settings common to every writer filter. "Stopped" means the filter's mux thread does not exist
// (from the first Pause until Stop has returned it does); the setters that need it return E_FAIL
// otherwise and change nothing.
MIDL_INTERFACE("F79310DB-D891-429F-93F3-CD0320DCBE0E")
IZWriterSettings : public IUnknown {
public:
    // Start time of the last packet written, times the rate.
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LONGLONG* position) = 0;
    // The stop position set through IMediaSeeking, else the upstream duration.
    virtual HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* position) = 0;
    // Only when stopped; used when the video pin next connects.
    virtual HRESULT STDMETHODCALLTYPE SetFrameRate(LONG numerator, LONG denominator) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameRate(LONG* numerator, LONG* denominator) = 0;
    // Any state; the mux thread applies it before each packet.
    virtual HRESULT STDMETHODCALLTYPE SetThreadPriority(LONG priority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThreadPriority(LONG* priority) = 0;
    // Only when stopped.
    virtual HRESULT STDMETHODCALLTYPE SetRate(double rate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRate(double* rate) = 0;
    // Only when stopped; ZWRITER_PASS_SECOND needs ZWRITER_PASS_FIRST before it (E_INVALIDARG).
    virtual HRESULT STDMETHODCALLTYPE SetPassMode(LONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPassMode(LONG* mode) = 0;
    // Any state.
    virtual HRESULT STDMETHODCALLTYPE SetPreview(LONG preview) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreview(LONG* preview) = 0;
    // Any state; at most 255 characters are kept. Empty: no thumbnail.
    virtual HRESULT STDMETHODCALLTYPE SetThumbnailExtension(LPCWSTR extension) = 0;
    // The filter's own buffer, valid while the filter lives.
    virtual HRESULT STDMETHODCALLTYPE GetThumbnailExtension(LPCWSTR* extension) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZWriterSettings, 0xf79310db, 0xd891, 0x429f, 0x93, 0xf3, 0xcd, 0x03, 0x20, 0xdc, 0xbe, 0x0e)
#endif

// What a writer's video input made of the pictures it was given in its last session (from the
// first Pause after Stop; after Stop they stay readable until the next start). Once the session
// has ended they balance: received - dropped + copies = written + beforeSound + left. A host or a
// test tells from them where every picture went.
struct ZWriterVideoCounts {
    LONG received;    // pictures the video input took
    LONG gaps;        // periods of the frame grid that no picture filled
    LONG copies;      // of those, filled with a copy of the picture after them
    LONG dropped;     // pictures the writer could not place (no usable time, a period or more early,
                      // after 20 s of nothing) or keep (a buffer that cannot be read, no memory)
    LONG written;     // video packets handed to the format, copies included
    LONG beforeSound; // video packets freed unwritten because the leading sound had not started yet
    LONG left;        // pictures a flush, the stop position or the end of the stream or session left
                      // unwritten, queued or still coming
};
static_assert(sizeof(ZWriterVideoCounts) == 28, "seven 32-bit counts");

EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZWriterStatistics =
    {0xc91493ab, 0xe1ad, 0x430e, {0x9e, 0xc3, 0x99, 0xff, 0x93, 0x7b, 0x37, 0xdd}};

MIDL_INTERFACE("C91493AB-E1AD-430E-9EC3-99FF937B37DD")
IZWriterStatistics : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetVideoCounts(ZWriterVideoCounts* counts) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZWriterStatistics, 0xc91493ab, 0xe1ad, 0x430e, 0x9e, 0xc3, 0x99, 0xff, 0x93, 0x7b, 0x37, 0xdd)
#endif

// What a writer's sound inputs made of the samples they were given in the last session, counted
// as the pictures are (all sound inputs together). Once the session has ended they balance:
// received - dropped = written + beforeSound + left.
struct ZWriterSoundCounts {
    LONG received;    // samples the sound inputs took
    LONG dropped;     // samples the writer could not place (no usable time) or keep (a buffer that
                      // cannot be read, no memory)
    LONG written;     // sound packets handed to the format
    LONG beforeSound; // packets of a second sound input freed unwritten because the leading sound
                      // had not started yet
    LONG left;        // samples a flush, the stop position or the end of the stream or session left
                      // unwritten, queued or still coming
};
static_assert(sizeof(ZWriterSoundCounts) == 20, "five 32-bit counts");

// The statistics with the sound's counts. A separate interface, so that a host that asks an older
// writer for it is told E_NOINTERFACE rather than calling past the end of its table.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IZWriterStatistics2 =
    {0xb50eb4f6, 0x087a, 0x4286, {0x9e, 0xca, 0xd0, 0xf1, 0x0a, 0x7e, 0x83, 0xfc}};

MIDL_INTERFACE("B50EB4F6-087A-4286-9ECA-D0F10A7E83FC")
IZWriterStatistics2 : public IZWriterStatistics {
public:
    virtual HRESULT STDMETHODCALLTYPE GetSoundCounts(ZWriterSoundCounts* counts) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZWriterStatistics2, 0xb50eb4f6, 0x087a, 0x4286, 0x9e, 0xca, 0xd0, 0xf1, 0x0a, 0x7e, 0x83, 0xfc)
#endif
