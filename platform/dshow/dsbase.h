// The filter layer in one include: the platform's DirectShow headers and our base classes.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <mmsystem.h>
#ifndef NO_DSHOW_STRSAFE
// Otherwise dshow.h pulls strsafe.h, which poisons wcscpy and friends for everyone after us.
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include "DsDebug.h"
#include "DsUnknown.h"
#include "DsSync.h"
#include "DsThread.h"
#include "DsFactory.h"
#include "DsRefTime.h"
#include "DsMediaType.h"
#include "DsVideo.h"
#include "DsFilter.h"
#include "DsAllocator.h"
#include "DsSource.h"
#include "DsSeeking.h"
#include "DsTransform.h"
#include "DsTransInPlace.h"
#include "DsRenderer.h"
#include "DsClock.h"
#include "DsWindow.h"
#include "DsControl.h"
