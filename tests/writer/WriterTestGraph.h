// A writer in the platform's filter graph, fed by sample pushers: state changes and events go
// through IMediaControl and IMediaEvent as an application sees them.
#pragma once

#include "DsTestSupport.h"
#include "WriterTestFormat.h"

#include <functional>
#include <utility>
#include <vector>

inline constexpr DWORD kWriterWaitMs = 10000;

// A white 32-bit canvas to hand the window as its erase DC.
class Canvas {
public:
    Canvas(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = -height; // top-down: row y is y
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        for (int i = 0; i < width * height; i++)
            m_bits[i] = 0x00FFFFFF;
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    COLORREF At(int x, int y) const
    {
        GdiFlush();
        const DWORD px = m_bits[y * m_width + x];
        return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
    }
    bool All(COLORREF colour) const
    {
        for (int y = 0; y < m_height; y++)
            for (int x = 0; x < m_width; x++)
                if (At(x, y) != colour)
                    return false;
        return true;
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    DWORD* m_bits = nullptr;
};

struct GraphEvent {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class WriterGraph {
public:
    WriterGraph();
    ~WriterGraph();
    WriterGraph(const WriterGraph&) = delete;
    WriterGraph& operator=(const WriterGraph&) = delete;

    bool Ready() const { return m_graph && m_control && m_events && m_writer; }
    ZTestWriter* Writer() { return m_writer; }
    IGraphBuilder* Graph() { return m_graph; }

    // A new pusher of this type, connected to the writer's free pin. Null when the connection
    // failed (its result in *phr).
    CSamplePusher* AddSource(const CMediaType& type, long bufferBytes, long buffers = 4, HRESULT* phr = nullptr);
    // The writer pin a pusher is connected to.
    ZWriterInputPin* PinOf(CSamplePusher* pusher);

    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();

    // Reads events until `code` comes (true) or the time is up; every event read is kept.
    bool WaitForEvent(long code, DWORD timeoutMs = kWriterWaitMs);
    // Events read so far, plus any already waiting.
    const std::vector<GraphEvent>& Events();

private:
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEvent* m_events = nullptr;
    ZTestWriter* m_writer = nullptr;
    std::vector<CSamplePusher*> m_pushers;
    std::vector<GraphEvent> m_seen;
};

// A format writer (ZOgmWriter, ZAsfWriter ...) made in this process, in the platform's graph, with
// pushers connected to its free pin; its preview window stays hidden (other tests own the desktop).
template <class W>
class FormatGraph {
public:
    explicit FormatGraph(LPCWSTR name)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&m_graph);
        if (!m_graph)
            return;
        m_graph->QueryInterface(IID_IMediaControl, (void**)&m_control);
        m_graph->QueryInterface(IID_IMediaEvent, (void**)&m_events);
        HRESULT hr = S_OK;
        m_writer = static_cast<W*>(W::CreateInstance(nullptr, &hr));
        if (m_writer)
            m_writer->NonDelegatingAddRef();
        if (FAILED(hr) || !m_writer || FAILED(m_graph->AddFilter(m_writer, name))) {
            m_failed = true;
            return;
        }
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(m_writer->NonDelegatingQueryInterface(IID_IVideoWindow, (void**)&window))) {
            window->put_AutoShow(OAFALSE);
            window->Release();
        }
    }
    virtual ~FormatGraph()
    {
        if (m_control)
            RunBounded("graph Stop at the end", kWriterWaitMs, [&] { m_control->Stop(); });
        for (IUnknown* u : {(IUnknown*)m_events, (IUnknown*)m_control, (IUnknown*)m_graph})
            if (u)
                u->Release();
        for (CSamplePusher* pusher : m_pushers)
            pusher->Release();
        if (m_writer)
            m_writer->NonDelegatingRelease();
    }
    FormatGraph(const FormatGraph&) = delete;
    FormatGraph& operator=(const FormatGraph&) = delete;

    bool Ready() const { return !m_failed && m_writer && m_control && m_events; }
    W* Writer() { return m_writer; }

    // A new pusher of this type connected to the writer's free pin; null when that failed.
    CSamplePusher* Connect(const CMediaType& type, long bufferBytes, HRESULT* phr = nullptr)
    {
        CSamplePusher* pusher = CSamplePusher::Create(type, bufferBytes);
        HRESULT hr = E_FAIL;
        if (pusher) {
            m_pushers.push_back(pusher);
            hr = m_graph->AddFilter(pusher, nullptr);
            if (SUCCEEDED(hr))
                hr = m_graph->ConnectDirect(pusher->OutputPin(), m_writer->GetPin(m_writer->GetPinCount() - 1), &type);
        }
        if (phr)
            *phr = hr;
        return SUCCEEDED(hr) ? pusher : nullptr;
    }
    ZWriterInputPin* PinOf(CSamplePusher* pusher)
    {
        for (int i = 0; i < m_writer->GetPinCount(); i++) {
            auto* pin = static_cast<ZWriterInputPin*>(m_writer->GetPin(i));
            if (pin->GetConnected() == pusher->OutputPin())
                return pin;
        }
        return nullptr;
    }
    const std::vector<CSamplePusher*>& Pushers() const { return m_pushers; }

    HRESULT Pause() { return m_control->Pause(); }
    HRESULT Run() { return m_control->Run(); }
    HRESULT Stop()
    {
        HRESULT hr = E_FAIL;
        RunBounded("graph Stop", kWriterWaitMs, [&] { hr = m_control->Stop(); });
        return hr;
    }
    // Events until `code` arrives or the time is up; all that were read are kept.
    bool WaitForEvent(long code, DWORD timeoutMs = kWriterWaitMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (;;) {
            for (const auto& e : events)
                if (e.first == code)
                    return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return false;
            long got = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (m_events->GetEvent(&got, &p1, &p2, (long)(deadline - now)) == S_OK) {
                events.push_back({got, p1});
                m_events->FreeEventParams(got, p1, p2);
            }
        }
    }
    std::vector<std::pair<long, LONG_PTR>> events;

protected:
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEvent* m_events = nullptr;
    W* m_writer = nullptr;
    bool m_failed = false;
    std::vector<CSamplePusher*> m_pushers;
};
