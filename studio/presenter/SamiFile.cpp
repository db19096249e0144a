/*
 * CSamiFile serves the entries of one language track of a parsed SAMI file through
 * ISubPicProvider, and lets callers choose that track through ISamiLanguage. Open and OpenText
 * refill the parser, then pick a language the way SetLanguage(0) does. SetLanguage only records
 * the id and clears the cached list. The next list method, under m_lock, resolves it with
 * FindEntries. A method that performs that resolution treats the position it was given as stale:
 * Step returns the new head and FindAt drops its hint, while m_reset makes the first FindAt after
 * a change start at the head even when another method resolved the list first.
 */
#include "SamiFile.h"

#include "SubtitleLoader.h"

CSamiFile::CSamiFile() : ISubPicProviderImpl(L"CSamiFile") {}

CSamiFile::~CSamiFile() = default;

STDMETHODIMP CSamiFile::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISamiLanguage)
        return GetInterface(static_cast<ISamiLanguage*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CSamiFile::Open(LPCWSTR path, COLORREF color, BOOL joinLines, int codePage)
{
    m_parser.Free();
    m_parser.SetJoinLines(joinLines);
    m_parser.SetCodePages(0, codePage);
    // Opened runs only when Load succeeds, and it still returns FALSE when no track is left.
    return m_parser.Load(path, color) && Opened();
}

BOOL CSamiFile::OpenText(LPCWSTR text, COLORREF color, BOOL joinLines)
{
    m_parser.Free();
    m_parser.SetJoinLines(joinLines);
    return m_parser.LoadText(text, color) && Opened();
}

BOOL CSamiFile::Opened()
{
    // Empty tracks are gone after loading: any track left has entries.
    if (m_parser.GetTrackCount() == 0)
        return FALSE;
    // With exactly one track this picks that track's language, else 0; it also clears the cached
    // list so the new parse's entries are looked up.
    SetLanguage(0);
    return TRUE;
}

const CSubTextList* CSamiFile::ResolveTrack(bool& justResolved)
{
    justResolved = false;
    if (!m_track) {
        // When FindEntries returns null, m_track stays null, so the lookup is tried again on each
        // later call and justResolved stays false.
        m_track = m_parser.FindEntries(m_language);
        justResolved = m_track != nullptr;
    }
    return m_track;
}

STDMETHODIMP_(POSITION) CSamiFile::GetHeadPosition()
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    return list ? list->GetHeadPosition() : nullptr;
}

STDMETHODIMP_(POSITION) CSamiFile::GetTailPosition()
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    return list ? list->GetTailPosition() : nullptr;
}

// A walk that meets a newly chosen language starts over at its head, whatever it held.
POSITION CSamiFile::Step(POSITION pos, bool forward)
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    if (!list)
        return nullptr;
    if (justResolved)
        return list->GetHeadPosition();
    // A null position stays null: the walk has already ended.
    if (pos) {
        if (forward)
            list->GetNext(pos);
        else
            list->GetPrev(pos);
    }
    return pos;
}

STDMETHODIMP_(POSITION) CSamiFile::GetNext(POSITION pos)
{
    return Step(pos, true);
}

STDMETHODIMP_(POSITION) CSamiFile::GetPrev(POSITION pos)
{
    return Step(pos, false);
}

STDMETHODIMP_(POSITION) CSamiFile::FindAt(POSITION hint, REFERENCE_TIME time)
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    if (!list)
        return nullptr;
    // Clearing m_reset below means only the first search after SetLanguage ignores its hint; later
    // searches use their hints again.
    if (justResolved || m_reset)
        hint = nullptr;
    m_reset = false;
    return FindSubTextAt(*list, hint, time, m_delay);
}

STDMETHODIMP CSamiFile::GetText(POSITION pos, LPCWSTR* text)
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    if (!list) {
        if (text)
            *text = nullptr;
        // With a text pointer it is set to null and E_FAIL reports that no track resolved; without
        // one the answer is E_POINTER, as GetSubTextAt would give.
        return text ? E_FAIL : E_POINTER;
    }
    return GetSubTextAt(*list, pos, text);
}

STDMETHODIMP CSamiFile::GetStart(POSITION pos, REFERENCE_TIME* start)
{
    CAutoLock lock(&m_lock);
    bool justResolved;
    const CSubTextList* list = ResolveTrack(justResolved);
    if (!list)
        return start ? E_FAIL : E_POINTER;
    return GetSubStartAt(*list, pos, start);
}

STDMETHODIMP CSamiFile::SetDelay(REFERENCE_TIME delay)
{
    CAutoLock lock(&m_lock);
    m_delay = delay;
    return S_OK;
}

STDMETHODIMP_(REFERENCE_TIME) CSamiFile::GetDelay()
{
    CAutoLock lock(&m_lock);
    return m_delay;
}

STDMETHODIMP_(int) CSamiFile::GetLanguageCount()
{
    return m_parser.GetTrackCount();
}

STDMETHODIMP_(int) CSamiFile::GetLanguageId(int track)
{
    const SSubtitle* found = m_parser.GetTrack(track);
    return found ? found->languageId : 0;
}

STDMETHODIMP CSamiFile::SetLanguage(int languageId)
{
    CAutoLock lock(&m_lock);
    int chosen = 0;
    // A request of 0 never matches here and falls to the single-track rule. For example, tracks
    // with ids 7 and 9 turn a request of 0 or 5 into 0, while a single track of id 7 turns the
    // same requests into 7.
    if (languageId != 0 && HasLanguage(languageId))
        chosen = languageId;
    else if (m_parser.GetTrackCount() == 1)
        chosen = m_parser.GetTrack(0)->languageId;
    m_language = chosen;
    m_track = nullptr;
    m_reset = true;
    return S_OK;
}

STDMETHODIMP_(int) CSamiFile::GetLanguage()
{
    return m_language;
}

STDMETHODIMP_(BOOL) CSamiFile::HasLanguage(int languageId)
{
    // Id 0 counts as present whenever the file has any track.
    if (languageId == 0)
        return m_parser.GetTrackCount() > 0;
    for (int i = 0; i < m_parser.GetTrackCount(); ++i) {
        if (m_parser.GetTrack(i)->languageId == languageId)
            return TRUE;
    }
    return FALSE;
}

ISubPicProvider* OpenSamiProvider(LPCWSTR path, const SSubOpenParam* param)
{
    if (!param)
        return nullptr;
    // The object leaves here with its count at 0, so a failed open deletes it directly;
    // LoadSubtitleProvider takes the first reference.
    CSamiFile* file = new CSamiFile;
    if (!file->Open(path, COLORREF(param->defaultColor), param->joinLines != 0, param->codePage)) {
        delete file;
        return nullptr;
    }
    return file;
}
