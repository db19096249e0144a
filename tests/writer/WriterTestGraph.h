// A writer in the platform's filter graph, fed by sample pushers: state changes and events go
// through IMediaControl and IMediaEvent as an application sees them.
#pragma once

#include "DsTestSupport.h"
#include "WriterTestFormat.h"

#include <functional>
#include <vector>

inline constexpr DWORD kWriterWaitMs = 10000;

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
