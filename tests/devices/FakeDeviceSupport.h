// What tests use to reach the fake capture devices: a device's moniker display name from the
// system device enumerator, and the device's log read from a graph that holds it.
#pragma once

#include "FakeDevices.h"

#include <dshow.h>

#include <string>
#include <vector>

// The display name of the first moniker of the category whose "CLSID" is the class, or (with a
// null class) the first whose class is none of the fakes' (the system's own device); empty when
// there is none.
std::wstring DeviceDisplayName(REFCLSID category, const CLSID* clsid);

// The fake device in the graph that answers IZcFakeDevice with this class (a reference is added),
// or null.
IZcFakeDevice* FindFakeDevice(IFilterGraph* graph, REFCLSID clsid);

// The device's log lines; `prefix` keeps only the lines that begin with it.
std::vector<std::wstring> FakeDeviceLog(IZcFakeDevice* device, const std::wstring& prefix = L"");

// Sets (or, with an empty list, removes) the line-in's input names for the next filter made.
bool SetLineInInputNames(const std::vector<std::wstring>& names);
// Makes every filter of the device class made from now on refuse Pause with the failure; a success
// removes the setting.
bool SetDevicePauseResult(REFCLSID clsid, HRESULT result);
// Sets one of the REG_DWORD switches of FakeDevices.h for every filter of the class made from now
// on; a null value removes it (the default again).
bool SetDeviceSwitch(REFCLSID clsid, LPCWSTR name, const DWORD* value);
// Lists (or removes) an audio input whose filter cannot be made, for this prefix until removed.
bool RegisterUncreatableAudioInput(bool bRegister);
