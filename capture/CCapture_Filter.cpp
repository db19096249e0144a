/*
 * Runs capture on a CAMThread owned by the filter. Pause from stopped sets the base time and
 * starts the thread, which opens the device and blocks for a command. Stop sends the stop command
 * and waits for the thread to end. Packets reach their pins through HandOver.
 */
#include "CCapture_Filter.h"

#include "CVideoCapture_OutputPin.h"

namespace {

constexpr DWORD CONTROL_STOP = 0;

} // namespace

CCapture_Filter::CCapture_Filter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr, ZTickSource64* ticks)
    : CSource(name, outer, clsid, phr), CAMThread(phr), m_ticks(ticks ? ticks : ZSystemTickSource64())
{
}

STDMETHODIMP CCapture_Filter::Pause()
{
    CAutoLock lock(&m_cStateLock);
    const bool fromStopped = m_State == State_Stopped;
    // Packets made before the first Run are stamped from here, not from the machine's start.
    if (fromStopped)
        m_baseTime = Now();
    const HRESULT hr = CSource::Pause();
    // The thread starts only if the base Pause succeeded, Initialize made something to drive, and
    // no thread is running already.
    if (SUCCEEDED(hr) && fromStopped && CanCapture() && !CAMThread::ThreadExists())
        CAMThread::Create();
    return hr;
}

STDMETHODIMP CCapture_Filter::Stop()
{
    if (CAMThread::ThreadExists()) {
        // CallWorker blocks until ThreadProc replies, so capture has stopped and the queues are
        // cleared before Close waits for the thread to exit.
        CallWorker(CONTROL_STOP);
        CAMThread::Close();
    }
    return CSource::Stop();
}

DWORD CCapture_Filter::ThreadProc()
{
    for (;;) {
        StartCapture();
        // Waits for the request rather than polling for it.
        const DWORD command = GetRequest();
        StopCapture();
        // Any other command restarts capture after the reply.
        if (command != CONTROL_STOP) {
            Reply(0);
            continue;
        }
        // Every pin is flushed before any queue is emptied.
        for (int i = 0; i < m_iPins; ++i)
            static_cast<CCapture_OutputPin*>(m_paStreams[i])->FlushAndPark();
        for (int i = 0; i < m_iPins; ++i)
            static_cast<CCapture_OutputPin*>(m_paStreams[i])->ClearAndResume();
        Reply(0);
        return 0;
    }
}

void CCapture_Filter::HandOver(ZPacket* packet)
{
    for (int i = 0; i < m_iPins; ++i) {
        auto* pin = static_cast<CCapture_OutputPin*>(m_paStreams[i]);
        // Only the first pin with the index is tried; if it is not connected, the packet is
        // released below.
        if (pin->StreamIndex() == packet->m_streamIndex) {
            if (!pin->IsConnected())
                break;
            pin->DeliverPacket(packet);
            return;
        }
    }
    ZReleasePacket(packet);
}

HRESULT ZOnePropertyPage(CAUUID* pages, REFCLSID page)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        // cElems goes back to 0 so a failed call reports no pages.
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = page;
    return S_OK;
}
