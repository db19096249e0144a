/*
 * Drives a packet through its pin's stream encoder and hands each piece of output to a sink.
 * WriteMuxPacket chooses between encoding and writing the bytes directly. EncodePacket loops until
 * the encoder has taken all its input and produces nothing more. DrainEncoders runs EncodePacket
 * with no packet for each encoder whose EndOfStream returns true.
 */
#include "ZPacketLoop.h"

HRESULT EncodePacket(ZStreamEncoder* encoder, ZWriterInputPin* pin, const ZMuxPacket* packet, BOOL firstPass,
                     ZEncodedSink& sink)
{
    const BYTE* data = packet ? packet->data : nullptr;
    const LONG length = packet ? packet->length : 0;
    LONG remaining = length;
    HRESULT hr = S_OK;
    for (;;) {
        BYTE* out = nullptr;
        // An encoder that offers no output buffer of its own writes into the packet's bytes.
        // Without a packet, out stays null.
        if (encoder->GetOutputBuffer(length, &out) <= 0 || !out)
            out = packet ? packet->data : nullptr;
        const REFERENCE_TIME t0 = encoder->GetOutputTime();
        BOOL key = TRUE;
        // The encoder lowers remaining by what it consumed, so the input pointer moves on. With
        // length 1000 and 400 remaining, the input starts at byte 600.
        LONG n = encoder->Encode(data ? data + (length - remaining) : nullptr, &remaining, out, firstPass, &key);
        if (n == ZENCODE_FAILED)
            return E_FAIL;
        const bool passThrough = n == ZENCODE_PASS_THROUGH;
        if (passThrough) {
            if (!packet)
                break;
            out = packet->data;
            n = packet->length;
            key = (packet->flags & ZMUX_SYNC_POINT) ? TRUE : FALSE;
        }
        const REFERENCE_TIME t1 = encoder->GetOutputTime();
        if (n > 0 && out) {
            REFERENCE_TIME start = t0, stop = t1;
            // An encoder that keeps no time reports -1, as the pass-through encoder always does.
            // In that case the packet's own times are used.
            if ((passThrough || t0 == -1 || t1 == -1) && packet) {
                start = packet->start;
                stop = packet->stop;
            }
            if (FAILED(sink.WriteEncoded(pin, out, n, start, stop, key)))
                hr = E_FAIL;
        }
        // A pass-through hands the packet over whole, and asks nothing more.
        if (passThrough || (remaining <= 0 && n <= 0))
            break;
    }
    return hr;
}

HRESULT WriteMuxPacket(ZMuxPacket* packet, BOOL firstPass, ZEncodedSink& sink)
{
    if (!packet || !packet->pin || (packet->flags & ZMUX_END_OF_STREAM))
        return S_OK;
    ZWriterInputPin* pin = packet->pin;
    ZStreamEncoder* encoder = pin->StreamEncoder();
    if (encoder && packet->length > 0)
        return EncodePacket(encoder, pin, packet, firstPass, sink);
    const HRESULT hr = sink.WriteEncoded(pin, packet->data, packet->length, packet->stop, packet->stop, FALSE);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT DrainEncoders(const std::vector<ZWriterInputPin*>& pins, BOOL firstPass, ZEncodedSink& sink)
{
    HRESULT hr = S_OK;
    for (ZWriterInputPin* pin : pins) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (encoder && encoder->EndOfStream() && FAILED(EncodePacket(encoder, pin, nullptr, firstPass, sink)))
            hr = E_FAIL;
    }
    return hr;
}
