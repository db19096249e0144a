// Conversion of incoming video frames into 4:2:0 planes (Y, U, V) for the encoders, and of the
// planes back into RGB for the preview and the thumbnail.
#pragma once

#include <windows.h>
#include <stddef.h>

// Pixel-format codes. ZPIX_FLIP added to a code turns the picture upside down.
enum : DWORD {
    ZPIX_NONE = 0,      // output only: nothing is written
    ZPIX_YV12 = 1,
    ZPIX_YUY2 = 2,
    ZPIX_UYVY = 3,
    ZPIX_I420 = 4,
    ZPIX_YVYU = 5,
    ZPIX_RGB555 = 10,
    ZPIX_RGB565 = 11,
    ZPIX_RGB24 = 100,
    ZPIX_RGB32 = 1000,
    ZPIX_FLIP = 0x80000000u,
};

// Processor feature flags; ZCPU_FORCE in a request means "use these flags, do not detect".
enum : DWORD {
    ZCPU_MMX = 0x01,
    ZCPU_MMXEXT = 0x02,
    ZCPU_SSE = 0x04,
    ZCPU_SSE2 = 0x08,
    ZCPU_3DNOW = 0x10,
    ZCPU_3DNOWEXT = 0x20,
    ZCPU_TSC = 0x40,
    ZCPU_FORCE = 0x80000000u,
};

struct ZPixelConversionInit {
    DWORD cpuFlags;  // in: a request (with ZCPU_FORCE) or anything; out: the flags in use
    DWORD version;   // out: 0x20001
    DWORD build;     // out: 1000
};

// The Y plane has the caller's stride; U and V have half of it.
struct ZYuvPlanes {
    BYTE* y;
    BYTE* u;
    BYTE* v;
};

DWORD DetectCpuFeatures();

// Selects the routines for the whole process. The YUV-to-RGB tables are compile-time constants,
// so buildTables only exists for the callers that ask for them. Always 0.
int InitPixelConversion(ZPixelConversionInit* request, BOOL buildTables);

// Bytes a source frame of this format and size must hold; 0 for an unknown code or a size of 0.
// RGB rows are padded to 4 bytes (DIB rows); YUV rows are not.
size_t GetImageInSize(DWORD format, int width, int height);

// Converts one source frame into the planes. A negative height (or ZPIX_FLIP) turns the picture
// upside down: RGB sources are bottom-up unless turned, YUV sources top-down unless turned.
// Returns -1 for an unknown code, a size of 0, or a source shorter than GetImageInSize.
// Only whole 2 x 2 blocks are converted: an odd last column or row is left as it is.
int ConvertImageIn(const ZYuvPlanes& planes, int width, int height, int yStride, const BYTE* source,
                   DWORD format, size_t sourceLength);

// Writes the planes into the destination (stride in pixels) in the given format; RGB output is
// bottom-up unless turned. ZPIX_NONE writes nothing. -1 for an unknown code.
int ConvertImageOut(const ZYuvPlanes& planes, int width, int height, int yStride, BYTE* destination,
                    int destinationStride, DWORD format);

// Leaves the processor's MMX state (emms) when MMX routines are in use; a no-op otherwise.
void EndPixelConversion();
