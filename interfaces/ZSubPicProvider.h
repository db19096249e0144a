// The subtitle provider: one subtitle file as a time-ordered list of entries. The video filter of
// another module walks it through the vtable, so slot order, argument layout and calling convention
// are a fixed contract. Positions are opaque handles of the provider; they are pointer-sized, so a
// provider can hand out its list nodes on x86_64 as well.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

// Same declaration as the framework's, so either header may come first.
struct ZfPositionTag;
typedef ZfPositionTag* POSITION;

// As strmif.h declares it.
#ifndef REFERENCE_TIME_DEFINED
#define REFERENCE_TIME_DEFINED
typedef LONGLONG REFERENCE_TIME;
#endif

// How a provider opens its file.
struct SSubOpenParam {
    INT32 defaultColor;   // COLORREF to which a colour change returns
    INT32 joinLines;      // SAMI: nonzero joins a cue's text runs with a line break
    INT32 codePage;       // for files without a UTF-16 mark; negative: detect
    INT32 fpsNumerator;   // frame-numbered formats
    INT32 fpsDenominator;
};
static_assert(sizeof(SSubOpenParam) == 20 && offsetof(SSubOpenParam, codePage) == 8 &&
              offsetof(SSubOpenParam, fpsDenominator) == 16, "SSubOpenParam layout");

// What GetKind answers.
enum { SUBPIC_KIND_TEXT = 0, SUBPIC_KIND_BITMAP = 2 };

EXTERN_C const GUID DECLSPEC_SELECTANY IID_ISubPicProvider =
    {0x53aedfeb, 0x8213, 0x4eb0, {0x8d, 0xe3, 0x28, 0x28, 0x2b, 0xc5, 0xa4, 0x2c}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_ISamiLanguage =
    {0x53aedfdb, 0x8213, 0x4eb0, {0x8d, 0xe3, 0x28, 0x28, 0x2b, 0xc5, 0xa4, 0x2c}};
EXTERN_C const GUID DECLSPEC_SELECTANY IID_ISubStream =
    {0x53aedfcb, 0x8213, 0x4eb0, {0x8d, 0xe3, 0x28, 0x28, 0x2b, 0xc5, 0xa4, 0x2c}};

MIDL_INTERFACE("53AEDFEB-8213-4EB0-8DE3-28282BC5A42C")
ISubPicProvider : public IUnknown {
public:
    virtual POSITION STDMETHODCALLTYPE GetHeadPosition() = 0;
    virtual POSITION STDMETHODCALLTYPE GetTailPosition() = 0;
    virtual POSITION STDMETHODCALLTYPE GetNext(POSITION pos) = 0;
    virtual POSITION STDMETHODCALLTYPE GetPrev(POSITION pos) = 0;
    // The entry shown at time + delay; the hint is where a walk may start.
    virtual POSITION STDMETHODCALLTYPE FindAt(POSITION hint, REFERENCE_TIME time) = 0;
    virtual int STDMETHODCALLTYPE GetKind() = 0;
    // The text stays the provider's.
    virtual HRESULT STDMETHODCALLTYPE GetText(POSITION pos, LPCWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(POSITION pos, BITMAP* target, RECT* drawn) = 0;
    // File time, without the delay.
    virtual HRESULT STDMETHODCALLTYPE GetStart(POSITION pos, REFERENCE_TIME* start) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(POSITION pos, REFERENCE_TIME* duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDelay(REFERENCE_TIME delay) = 0;
    virtual REFERENCE_TIME STDMETHODCALLTYPE GetDelay() = 0;
};

MIDL_INTERFACE("53AEDFDB-8213-4EB0-8DE3-28282BC5A42C")
ISamiLanguage : public IUnknown {
public:
    virtual int STDMETHODCALLTYPE GetLanguageCount() = 0;
    virtual int STDMETHODCALLTYPE GetLanguageId(int track) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLanguage(int languageId) = 0;
    virtual int STDMETHODCALLTYPE GetLanguage() = 0;
    virtual BOOL STDMETHODCALLTYPE HasLanguage(int languageId) = 0;
};

MIDL_INTERFACE("53AEDFCB-8213-4EB0-8DE3-28282BC5A42C")
ISubStream : public IUnknown {
public:
    virtual int STDMETHODCALLTYPE GetStreamCount() = 0;
    // The name is CoTaskMem, the caller's to free.
    virtual HRESULT STDMETHODCALLTYPE GetStreamInfo(int ordinal, WCHAR** name, LCID* lcid) = 0;
    virtual int STDMETHODCALLTYPE GetStream() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStream(int ordinal) = 0;
};

// Inline style markup of entry texts: "@@" and one of these characters; the text after it takes the
// new style. A colour code carries six more characters, RRGGBB in hex ("@@^%06x" of 0xRRGGBB); with
// fewer left, or after any other character, the "@@" is ordinary text. Parsers write the codes,
// the text layout reads them.
enum SubtitleStyleCode : WCHAR {
    SUBSTYLE_BOLD_ON = L'<',
    SUBSTYLE_BOLD_OFF = L'>',
    SUBSTYLE_ITALIC_ON = L'/',
    SUBSTYLE_ITALIC_OFF = L'\\',
    SUBSTYLE_UNDERLINE_ON = L'_',
    SUBSTYLE_UNDERLINE_OFF = L'-',
    SUBSTYLE_COLOR = L'^',
};
// What announces a code, and how many characters a colour code holds after the announcement.
#define SUBSTYLE_MARK L"@@"
enum { SUBSTYLE_COLOR_DIGITS = 6 };
