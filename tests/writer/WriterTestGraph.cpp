/*
 * Builds a filter graph holding the test writer, connects sample pushers to the writer's last pin,
 * and drives Pause, Run and Stop through IMediaControl. Graph events are read through IMediaEvent
 * and kept in m_seen, so WaitForEvent and Events both see everything read by either. If creation
 * fails the constructor returns early and leaves members null, which Ready() reports.
 */
#include "WriterTestGraph.h"

WriterGraph::WriterGraph()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))))
        return;
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
    m_writer = ZTestWriter::Create();
    // If the writer cannot join the graph it is released and nulled, so Ready() turns false and
    // the destructor does not release it a second time.
    if (m_writer && FAILED(m_graph->AddFilter(m_writer, L"writer"))) {
        m_writer->Release();
        m_writer = nullptr;
    }
}

WriterGraph::~WriterGraph()
{
    // The graph is stopped through RunBounded before any interface, pusher or writer is released.
    if (m_control)
        RunBounded("graph Stop at the end", kWriterWaitMs, [&] { m_control->Stop(); });
    if (m_events)
        m_events->Release();
    if (m_control)
        m_control->Release();
    if (m_graph)
        m_graph->Release();
    for (CSamplePusher* pusher : m_pushers)
        pusher->Release();
    if (m_writer)
        m_writer->Release();
}

CSamplePusher* WriterGraph::AddSource(const CMediaType& type, long bufferBytes, long buffers, HRESULT* phr)
{
    HRESULT hr = E_FAIL;
    CSamplePusher* pusher = CSamplePusher::Create(type, bufferBytes, buffers);
    if (pusher) {
        // The pusher is kept even when adding or connecting fails, so the destructor still
        // releases it although null is returned.
        m_pushers.push_back(pusher);
        hr = m_graph->AddFilter(pusher, nullptr);
        if (SUCCEEDED(hr)) {
            // The free pin is always the last one.
            CBasePin* free = m_writer->GetPin(m_writer->GetPinCount() - 1);
            hr = m_graph->ConnectDirect(pusher->OutputPin(), free, &type);
        }
    }
    if (phr)
        *phr = hr;
    return SUCCEEDED(hr) ? pusher : nullptr;
}

ZWriterInputPin* WriterGraph::PinOf(CSamplePusher* pusher)
{
    for (int i = 0; i < m_writer->GetPinCount(); i++) {
        auto* pin = static_cast<ZWriterInputPin*>(m_writer->GetPin(i));
        if (pin->GetConnected() == pusher->OutputPin())
            return pin;
    }
    return nullptr;
}

HRESULT WriterGraph::Pause()
{
    return m_control->Pause();
}

HRESULT WriterGraph::Run()
{
    return m_control->Run();
}

HRESULT WriterGraph::Stop()
{
    HRESULT hr = E_FAIL;
    RunBounded("graph Stop", kWriterWaitMs, [&] { hr = m_control->Stop(); });
    return hr;
}

bool WriterGraph::WaitForEvent(long code, DWORD timeoutMs)
{
    // Events already read by Events() or an earlier wait count, so a code that arrived earlier is
    // found at once.
    for (const GraphEvent& e : m_seen) {
        if (e.code == code)
            return true;
    }
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // The time left is clamped to zero once past the deadline: with a deadline of 5000 and now
        // 5200, the wait is 0.
        const long wait = now >= deadline ? 0 : static_cast<long>(deadline - now);
        long got = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        // The graph's event handle can be set with nothing queued; the wait then ends at once with
        // E_ABORT and the handle is cleared, so the next wait is a real one.
        if (m_events->GetEvent(&got, &p1, &p2, wait) != S_OK) {
            if (GetTickCount64() >= deadline)
                return false;
            continue;
        }
        m_seen.push_back({got, p1, p2});
        m_events->FreeEventParams(got, p1, p2);
        if (got == code)
            return true;
    }
}

const std::vector<GraphEvent>& WriterGraph::Events()
{
    long got = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // A zero timeout takes only the events already queued and never blocks.
    while (m_events->GetEvent(&got, &p1, &p2, 0) == S_OK) {
        m_seen.push_back({got, p1, p2});
        m_events->FreeEventParams(got, p1, p2);
    }
    return m_seen;
}
