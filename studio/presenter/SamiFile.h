// The subtitle provider of SAMI files: one entry list per language class, and a merged list that
// shows every language of the file at once.
#pragma once

#include <windows.h>

#include "SamPa2.h"
#include "SubPicProviderImpl.h"

#include <atomic>

class CSamiFile : public ISubPicProviderImpl, public ISamiLanguage {
public:
    CSamiFile();
    ~CSamiFile() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    void SetCodePageDetector(ISubtitleCodePageDetector* detector) { m_parser.SetCodePageDetector(detector); }

    // Reads and parses the file; TRUE only when some language has an entry, with the language
    // chosen as SetLanguage(0) chooses it. A negative code page asks for detection.
    BOOL Open(LPCWSTR path, COLORREF color, BOOL joinLines, int codePage);
    // The same over text already decoded.
    BOOL OpenText(LPCWSTR text, COLORREF color, BOOL joinLines);
    const CSamPa2& GetParser() const { return m_parser; }

    // ISubPicProvider, over the entries of the chosen language.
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

    // ISamiLanguage.
    STDMETHODIMP_(int) GetLanguageCount() override;
    // 0 for an index outside the tracks.
    STDMETHODIMP_(int) GetLanguageId(int track) override;
    STDMETHODIMP SetLanguage(int languageId) override;
    STDMETHODIMP_(int) GetLanguage() override;
    STDMETHODIMP_(BOOL) HasLanguage(int languageId) override;

private:
    BOOL Opened();
    POSITION Step(POSITION pos, bool forward);
    // The chosen language's entries, looked up once after each choice; `justResolved` tells the
    // caller that the lookup happened in this call.
    const CSubTextList* ResolveTrack(bool& justResolved);

    CSamPa2 m_parser;
    CCritSec m_lock;
    REFERENCE_TIME m_delay = 0;
    // Read without the lock by GetLanguage, as the interface allows.
    std::atomic<int> m_language{0};
    const CSubTextList* m_track = nullptr;
    // The next FindAt starts at the head: a hint from before a language change names an entry of
    // another list.
    bool m_reset = true;
};
