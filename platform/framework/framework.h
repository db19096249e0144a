// The application framework: everything a module of the application includes.
#pragma once

#include <windows.h>

#include "ZfDefs.h"
#include "ZfString.h"
#include "ZfCollections.h"
#include "ZfGeometry.h"
#include "ZfGdi.h"
#include "ZfMsgMap.h"
#include "ZfWnd.h"
#include "ZfMenu.h"
#include "ZfControls.h"
#include "ZfDialog.h"
#include "ZfPropSheet.h"
#include "ZfCommonDlg.h"
#include "ZfApp.h"
