/*
 * Implements the entry list shared by list providers, the time search over it, the position
 * accessors and the base object's default answers. Entries own their text copies, and DeleteAll
 * deletes every entry before emptying the list; CSubTextList's destructor does the same.
 * FindSubTextAt, GetSubTextAt and GetSubStartAt work on the list a provider already holds under
 * its lock, and the positions they return are nodes of that list.
 */
#include "SubPicProviderImpl.h"

#include <limits.h>
#include <math.h>
#include <string.h>

POSITION CSubTextList::Append(INT32 startMs, LPCWSTR text)
{
    WCHAR* copy = nullptr;
    if (text) {
        // n counts the terminating NUL, so the copy ends in one.
        const size_t n = wcslen(text) + 1;
        copy = new WCHAR[n];
        memcpy(copy, text, n * sizeof(WCHAR));
    }
    return AddTail(new SSubText(startMs, copy));
}

void CSubTextList::DeleteAll()
{
    for (POSITION pos = GetHeadPosition(); pos;)
        delete GetNext(pos);
    RemoveAll();
}

INT32 ClampSubMs(double ms)
{
    // NaN gives 0 and values at or past the int range give its ends, so the cast never sees an
    // out-of-range value; 1500.7 truncates to 1500.
    if (isnan(ms))
        return 0;
    if (ms >= double(INT_MAX))
        return INT_MAX;
    if (ms <= double(INT_MIN))
        return INT_MIN;
    return INT32(ms);
}

POSITION FindSubTextAt(const CSubTextList& list, POSITION hint, REFERENCE_TIME time, REFERENCE_TIME delay)
{
    // A delay near the type's end must not wrap the sum around to the other end.
    REFERENCE_TIME sum;
    if (__builtin_add_overflow(time, delay, &sum))
        sum = delay > 0 ? LLONG_MAX : LLONG_MIN;
    // REFERENCE_TIME counts 100 ns units, 10000 per millisecond, so a sum of 12,345,678 gives 1234
    // ms; a negative sum counts as 0.
    LONGLONG ms = sum / 10000;
    if (ms < 0)
        ms = 0;

    POSITION pos = hint ? hint : list.GetHeadPosition();
    if (!pos)
        return nullptr;
    // If the start entry is not later than ms, walk forward to the last entry whose successor
    // starts after ms; otherwise walk back to the first entry at or before ms, or null past the
    // head. With starts 0, 1000 and 2000 and ms 1500, a walk from the head stops at 1000, and one
    // from a hint at 2000 steps back to 1000.
    if (list.GetAt(pos)->start <= ms) {
        for (;;) {
            POSITION next = pos;
            list.GetNext(next);
            if (!next || ms < list.GetAt(next)->start)
                return pos;
            pos = next;
        }
    }
    for (;;) {
        list.GetPrev(pos);
        if (!pos || list.GetAt(pos)->start <= ms)
            return pos;
    }
}

HRESULT GetSubTextAt(const CSubTextList& list, POSITION pos, LPCWSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!pos)
        return E_INVALIDARG;
    const SSubText* entry = list.GetAt(pos);
    if (!entry)
        return S_FALSE;
    *text = entry->text;
    return S_OK;
}

HRESULT GetSubStartAt(const CSubTextList& list, POSITION pos, REFERENCE_TIME* start)
{
    if (!start)
        return E_POINTER;
    if (!pos)
        return E_INVALIDARG;
    const SSubText* entry = list.GetAt(pos);
    if (!entry) {
        *start = -1;
        return S_FALSE;
    }
    *start = SubTimeFromMs(entry->start);
    return S_OK;
}

STDMETHODIMP ISubPicProviderImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubPicProvider)
        return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ISubPicProviderImpl::GetText(POSITION, LPCWSTR* text)
{
    // The text is cleared so a caller reading it after the failure sees null.
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ISubPicProviderImpl::Render(POSITION, BITMAP*, RECT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP ISubPicProviderImpl::GetDuration(POSITION, REFERENCE_TIME*)
{
    return E_NOTIMPL;
}
