// Our COM template library in one include: smart pointers, BSTR and VARIANT owners, the object base
// with its interface table, the module object and class registration, windows with message maps,
// automation over a type library, connection points, the ActiveX control and its container.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include "ComPtr.h"
#include "ComBSTR.h"
#include "ComVariant.h"
#include "ComModule.h"
#include "ComObject.h"
#include "ComRegistry.h"
#include "ComWindow.h"
#include "ComDispatch.h"
#include "ComConnection.h"
#include "ComControl.h"
#include "ComAxHost.h"
