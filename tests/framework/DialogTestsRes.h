// Resource ids of the framework's dialog tests.
#pragma once

#define IDD_SETTINGS 162
#define IDD_PAGE_ONE 170
#define IDD_PAGE_TWO 171
#define IDC_PATH_EDIT 2197
#define IDC_BROWSE 2198
#define IDC_NAME_EDIT 2201
#define IDC_MISSING 2299
