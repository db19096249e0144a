// The subtitle provider of the line-based text formats: MicroDVD, SubRip and SSA/ASS.
#pragma once

#include <windows.h>

#include "SubPicProviderImpl.h"
#include "SubtitleText.h"

// What DetectTextSubtitleFormat answers.
enum {
    SUBFORMAT_NONE = -1,
    SUBFORMAT_SAMI = 0,
    SUBFORMAT_MICRODVD = 1,
    SUBFORMAT_SUBRIP = 2,
    SUBFORMAT_SSA = 3,
};

// The format a text subtitle file looks like from its first lines: SUBFORMAT_SAMI also for a file
// that cannot be opened or is too large, SUBFORMAT_NONE when no line matches.
int DetectTextSubtitleFormat(LPCWSTR path);

// One list of entries in file order; a cue is closed by an entry at its end time (empty text,
// none at all in MicroDVD).
class CTextSubFile : public ISubPicProviderImpl {
public:
    CTextSubFile();
    ~CTextSubFile() override;

    // Before Open. A code page below 0 asks for detection, which falls back to `fallback`.
    void SetCodePages(UINT fallback, int requested)
    {
        m_fallbackCodePage = fallback;
        m_requestedCodePage = requested;
    }
    // Frame-numbered formats; taken only when both are above 0.
    void SetFrameRate(int numerator, int denominator);
    void SetCodePageDetector(ISubtitleCodePageDetector* detector) { m_detector = detector; }

    // Reads and parses the file; format SUBFORMAT_NONE detects it first. `color` is where a
    // MicroDVD colour returns (0x00BBGGRR, written as six hex digits as it stands).
    BOOL Open(LPCWSTR path, COLORREF color, int format);
    // The same over text already decoded.
    BOOL OpenText(LPCWSTR text, COLORREF color, int format);
    UINT GetCodePage() const { return m_codePage; }

    STDMETHODIMP_(POSITION) GetHeadPosition() override;
    STDMETHODIMP_(POSITION) GetTailPosition() override;
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
    STDMETHODIMP_(POSITION) GetPrev(POSITION pos) override;
    STDMETHODIMP_(POSITION) FindAt(POSITION hint, REFERENCE_TIME time) override;
    STDMETHODIMP_(int) GetKind() override { return SUBPIC_KIND_TEXT; }
    STDMETHODIMP GetText(POSITION pos, LPCWSTR* text) override;
    STDMETHODIMP GetStart(POSITION pos, REFERENCE_TIME* start) override;
    STDMETHODIMP SetDelay(REFERENCE_TIME delay) override;
    STDMETHODIMP_(REFERENCE_TIME) GetDelay() override;

private:
    BOOL ParseMicroDvd(COLORREF color);
    BOOL ParseSubRip();
    BOOL ParseSsa();
    // A cue of SubRip and SSA: drops the previous cue's end entry when this cue starts within the
    // same half second, then appends the cue and its end entry.
    void AddCue(LONGLONG start, LONGLONG end, LPCWSTR text, LONGLONG& previousEnd);

    CCritSec m_lock;
    CSubTextList m_list;
    CString m_text;
    UINT m_fallbackCodePage = 949;
    int m_requestedCodePage = -1;
    UINT m_codePage = 0;
    int m_fpsNumerator = 23976;
    int m_fpsDenominator = 1000;
    REFERENCE_TIME m_delay = 0;
    ISubtitleCodePageDetector* m_detector = nullptr;
};

// The text of an SSA dialogue with its override blocks turned into style markup; `color` is where
// an empty colour tag returns. `work`, when given, grows by the characters the conversion read
// to find and read the blocks: a line costs in proportion to its length, however its braces lie.
CString ConvertSsaText(LPCWSTR text, COLORREF color, long long* work = nullptr);
// The markup of one override block (without its braces) appended to `markup`; the number of tags
// the block holds, known or not.
int ParseSsaOverrides(LPCWSTR block, COLORREF color, CString& markup);

// The loader's factory: the provider without a reference, or null when the file does not open.
ISubPicProvider* OpenTextSubProvider(LPCWSTR path, const SSubOpenParam* param, int format);
