// The packet loop of the writer filters: a packet's bytes go through the pin's stream encoder and
// every result goes to the format's muxer, until the encoder has taken the input and handed out
// what it made of it.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <vector>

#include "ZMuxPacket.h"
#include "ZStreamEncoder.h"
#include "ZWriterInputPin.h"

// Where the loop puts what it produced.
class ZEncodedSink {
public:
    virtual ~ZEncodedSink() {}
    // start: the encoder's time before the call that produced the bytes, stop: after it; the
    // packet's own times where the encoder keeps none, and for bytes passed through.
    virtual HRESULT WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                 REFERENCE_TIME stop, BOOL key) = 0;
};

// Encodes the packet's bytes (no packet: what the encoder still holds) and writes each result.
// A codec that failed (ZENCODE_FAILED) leaves no coded frame: the packet is dropped and E_FAIL
// returned, raw input never goes into a compressed stream. An encoder that hands the input back
// (ZENCODE_PASS_THROUGH) has the packet written whole, with its own sync-point flag.
HRESULT EncodePacket(ZStreamEncoder* encoder, ZWriterInputPin* pin, const ZMuxPacket* packet, BOOL firstPass,
                     ZEncodedSink& sink);

// A writer's WritePacket once its muxer is there: an end marker writes nothing; the bytes go
// through the pin's encoder, or, without one or without bytes, to the sink as they are, at the
// packet's stop time and without the key flag (an empty video packet: a frame that was dropped).
HRESULT WriteMuxPacket(ZMuxPacket* packet, BOOL firstPass, ZEncodedSink& sink);

// The first half of a writer's Close: what every encoder still holds (EndOfStream) goes out
// before the muxer finishes. E_FAIL when some of it could not be written.
HRESULT DrainEncoders(const std::vector<ZWriterInputPin*>& pins, BOOL firstPass, ZEncodedSink& sink);
