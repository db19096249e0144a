// Resource ids of the application probe.
#pragma once

#define IDR_MAIN_ACCEL 163
#define ID_RELOAD_SKIN 2192
