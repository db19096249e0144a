// The per-pin stream encoder of the writer filters: the mux thread hands it the raw bytes of a
// packet and writes what it returns.
#pragma once

#include <dsbase.h>

// Encode results besides a byte count.
enum : LONG {
    ZENCODE_PASS_THROUGH = -1,  // write the input unchanged (pass-through encoders only)
    ZENCODE_FAILED = -2,        // the codec failed: the packet is dropped and the failure reported
};

class ZStreamEncoder {
public:
    virtual ~ZStreamEncoder() {}
    // 1 when the input is accepted and the codec started; closes first if open.
    virtual int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) = 0;
    virtual void Close() = 0;
    // Bytes written to output (0 for none), ZENCODE_PASS_THROUGH or ZENCODE_FAILED. *length is
    // left holding the input bytes not consumed.
    virtual LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) = 0;
    // Grows the owned output buffer to at least size; its capacity, or 0 (no buffer: the caller
    // uses the packet's own bytes).
    virtual LONG GetOutputBuffer(LONG size, BYTE** buffer) = 0;
    virtual void OnNewSegment(REFERENCE_TIME) {}
    // 100-ns time after the last Encode, or -1 when the encoder does not track time.
    virtual REFERENCE_TIME GetOutputTime() = 0;
    // 1 with the out-of-band header bytes (null and 0 when none); 0 for a null out pointer.
    virtual int GetExtraData(BYTE** bytes, LONG* length) = 0;
    // The input has ended: an encoder that holds samples back turns them into packets, which the
    // following Encode calls with no input hand out. 0 when it holds nothing.
    virtual int EndOfStream() { return 0; }

    const CMediaType& InputType() const { return m_inputType; }
    const CMediaType& OutputType() const { return m_outputType; }
    BOOL IsPassThrough() const { return m_passThrough; }

protected:
    CMediaType m_inputType;
    CMediaType m_outputType;
    BOOL m_passThrough = FALSE;
};
