// The targets defined beside the table's own file, which lists them all.
#pragma once

#include "FuzzTargets.h"

extern const SFuzzTarget kIniTarget;
extern const SFuzzTarget kLangTarget;
extern const SFuzzTarget kControlIdTarget;
extern const SFuzzTarget kLauncherCommandTarget;
extern const SFuzzTarget kMediaFileTarget;
extern const SFuzzTarget kMediaUrlTarget;
extern const SFuzzTarget kVobSubRarTarget;
extern const SFuzzTarget kOggDemuxTarget;
extern const SFuzzTarget kAviDemuxTarget;
extern const SFuzzTarget kMp4DemuxTarget;
