/*
 * Records PCM audio through a table of waveIn functions, which are WinMM's unless the constructor
 * is given another table. Open checks the format and opens the device with WaveInProc as its
 * callback. It then carves BUFFER_COUNT equal buffers from one block, prepares and queues them,
 * and starts the device and the feeder thread. WaveInProc only counts finished buffers in
 * m_finished; Feed, on the feeder thread, passes each buffer's recorded bytes to the data callback
 * in queue order and queues it again. Close joins the feeder before it stops, resets and closes
 * the device, so no buffer is requeued on a closed device.
 */
#include "CAudioCapture.h"

#include <process.h>

#include <new>

const ZWaveInApi* ZWinMMWaveIn()
{
    static const ZWaveInApi api = {
        waveInGetNumDevs, waveInOpen, waveInPrepareHeader, waveInUnprepareHeader, waveInAddBuffer,
        waveInStart,      waveInStop, waveInReset,         waveInClose,
    };
    return &api;
}

// The wake event is manual-reset, so Open resets it before it starts the feeder.
CAudioCapture::CAudioCapture(const ZWaveInApi* api)
    : m_api(api ? api : ZWinMMWaveIn()), m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CAudioCapture::~CAudioCapture()
{
    Close();
    if (m_wake)
        CloseHandle(m_wake);
}

BOOL CAudioCapture::Open(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, const ZAudioCallbacks& callbacks,
                         DWORD_PTR user)
{
    if (samplesPerSec == 0 || bitsPerSample == 0 || channels == 0 || !m_wake)
        return FALSE;
    Close();
    // 16-bit stereo gives a block of 4 bytes; fewer than 8 bits in all, as with 4-bit mono, give 0
    // and are refused below.
    const WORD blockAlign = static_cast<WORD>(bitsPerSample * channels / 8);
    // Formed in 64 bits: a silly rate or channel count must not wrap into a small buffer.
    const ULONGLONG bufferBytes =
        static_cast<ULONGLONG>(MulDiv(static_cast<int>(samplesPerSec), BUFFER_MS, 1000)) * bitsPerSample * channels / 8;
    // The cap keeps all BUFFER_COUNT buffers together within 0x7FFFFFFF bytes, so neither the
    // single allocation nor the DWORD lengths can overflow.
    if (blockAlign == 0 || bufferBytes == 0 || bufferBytes > 0x7FFFFFFFULL / BUFFER_COUNT)
        return FALSE;

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSec;
    format.nBlockAlign = blockAlign;
    format.nAvgBytesPerSec = samplesPerSec * blockAlign;
    format.wBitsPerSample = bitsPerSample;

    // The counters are zeroed before the device opens, since the callback may count from then on.
    m_finished.store(0);
    m_collected = 0;
    HWAVEIN device = nullptr;
    if (m_api->Open(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveInProc),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return FALSE;
    m_device = device;
    m_samplesPerSec = samplesPerSec;
    m_bitsPerSample = bitsPerSample;
    m_channels = channels;
    m_callbacks = callbacks;
    m_user = user;
    m_bufferBytes = static_cast<DWORD>(bufferBytes);

    m_headers = new (std::nothrow) WAVEHDR[BUFFER_COUNT]();
    m_buffers = new (std::nothrow) BYTE[static_cast<size_t>(bufferBytes) * BUFFER_COUNT];
    bool ready = m_headers && m_buffers;
    for (int i = 0; ready && i < BUFFER_COUNT; ++i) {
        WAVEHDR& header = m_headers[i];
        header.lpData = reinterpret_cast<LPSTR>(m_buffers + static_cast<size_t>(i) * m_bufferBytes);
        header.dwBufferLength = m_bufferBytes;
        header.dwLoops = 1;
        ready = m_api->PrepareHeader(m_device, &header, sizeof header) == MMSYSERR_NOERROR &&
                m_api->AddBuffer(m_device, &header, sizeof header) == MMSYSERR_NOERROR;
    }
    // The open callback must return exactly 1; any other value fails Open, and Close still calls
    // the close callback on that path.
    if (ready && callbacks.open && callbacks.open(samplesPerSec, bitsPerSample, channels, user) != 1)
        ready = false;
    if (ready)
        ready = m_api->Start(m_device) == MMSYSERR_NOERROR;
    if (ready) {
        ResetEvent(m_wake);
        m_running.store(true);
        m_feeder = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &FeederMain, this, 0, nullptr));
        ready = m_feeder != nullptr;
        if (!ready)
            m_running.store(false);
    }
    // Close undoes whatever part of the setup was done, so a failed Open leaves the object closed.
    if (!ready) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CAudioCapture::Close()
{
    // The feeder is stopped and joined first, so it cannot requeue a buffer while the device is
    // torn down.
    if (m_feeder) {
        m_running.store(false);
        SetEvent(m_wake);
        WaitForSingleObject(m_feeder, INFINITE);
        CloseHandle(m_feeder);
        m_feeder = nullptr;
    }
    if (!m_device)
        return;
    // Whatever stop answers, reset hands every queued buffer back; only then may they be unprepared.
    m_api->Stop(m_device);
    m_api->Reset(m_device);
    for (int i = 0; m_headers && i < BUFFER_COUNT; ++i)
        if (m_headers[i].dwFlags & WHDR_PREPARED)
            m_api->UnprepareHeader(m_device, &m_headers[i], sizeof m_headers[i]);
    bool closed = false;
    // Up to CLOSE_ATTEMPTS tries, sleeping CLOSE_RETRY_MS between them but not after the last.
    for (int attempt = 0; attempt < CLOSE_ATTEMPTS && !closed; ++attempt) {
        closed = m_api->Close(m_device) == MMSYSERR_NOERROR;
        if (!closed && attempt + 1 < CLOSE_ATTEMPTS)
            Sleep(CLOSE_RETRY_MS);
    }
    if (closed) {
        FreeBuffers();
    } else {
        // A device that never closed may still write into its buffers: losing them beats
        // handing the driver freed memory.
        m_headers = nullptr;
        m_buffers = nullptr;
    }
    m_device = nullptr;
    if (m_callbacks.close)
        m_callbacks.close(m_user);
    m_callbacks = {};
    m_user = 0;
    m_samplesPerSec = 0;
    m_bitsPerSample = 0;
    m_channels = 0;
    m_bufferBytes = 0;
    m_finished.store(0);
    m_collected = 0;
}

