/*
 * A file source filter that reads through the CAsyncStream it was given and reports a stored file
 * name and media type through IFileSourceFilter; Load accepts any name without opening anything.
 */
#include "CFileStreamReader.h"

#include <cwchar>

CFileStreamReader::CFileStreamReader(CAsyncStream* pStream, HRESULT* phr, const CMediaType* pmt)
    : CAsyncReader(TEXT("File stream reader"), nullptr, pStream, phr)
{
    // Without a type, m_mt stays default-constructed.
    if (pmt)
        m_mt = *pmt;
}

STDMETHODIMP CFileStreamReader::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFileStreamReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    (void)pszFileName;
    (void)pmt;
    return S_OK;
}

STDMETHODIMP CFileStreamReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    if (!ppszFileName)
        return E_POINTER;
    *ppszFileName = nullptr;
    // AMGetWideString allocates the copy; if the media type then fails to copy, the string is
    // freed and nulled, so the caller owns nothing on failure.
    HRESULT hr = AMGetWideString(m_szFileName, ppszFileName);
    if (FAILED(hr))
        return hr;
    if (pmt)
    {
        hr = CopyMediaType(pmt, &m_mt);
        if (FAILED(hr))
        {
            CoTaskMemFree(*ppszFileName);
            *ppszFileName = nullptr;
        }
    }
    return hr;
}

BOOL CFileStreamReader::SetCurFile(LPCWSTR pszFileName)
{
    // The test leaves room for the terminator: a name of MAX_PATH - 1 characters fits, and one of
    // MAX_PATH is refused.
    if (!pszFileName || wcslen(pszFileName) >= ARRAYSIZE(m_szFileName))
        return FALSE;
    wcscpy(m_szFileName, pszFileName);
    return TRUE;
}
