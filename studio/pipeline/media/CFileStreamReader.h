#pragma once

#include "CAsyncReader.h"

// The pipeline's own file source: an asynchronous reader over a CSrcFileStream with a media type
// given by the graph code. Load does nothing; the graph code names the file with SetCurFile.
class CFileStreamReader : public CAsyncReader, public IFileSourceFilter
{
public:
    CFileStreamReader(CAsyncStream* pStream, HRESULT* phr, const CMediaType* pmt);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // FALSE, with the name unchanged, for a name that does not fit in MAX_PATH units.
    BOOL SetCurFile(LPCWSTR pszFileName);

private:
    WCHAR m_szFileName[MAX_PATH] = {};
};
