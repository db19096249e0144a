// Resource ids of the framework's window tests.
#pragma once

#define IDR_TEST_MENU 147
#define ID_SHOW_CAPTURE1 3026
#define ID_INIT_CAPTURE1 3028
#define ID_APP_EXIT 3154
