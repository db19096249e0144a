// The two moves every graph makes with the interfaces it holds or asks for.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace zc {

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The object's interface with a reference, or null (also for a null object).
template <class I>
I* Ask(IUnknown* object, REFIID iid)
{
    I* itf = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))))
        return nullptr;
    return itf;
}

} // namespace zc
