// The call log behind IZStandInDiag: lines written by any thread, read whole.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <string>

class ZCallLog {
public:
    void Add(const wchar_t* format, ...)
    {
        wchar_t line[512];
        va_list args;
        va_start(args, format);
        _vsnwprintf(line, 511, format, args);
        va_end(args);
        line[511] = 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += line;
        m_text += L'\n';
        OutputDebugStringW(line);
    }
    // The private interfaces' answers: a slot no caller uses, and a value only kept and logged.
    HRESULT Unused(int slot)
    {
        Add(L"%d Unused", slot);
        return E_NOTIMPL;
    }
    HRESULT Keep(int slot, const wchar_t* name, int value)
    {
        Add(L"%d %ls %d", slot, name, value);
        return S_OK;
    }

    HRESULT Get(LPWSTR* text)
    {
        if (!text)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t bytes = (m_text.size() + 1) * sizeof(wchar_t);
        *text = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*text)
            return E_OUTOFMEMORY;
        memcpy(*text, m_text.c_str(), bytes);
        return S_OK;
    }

private:
    std::mutex m_mutex;
    std::wstring m_text;
};
