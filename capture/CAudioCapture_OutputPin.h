// The audio capture filter's pin: the feeder thread must never wait, so a full queue loses audio.
#pragma once

#include "CVideoCapture_OutputPin.h"

class CAudioCapture_OutputPin : public CCapture_OutputPin {
public:
    static constexpr size_t MAX_QUEUE_BYTES = 1048576;
    static constexpr int MAX_QUEUE_PACKETS = 10000;

    CAudioCapture_OutputPin(HRESULT* phr, CSource* filter, const std::vector<CMediaType>& types, int streamIndex,
                            HANDLE controlRequest);
    // S_OK also when a full queue dropped the packet: a lost packet is not an error of the producer.
    HRESULT DeliverPacket(ZPacket* packet) override;
};
