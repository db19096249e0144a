// Opening a subtitle file with the provider that reads its format.
#pragma once

#include <windows.h>

#include <ZSubPicProvider.h>

// VobSub first, then the text formats by their first lines, and SAMI for everything else; the
// chosen provider's failure is the answer (no other provider is tried). S_OK with the provider
// holding one reference, which the caller releases; E_FAIL with a null provider.
HRESULT LoadSubtitleProvider(ISubPicProvider** provider, LPCWSTR path, const SSubOpenParam* param);

// The factories of the other formats: the provider without a reference, or null.
ISubPicProvider* OpenSamiProvider(LPCWSTR path, const SSubOpenParam* param);
ISubPicProvider* OpenVobSubProvider(LPCWSTR path);
