// A subtitle provider for tests: its entries come from a table (start in milliseconds, text; an
// entry lasts until the next one starts, as with the real text providers), and every call it gets
// is written to a log that the test reads back. Heap-made, reference counted from 1.
#pragma once

#include <ZSubPicProvider.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct FakeSubEntry {
    int startMs;
    std::wstring text;
};

class FakeSubPicProvider : public ISubPicProvider {
public:
    explicit FakeSubPicProvider(std::vector<FakeSubEntry> entries) : m_entries(std::move(entries)) {}

    // Calls by name, with their arguments ("FindAt 12000000", "GetText 2"), oldest first.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    bool WasCalled(const std::string& name)
    {
        for (const std::string& call : Calls())
            if (call.compare(0, name.size(), name) == 0)
                return true;
        return false;
    }
    LONG RefCount() const { return m_ref; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISubPicProvider) {
            *ppv = static_cast<ISubPicProvider*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = InterlockedDecrement(&m_ref);
        if (n == 0)
            delete this;
        return n;
    }

    STDMETHODIMP_(POSITION) GetHeadPosition() override { return Log("GetHeadPosition", ToPos(m_entries.empty() ? 0 : 1)); }
    STDMETHODIMP_(POSITION) GetTailPosition() override { return Log("GetTailPosition", ToPos(m_entries.size())); }
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override
    {
        const size_t i = Index(pos);
        return Log("GetNext", ToPos(i && i < m_entries.size() ? i + 1 : 0));
    }
    STDMETHODIMP_(POSITION) GetPrev(POSITION pos) override
    {
        const size_t i = Index(pos);
        return Log("GetPrev", ToPos(i > 1 ? i - 1 : 0));
    }
    STDMETHODIMP_(POSITION) FindAt(POSITION, REFERENCE_TIME time) override
    {
        LogText("FindAt " + std::to_string(time));
        const LONGLONG ms = (time + m_delay) / 10000;
        size_t found = 0;
        for (size_t i = 0; i < m_entries.size() && m_entries[i].startMs <= ms; ++i)
            found = i + 1;
        return ToPos(found);
    }
    STDMETHODIMP_(int) GetKind() override { return Log("GetKind", SUBPIC_KIND_TEXT); }
    STDMETHODIMP GetText(POSITION pos, LPCWSTR* text) override
    {
        const size_t i = Index(pos);
        LogText("GetText " + std::to_string(i));
        if (!text)
            return E_POINTER;
        *text = nullptr;
        if (!i)
            return E_INVALIDARG;
        if (i > m_entries.size())
            return S_FALSE;
        *text = m_entries[i - 1].text.c_str();
        return S_OK;
    }
    STDMETHODIMP Render(POSITION, BITMAP*, RECT*) override { return Log("Render", E_NOTIMPL); }
    STDMETHODIMP GetStart(POSITION pos, REFERENCE_TIME* start) override
    {
        const size_t i = Index(pos);
        LogText("GetStart " + std::to_string(i));
        if (!start)
            return E_POINTER;
        if (!i)
            return E_INVALIDARG;
        if (i > m_entries.size()) {
            *start = -1;
            return S_FALSE;
        }
        *start = REFERENCE_TIME(m_entries[i - 1].startMs) * 10000;
        return S_OK;
    }
    STDMETHODIMP GetDuration(POSITION, REFERENCE_TIME*) override { return Log("GetDuration", E_NOTIMPL); }
    STDMETHODIMP SetDelay(REFERENCE_TIME delay) override
    {
        m_delay = delay;
        return Log("SetDelay", S_OK);
    }
    STDMETHODIMP_(REFERENCE_TIME) GetDelay() override { return Log("GetDelay", m_delay); }

private:
    virtual ~FakeSubPicProvider() = default;

    static POSITION ToPos(size_t i) { return reinterpret_cast<POSITION>(i); }
    static size_t Index(POSITION pos) { return reinterpret_cast<size_t>(pos); }
    void LogText(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    template <class T>
    T Log(const char* name, T result)
    {
        LogText(name);
        return result;
    }

    std::vector<FakeSubEntry> m_entries;
    REFERENCE_TIME m_delay = 0;
    volatile LONG m_ref = 1;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
