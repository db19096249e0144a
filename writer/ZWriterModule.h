// The writer module's registration data: every writer filter registers the same single pin, which
// takes video or audio of any subtype.
#pragma once

#include <dsbase.h>

extern const AMOVIESETUP_MEDIATYPE g_ZWriterPinTypes[2];
extern const AMOVIESETUP_PIN g_ZWriterPins[1];

// The registration record of a writer filter (merit MERIT_NORMAL, the pin above).
#define ZWRITER_SETUP_FILTER(clsid, name) {&(clsid), (name), MERIT_NORMAL, 1, g_ZWriterPins}
