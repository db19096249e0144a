// What the subtitle tests share: an entry list as one comparable text, and a provider that lives
// for a test's scope.
#pragma once

#include <windows.h>

#include <string>

#include <ZSubPicProvider.h>

namespace subtest {

// "start:text" for every entry from the head, joined by '|'; an entry without text shows as
// "start:~".
inline std::wstring Dump(ISubPicProvider* provider)
{
    std::wstring out;
    for (POSITION pos = provider->GetHeadPosition(); pos; pos = provider->GetNext(pos)) {
        REFERENCE_TIME start = 0;
        LPCWSTR text = nullptr;
        provider->GetStart(pos, &start);
        provider->GetText(pos, &text);
        if (!out.empty())
            out += L'|';
        out += std::to_wstring(start / 10000) + L":" + (text ? text : L"~");
    }
    return out;
}

// Takes the first reference of a provider made with a count of 0, and drops it at the end.
template <class T>
class Held {
public:
    explicit Held(T* object) : m_object(object) { m_object->AddRef(); }
    ~Held() { m_object->Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }

private:
    T* m_object;
};

}  // namespace subtest
