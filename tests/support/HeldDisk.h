// A recording's disk that a test can hold: while held it takes nothing more; let go, it takes as
// fast as it can, or at a rate the test sets. The recording writes through WriteFunction().
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

namespace zctest {

// WriteFile's signature: what a recording calls to write.
using DiskWriteFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// Polls the condition every few milliseconds up to the bound.
template <class Condition>
bool WaitForDisk(Condition condition, DWORD timeoutMs = 30000)
{
    const DWORD began = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - began > timeoutMs)
            return false;
        ::Sleep(5);
    }
    return true;
}

// Once no one else has the file open, it can be opened without sharing.
inline bool WaitUntilClosed(const std::wstring& path, DWORD timeoutMs = 30000)
{
    return WaitForDisk([&] {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        ::CloseHandle(h);
        return true;
    }, timeoutMs);
}

// The file as it is now, while a recording may still write it.
inline std::string ReadShared(const std::wstring& path)
{
    std::string bytes;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(h, chunk, sizeof(chunk), &read, nullptr) && read)
        bytes.append(chunk, read);
    ::CloseHandle(h);
    return bytes;
}

class HeldDisk {
public:
    virtual ~HeldDisk() = default;
    virtual const std::wstring& Path() const = 0;
    // Null: the system's WriteFile.
    virtual DiskWriteFunction Write() const { return nullptr; }
    virtual void Hold() = 0;
    virtual void LetGo() = 0;
    virtual size_t TakenSize() = 0;
    // Once the writer has closed its end: everything it wrote.
    virtual bool WaitForEnd() = 0;
    virtual std::string Taken() = 0;
    // From now on the disk takes this many bytes a second; 0: as fast as it can.
    void SetRate(size_t bytesPerSecond)
    {
        std::lock_guard<std::mutex> lock(m_paceLock);
        m_rate = bytesPerSecond;
        m_paceStart = ::GetTickCount();
        m_paced = 0;
    }

protected:
    // Holds the caller until a disk of the set rate would have taken these bytes as well.
    void Pace(size_t bytes)
    {
        DWORD wait = 0;
        {
            std::lock_guard<std::mutex> lock(m_paceLock);
            if (m_rate == 0)
                return;
            m_paced += bytes;
            const DWORD due = m_paceStart + static_cast<DWORD>(m_paced * 1000 / m_rate);
            const LONG ahead = static_cast<LONG>(due - ::GetTickCount());
            wait = ahead > 0 ? static_cast<DWORD>(ahead) : 0;
        }
        ::Sleep(wait);
    }

private:
    std::mutex m_paceLock;
    size_t m_rate = 0;
    DWORD m_paceStart = 0;
    size_t m_paced = 0;
};

// A file whose writes keep the writing thread in WriteFile while held, overlapped or not, as Wine's
// writes to a regular file on a slow disk or to a host FIFO do: at a set rate a call returns once
// the disk would have taken all its bytes. One at a time in a process.
class ThreadHoldingDisk : public HeldDisk {
public:
    explicit ThreadHoldingDisk(std::wstring path) : m_path(std::move(path))
    {
        m_go = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
        Current() = this;
    }
    ~ThreadHoldingDisk() override
    {
        // A writer left behind in a held write comes out of it before the disk goes.
        LetGo();
        WaitForDisk([&] { return m_inWrite.load() == 0; });
        Current() = nullptr;
        ::CloseHandle(m_go);
    }
    ThreadHoldingDisk(const ThreadHoldingDisk&) = delete;
    ThreadHoldingDisk& operator=(const ThreadHoldingDisk&) = delete;

    const std::wstring& Path() const override { return m_path; }
    DiskWriteFunction Write() const override { return &WriteHeld; }
    void Hold() override { ::ResetEvent(m_go); }
    void LetGo() override { ::SetEvent(m_go); }
    size_t TakenSize() override { return m_taken; }
    bool WaitForEnd() override { return WaitUntilClosed(m_path); }
    std::string Taken() override { return ReadShared(m_path); }

private:
    static ThreadHoldingDisk*& Current()
    {
        static ThreadHoldingDisk* current = nullptr;
        return current;
    }
    static BOOL WINAPI WriteHeld(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED op)
    {
        ThreadHoldingDisk* disk = Current();
        ++disk->m_inWrite;
        ::WaitForSingleObject(disk->m_go, INFINITE);
        disk->Pace(length);
        DWORD got = 0;
        BOOL ok = ::WriteFile(file, data, length, nullptr, op);
        if (ok || ::GetLastError() == ERROR_IO_PENDING)
            ok = ::GetOverlappedResult(file, op, &got, TRUE);
        if (ok)
            disk->m_taken += got;
        if (written)
            *written = got;
        --disk->m_inWrite;
        return ok;
    }

    std::wstring m_path;
    HANDLE m_go;
    std::atomic<size_t> m_taken{0};
    std::atomic<int> m_inWrite{0};
};

}  // namespace zctest
