// The wave-input recorder behind the audio capture filter: 20 buffers of 50 ms queued at the wave
// mapper, collected by a feeder thread and handed to a data callback.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

// The waveIn functions the recorder calls. Tests pass their own table to play a driver that
// completes buffers on demand, or one whose stop or close fails.
struct ZWaveInApi {
    UINT(WINAPI* GetNumDevs)();
    MMRESULT(WINAPI* Open)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT(WINAPI* PrepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* UnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* AddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* Start)(HWAVEIN);
    MMRESULT(WINAPI* Stop)(HWAVEIN);
    MMRESULT(WINAPI* Reset)(HWAVEIN);
    MMRESULT(WINAPI* Close)(HWAVEIN);
};

// WinMM's own functions.
const ZWaveInApi* ZWinMMWaveIn();

// Called once the device is open; anything but 1 closes it again and fails the open.
using ZAudioOpenNotice = int (*)(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, DWORD_PTR user);
using ZAudioCloseNotice = void (*)(DWORD_PTR user);
// One finished buffer, on the feeder thread.
using ZAudioDataNotice = void (*)(const BYTE* data, DWORD size, DWORD_PTR user);

struct ZAudioCallbacks {
    ZAudioOpenNotice open;
    ZAudioCloseNotice close;
    ZAudioDataNotice data;
};

class CAudioCaptureBase {
public:
    static constexpr int BUFFER_COUNT = 20;
    static constexpr int BUFFER_MS = 50;

    CAudioCaptureBase() = default;
    virtual ~CAudioCaptureBase() = default;
    CAudioCaptureBase(const CAudioCaptureBase&) = delete;
    CAudioCaptureBase& operator=(const CAudioCaptureBase&) = delete;

    virtual BOOL Open(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, const ZAudioCallbacks& callbacks,
                      DWORD_PTR user) = 0;
    virtual void Close() = 0;

protected:
    ZAudioCallbacks m_callbacks = {};
    DWORD_PTR m_user = 0;
    DWORD m_samplesPerSec = 0;
    WORD m_bitsPerSample = 0;
    WORD m_channels = 0;
    HWAVEIN m_device = nullptr;
    DWORD m_bufferBytes = 0;
    WAVEHDR* m_headers = nullptr; // BUFFER_COUNT records
    BYTE* m_buffers = nullptr;    // BUFFER_COUNT × m_bufferBytes
};

class CAudioCapture : public CAudioCaptureBase {
public:
    static constexpr int CLOSE_ATTEMPTS = 40;
    static constexpr DWORD CLOSE_RETRY_MS = 50;

    explicit CAudioCapture(const ZWaveInApi* api = nullptr);
    ~CAudioCapture() override;

    BOOL Open(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, const ZAudioCallbacks& callbacks,
              DWORD_PTR user) override;
    void Close() override;

    // Test hook: the feeder's next round starts `ms` late, as on a machine too busy to run it.
    void HoldFeederOnce(DWORD ms) { m_holdOnceMs.store(ms); }

private:
    static void CALLBACK WaveInProc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
    static unsigned __stdcall FeederMain(void* self);
    void Feed();
    void FreeBuffers();

    const ZWaveInApi* m_api;
    HANDLE m_feeder = nullptr;
    HANDLE m_wake = nullptr; // ends the feeder's nap early at Close
    std::atomic<bool> m_running{false};
    // Completions counted by the device callback and buffers collected by the feeder; buffers
    // complete in the order they were added, so the difference is what waits to be collected.
    std::atomic<unsigned> m_finished{0};
    unsigned m_collected = 0;
    std::atomic<DWORD> m_holdOnceMs{0};
};
