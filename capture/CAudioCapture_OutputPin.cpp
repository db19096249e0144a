/*
 * Queues audio packets for the pin's thread without ever blocking. Every refused packet is
 * released here, and the result tells the caller whether the pin is gone or stopping (E_FAIL) or
 * merely full.
 */
#include "CAudioCapture_OutputPin.h"

CAudioCapture_OutputPin::CAudioCapture_OutputPin(HRESULT* phr, CSource* filter, const std::vector<CMediaType>& types,
                                                 int streamIndex, HANDLE controlRequest)
    : CCapture_OutputPin(TEXT("Captured Audio Output Pin"), phr, filter, L"Captured Audio Output Pin", types, streamIndex,
                         controlRequest)
{
}

HRESULT CAudioCapture_OutputPin::DeliverPacket(ZPacket* packet)
{
    if (!ThreadExists()) {
        ZReleasePacket(packet);
        return E_FAIL;
    }
    if (Queue().TotalBytes() >= MAX_QUEUE_BYTES || Queue().Count() >= MAX_QUEUE_PACKETS) {
        ZReleasePacket(packet);
        return S_OK;
    }
    if (ControlCommandPending()) {
        ZReleasePacket(packet);
        return E_FAIL;
    }
    Queue().Add(packet);
    return S_OK;
}
