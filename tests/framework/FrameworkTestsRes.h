// String ids of the framework tests' string table. 100..111 share one block of 16 entries.
#pragma once

#define IDS_HELLO 101
#define IDS_KOREAN 102
#define IDS_FORMAT 103
#define IDS_MISSING_IN_BLOCK 104
#define IDS_LAST_IN_BLOCK 111
#define IDS_MISSING_BLOCK 5000
