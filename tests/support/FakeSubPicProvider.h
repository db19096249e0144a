// A subtitle provider for tests: its entries come from a table (start in milliseconds, text; an
// entry lasts until the next one starts, as with the real text providers), and every call it gets
// is written to a log that the test reads back. Heap-made, reference counted from 1. As a bitmap
// provider (kind 2) it answers Render by filling the target's lower quarter for entries with text,
// and GetDuration with the time to the next entry. GetText can be held until the test lets it go,
// to catch a consumer that waits on its provider under a lock of its own.
#pragma once

#include <ZSubPicProvider.h>

#include <atomic>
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
    explicit FakeSubPicProvider(std::vector<FakeSubEntry> entries, int kind = SUBPIC_KIND_TEXT)
        : m_entries(std::move(entries)), m_kind(kind)
    {
        m_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_release = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    }

    // From now on GetText waits in the provider until ReleaseGetText.
    void HoldGetText() { ResetEvent(m_release); }
    void ReleaseGetText() { SetEvent(m_release); }
    // Whether a GetText call has come in (held or not) within the time.
    bool WaitGetTextEntered(DWORD timeoutMs) { return WaitForSingleObject(m_entered, timeoutMs) == WAIT_OBJECT_0; }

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
    STDMETHODIMP_(int) GetKind() override { return Log("GetKind", m_kind); }
    STDMETHODIMP GetText(POSITION pos, LPCWSTR* text) override
    {
        const size_t i = Index(pos);
        LogText("GetText " + std::to_string(i));
        SetEvent(m_entered);
        WaitForSingleObject(m_release, INFINITE);
        if (m_kind != SUBPIC_KIND_TEXT)
            return E_NOTIMPL;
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
    STDMETHODIMP Render(POSITION pos, BITMAP* target, RECT* drawn) override
    {
        const size_t i = Index(pos);
        LogText("Render " + std::to_string(i));
        if (m_kind != SUBPIC_KIND_BITMAP)
            return E_NOTIMPL;
        if (!target || !drawn || !target->bmBits || target->bmBitsPixel != 32)
            return E_POINTER;
        SetRectEmpty(drawn);
        if (!i || i > m_entries.size() || m_entries[i - 1].text.empty())
            return S_FALSE;
        // Rows as the bitmap stores them; the rectangle in the same rows.
        const int top = target->bmHeight * 3 / 4;
        for (int y = top; y < target->bmHeight; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(target->bmBits) + size_t(y) * target->bmWidthBytes);
            for (int x = 0; x < target->bmWidth; ++x)
                row[x] = 0x00FFFFFF; // opaque white: alpha holds transparency
        }
        SetRect(drawn, 0, top, target->bmWidth, target->bmHeight);
        return S_OK;
    }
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
    STDMETHODIMP GetDuration(POSITION pos, REFERENCE_TIME* duration) override
    {
        const size_t i = Index(pos);
        LogText("GetDuration " + std::to_string(i));
        if (m_kind != SUBPIC_KIND_BITMAP)
            return E_NOTIMPL;
        if (!duration)
            return E_POINTER;
        if (!i || i > m_entries.size())
            return E_INVALIDARG;
        *duration = i < m_entries.size() ? REFERENCE_TIME(m_entries[i].startMs - m_entries[i - 1].startMs) * 10000 : 0;
        return S_OK;
    }
    STDMETHODIMP SetDelay(REFERENCE_TIME delay) override
    {
        m_delay = delay;
        return Log("SetDelay", S_OK);
    }
    STDMETHODIMP_(REFERENCE_TIME) GetDelay() override { return Log("GetDelay", m_delay.load()); }

protected:
    // Reference counted: a test that answers more interfaces derives.
    virtual ~FakeSubPicProvider()
    {
        CloseHandle(m_entered);
        CloseHandle(m_release);
    }

private:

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
    const int m_kind;
    HANDLE m_entered;
    HANDLE m_release;
    std::atomic<REFERENCE_TIME> m_delay{0};
    volatile LONG m_ref = 1;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
