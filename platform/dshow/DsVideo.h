// The bitmap helpers of the video format records (VIDEOINFOHEADER and friends) that filters use to
// size frames. Each is defined only when the platform headers have not.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>
#include <dvdmedia.h>

#include <cstddef>

// Bytes of a row of `bits` bits, rounded up to whole DWORDs.
#ifndef WIDTHBYTES
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#endif
#ifndef DIBWIDTHBYTES
#define DIBWIDTHBYTES(bi) (DWORD)WIDTHBYTES((DWORD)(bi).biWidth * (DWORD)(bi).biBitCount)
#endif
// Image size of a BITMAPINFOHEADER; a negative height (top-down rows) counts by its magnitude.
#ifndef _DIBSIZE
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
#endif
#ifndef DIBSIZE
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))
#endif

// The BITMAPINFOHEADER inside a VIDEOINFOHEADER or VIDEOINFO.
#ifndef HEADER
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
#endif
// Bytes in front of the bitmap header in the two video format records.
#ifndef SIZE_PREHEADER
#define SIZE_PREHEADER (offsetof(VIDEOINFOHEADER, bmiHeader))
#endif
#ifndef SIZE_PREHEADER2
#define SIZE_PREHEADER2 (offsetof(VIDEOINFOHEADER2, bmiHeader))
#endif
#ifndef SIZE_VIDEOHEADER
#define SIZE_VIDEOHEADER (sizeof(BITMAPINFOHEADER) + SIZE_PREHEADER)
#endif

#ifndef PALETTISED
#define PALETTISED(pbmi) (HEADER(pbmi)->biBitCount <= 8)
#endif
#ifndef TRUECOLOR
#define TRUECOLOR(pbmi) ((TRUECOLORINFO*)(((LPBYTE)&((pbmi)->bmiHeader)) + (pbmi)->bmiHeader.biSize))
#endif
