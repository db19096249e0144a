#include "SubtitleLoader.h"

#include "TextSubFile.h"

HRESULT LoadSubtitleProvider(ISubPicProvider** provider, LPCWSTR path, const SSubOpenParam* param)
{
    if (!provider)
        return E_POINTER;
    *provider = nullptr;
    if (!path)
        return E_FAIL;
    ISubPicProvider* opened = OpenVobSubProvider(path);
    if (!opened) {
        const int format = DetectTextSubtitleFormat(path);
        if (format == SUBFORMAT_MICRODVD || format == SUBFORMAT_SUBRIP || format == SUBFORMAT_SSA)
            opened = OpenTextSubProvider(path, param, format);
        else
            opened = OpenSamiProvider(path, param);
    }
    if (!opened)
        return E_FAIL;
    // The factories hand the object over without a reference; the first user's query or
    // AddRef/Release pair would otherwise delete it under the caller.
    opened->AddRef();
    *provider = opened;
    return S_OK;
}
