// A writer in the platform's filter graph, fed by sample pushers: state changes and events go
// through IMediaControl and IMediaEvent as an application sees them.
#pragma once

#include "DsTestSupport.h"
#include "WriterTestFormat.h"

#include <functional>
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
