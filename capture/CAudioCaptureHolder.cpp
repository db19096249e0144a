/*
 * Opens the recorder made by the factory with the stored format, keeps in an atomic flag whether
 * that open succeeded, and routes each recorded buffer to the receiver through the user value.
 */
#include "CAudioCaptureHolder.h"

CAudioCaptureHolder::CAudioCaptureHolder(DWORD samplesPerSec, WORD bitsPerSample, WORD channels,
                                         ZAudioReceiver* receiver, const ZAudioRecorderFactory& factory)
    : m_capture(factory ? factory() : nullptr), m_samplesPerSec(samplesPerSec), m_bitsPerSample(bitsPerSample),
      m_channels(channels), m_receiver(receiver)
{
}

CAudioCaptureHolder::~CAudioCaptureHolder()
{
    Close();
}

BOOL CAudioCaptureHolder::Open()
{
    // Closing first means a repeated Open always starts from a closed recorder.
    Close();
    const ZAudioCallbacks callbacks = {&OnOpen, &OnClose, &OnData};
    // A null recorder, from no factory or a failed one, leaves the flag FALSE.
    m_capturing.store(m_capture && m_capture->Open(m_samplesPerSec, m_bitsPerSample, m_channels, callbacks,
                                                   reinterpret_cast<DWORD_PTR>(m_receiver)));
    return m_capturing.load();
}

void CAudioCaptureHolder::Close()
{
    if (m_capture)
        m_capture->Close();
    m_capturing.store(FALSE);
}

int CAudioCaptureHolder::OnOpen(DWORD, WORD, WORD, DWORD_PTR)
{
    return 1;
}

void CAudioCaptureHolder::OnClose(DWORD_PTR)
{
}

void CAudioCaptureHolder::OnData(const BYTE* data, DWORD size, DWORD_PTR user)
{
    reinterpret_cast<ZAudioReceiver*>(user)->OnAudio(data, size);
}
