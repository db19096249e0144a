// The link between the audio capture filter and its recorder: opens and closes the device with the
// filter's format and passes the recorded bytes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "CAudioCapture.h"

// Whoever takes the recorded bytes (the filter), on the recorder's feeder thread.
class ZAudioReceiver {
public:
    virtual void OnAudio(const BYTE* data, DWORD size) = 0;

protected:
    ~ZAudioReceiver() = default;
};

// Makes the holder's recorder; tests replace it with one that feeds bytes of their choosing.
using ZAudioRecorderFactory = std::function<std::unique_ptr<CAudioCaptureBase>()>;

class CAudioCaptureHolder {
public:
    CAudioCaptureHolder(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, ZAudioReceiver* receiver,
                        const ZAudioRecorderFactory& factory);
    ~CAudioCaptureHolder();
    CAudioCaptureHolder(const CAudioCaptureHolder&) = delete;
    CAudioCaptureHolder& operator=(const CAudioCaptureHolder&) = delete;

    // The capturing flag tells whether the device opened.
    BOOL Open();
    void Close();
    BOOL IsCapturing() const { return m_capturing.load(); }

    DWORD SamplesPerSec() const { return m_samplesPerSec; }
    // Bytes a second of the format the device is opened with.
    DWORD BytesPerSecond() const { return m_samplesPerSec * (m_bitsPerSample * m_channels / 8); }

private:
    static int OnOpen(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, DWORD_PTR user);
    static void OnClose(DWORD_PTR user);
    static void OnData(const BYTE* data, DWORD size, DWORD_PTR user);

    std::unique_ptr<CAudioCaptureBase> m_capture;
    std::atomic<BOOL> m_capturing{FALSE};
    DWORD m_samplesPerSec;
    WORD m_bitsPerSample;
    WORD m_channels;
    ZAudioReceiver* m_receiver;
};
