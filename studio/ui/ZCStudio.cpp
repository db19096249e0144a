// ZCStudio.exe: the application object, built before the entry point.
#include "StudioApp.h"

CZCStudioApp theApp;
