// What the two capture source filters share: a control thread that runs the capture from the pause
// to the stop, the base time of the stamps, and the hand-over of packets to their pin.
#pragma once

#include "dsbase.h"

#include "ZPacket.h"
#include "ZTickSource64.h"

class CCapture_Filter : public CSource, public CAMThread {
public:
    // The base time is taken when the filter pauses from stopped; the control thread starts then.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

protected:
    // ticks: null for the system clock.
    CCapture_Filter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr, ZTickSource64* ticks);

    // Whether Initialize has made what the control thread drives.
    virtual bool CanCapture() const = 0;
    // On the control thread, around each wait for a command.
    virtual void StartCapture() = 0;
    virtual void StopCapture() = 0;

    // Gives the packet to the first pin of its stream index; dropped when that pin is not connected.
    void HandOver(ZPacket* packet);
    LONGLONG Now() { return static_cast<LONGLONG>(m_ticks->GetTick64()) * 10000; }

    ZTickSource64* const m_ticks;
    LONGLONG m_baseTime = 0;

private:
    DWORD ThreadProc() override;
};

// ISpecifyPropertyPages::GetPages of a filter with one page.
HRESULT ZOnePropertyPage(CAUUID* pages, REFCLSID page);