void CAudioCapture::FreeBuffers()
{
    delete[] m_headers;
    delete[] m_buffers;
    m_headers = nullptr;
    m_buffers = nullptr;
}

void CALLBACK CAudioCapture::WaveInProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    // The driver's thread may call no waveIn function here: it only counts, the feeder does the rest.
    const auto* header = reinterpret_cast<const WAVEHDR*>(param1);
    if (message == WIM_DATA && header && (header->dwFlags & WHDR_DONE))
        reinterpret_cast<CAudioCapture*>(instance)->m_finished.fetch_add(1, std::memory_order_release);
}

unsigned __stdcall CAudioCapture::FeederMain(void* self)
{
    static_cast<CAudioCapture*>(self)->Feed();
    return 0;
}

void CAudioCapture::Feed()
{
    while (m_running.load()) {
        // Wakes every BUFFER_MS, or at once when Close signals the event.
        WaitForSingleObject(m_wake, BUFFER_MS);
        // A pending one-time hold is taken and cleared, so it delays only this round.
        if (const DWORD hold = m_holdOnceMs.exchange(0))
            WaitForSingleObject(m_wake, hold);
        if (!m_running.load())
            break;
        // Every buffer finished since the last round, however many: a late round must not
        // leave the device without buffers.
        while (m_collected != m_finished.load(std::memory_order_acquire)) {
            // Buffers complete in the order they were queued, so the count modulo BUFFER_COUNT
            // names the next one; the acquire load pairs with the callback's release.
            WAVEHDR& header = m_headers[m_collected % BUFFER_COUNT];
            if (m_callbacks.data && header.dwBytesRecorded)
                m_callbacks.data(reinterpret_cast<const BYTE*>(header.lpData), header.dwBytesRecorded, m_user);
            header.dwBytesRecorded = 0;
            m_api->AddBuffer(m_device, &header, sizeof header);
            ++m_collected;
        }
    }
}
