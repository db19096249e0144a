// The writer side of the Windows Media stand-in: a writer whose inputs are the streams of its
// profile, which takes raw pictures and PCM and writes an ASF file through FFmpeg (Windows Media
// Video 7 or 8 and Windows Media Audio V2).
#pragma once

#include "WmProfile.h"


struct AVFormatContext;

class CWmBuffer final : public CComObjectRoot<INSSBuffer> {
public:
    CWmBuffer() = default;
    ZC_BEGIN_INTERFACE_TABLE(CWmBuffer)
        ZC_INTERFACE(INSSBuffer)
    ZC_END_INTERFACE_TABLE()

    static HRESULT Create(DWORD size, INSSBuffer** buffer);

    STDMETHODIMP GetLength(DWORD* length) override;
    STDMETHODIMP SetLength(DWORD length) override;
    STDMETHODIMP GetMaxLength(DWORD* length) override;
    STDMETHODIMP GetBuffer(BYTE** buffer) override;
    STDMETHODIMP GetBufferAndLength(BYTE** buffer, DWORD* length) override;

private:
    std::vector<BYTE> m_bytes;
    DWORD m_length = 0;
};

class CWmInputProps final : public CComObjectRoot<IWMInputMediaProps> {
public:
    CWmInputProps() = default;
    ZC_BEGIN_INTERFACE_TABLE(CWmInputProps)
        ZC_INTERFACE(IWMInputMediaProps)
        ZC_INTERFACE_VIA(IWMMediaProps, IWMInputMediaProps)
    ZC_END_INTERFACE_TABLE()

    static HRESULT Create(const WmMediaType& type, const std::wstring& connectionName, IWMInputMediaProps** props);

    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetConnectionName(WCHAR* name, WORD* count) override;
    STDMETHODIMP GetGroupName(WCHAR* name, WORD* count) override;

private:
    WmMediaType m_type;
    std::wstring m_connectionName;
};

// One stream being written: its encoder, the conversion of its input and its timing.
class WmOutputStream;

class CWmWriter final : public CComObjectRoot<IWMWriter> {
public:
    CWmWriter() = default;
    ~CWmWriter() override;
    ZC_BEGIN_INTERFACE_TABLE(CWmWriter)
        ZC_INTERFACE(IWMWriter)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP SetProfileByID(REFGUID id) override;
    STDMETHODIMP SetProfile(IWMProfile* profile) override;
    STDMETHODIMP SetOutputFilename(const WCHAR* name) override;
    STDMETHODIMP GetInputCount(DWORD* count) override;
    STDMETHODIMP GetInputProps(DWORD input, IWMInputMediaProps** props) override;
    STDMETHODIMP SetInputProps(DWORD input, IWMInputMediaProps* props) override;
    STDMETHODIMP GetInputFormatCount(DWORD input, DWORD* count) override;
    STDMETHODIMP GetInputFormat(DWORD input, DWORD format, IWMInputMediaProps** props) override;
    STDMETHODIMP BeginWriting() override;
    STDMETHODIMP EndWriting() override;
    STDMETHODIMP AllocateSample(DWORD size, INSSBuffer** sample) override;
    STDMETHODIMP WriteSample(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) override;
    STDMETHODIMP Flush() override;

    // Whether a raw input type is one the writer converts: the eight picture formats (with a
    // VIDEOINFOHEADER) for video, PCM of 8, 16 or 24 bits and at most two channels for audio.
    static bool IsAcceptedInput(const WmMediaType& type);

private:
    struct Input {
        WmStreamSettings stream;
        WmMediaType type;
    };

    // Frees what a session left (encoders, the file); the file is not finished.
    void Abandon();

    std::mutex m_lock;
    std::vector<Input> m_inputs;
    bool m_hasProfile = false;
    std::wstring m_fileName;
    AVFormatContext* m_pFormat = nullptr;
    bool m_fileOpen = false;
    std::vector<WmOutputStream*> m_streams;  // owned
};
