// What every subtitle provider shares: the COM object core behind ISubPicProvider, the text entry
// of the list providers and the time lookup over their entry lists.
#pragma once

#include <windows.h>

#include "framework.h"
#include "DsUnknown.h"
#include "DsSync.h"

#include <ZSubPicProvider.h>

// One text entry: shown from its start until the next entry of its list starts. A null text is an
// entry without text (consumers treat it as empty).
struct SSubText {
    INT32 start; // milliseconds
    WCHAR* text; // heap, the provider's

    SSubText(INT32 startMs, WCHAR* ownedText) : start(startMs), text(ownedText) {}
    ~SSubText() { delete[] text; }
    SSubText(const SSubText&) = delete;
    SSubText& operator=(const SSubText&) = delete;
};

// Positions handed out by the list providers are the nodes of such a list.
class CSubTextList : public CList<SSubText*, SSubText*> {
public:
    CSubTextList() = default;
    ~CSubTextList() { DeleteAll(); }
    // Appends an entry with a copy of the text (null stays null).
    POSITION Append(INT32 startMs, LPCWSTR text);
    void DeleteAll();
};

// The entry shown at (time + delay): the walk starts at the hint (the head without one) and goes
// forward or backward from there, so on a list kept in file order the answer depends on the hint.
// 0 before the first entry and for an empty list; after the last entry, the last.
POSITION FindSubTextAt(const CSubTextList& list, POSITION hint, REFERENCE_TIME time, REFERENCE_TIME delay);

// GetText and GetStart of a list provider once it knows its list: E_POINTER, E_INVALIDARG for
// position 0, S_FALSE for a position without an entry (start -1), else S_OK.
HRESULT GetSubTextAt(const CSubTextList& list, POSITION pos, LPCWSTR* text);
HRESULT GetSubStartAt(const CSubTextList& list, POSITION pos, REFERENCE_TIME* start);

// A stored time in milliseconds as the interface reports it.
inline REFERENCE_TIME SubTimeFromMs(LONGLONG ms)
{
    return ms * 10000;
}

// Millisecond values worked out in wider types land in the 32-bit start field.
INT32 ClampSubMs(double ms);

// The base of every provider: a CUnknown whose count starts at 0, answering ISubPicProvider; every
// IUnknown of the object goes to its own non-delegating one (providers are never aggregated).
class ISubPicProviderImpl : public CUnknown, public ISubPicProvider {
public:
    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Kinds that have no such answer.
    STDMETHODIMP GetText(POSITION pos, LPCWSTR* text) override;
    STDMETHODIMP Render(POSITION pos, BITMAP* target, RECT* drawn) override;
    STDMETHODIMP GetDuration(POSITION pos, REFERENCE_TIME* duration) override;

protected:
    explicit ISubPicProviderImpl(LPCTSTR name) : CUnknown(name, nullptr) {}
};
