// The entry points every stand-in filter module shares: class objects over its factory table,
// registration, and the module's start. A module may add registry entries of its own.
#pragma once

#include <dsbase.h>

// Defined by each module: run after (TRUE) or before (FALSE) its filters are (un)registered.
HRESULT ZStandInRegisterExtra(BOOL bRegister);

// The registration record of a filter with one input and one output pin of a major type.
#define ZSTANDIN_TRANSFORM_PINS(name, major)                                                        \
    const AMOVIESETUP_MEDIATYPE name##Types[1] = {{&major, &MEDIASUBTYPE_NULL}};                    \
    const AMOVIESETUP_PIN name[2] = {                                                              \
        {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, name##Types},                  \
        {L"Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, name##Types},                  \
    }
