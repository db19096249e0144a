// The MP3 encoder library, lame_enc.dll: the flags record and the seven entry points the writer
// binds at run time. Read by the writer's binding and by our stand-in library alike. C calling
// convention on both targets; exports under their plain names.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Handed out by lame_init, owned by the library until lame_close. The caller writes the settings
// here; lame_init_params takes them in. Fields start with the library's defaults.
struct ZLameFlags {
    int num_channels;
    int in_samplerate;
    int out_samplerate;  // 0: the encoder picks
    int brate;           // kbps
    int VBR;             // 0 off (constant), 3 average bit rate, 4 the default VBR
    int VBR_mean_bitrate_kbps;
    int VBR_q;
    int VBR_hard_min;
    int VBR_max_bitrate_kbps;
    int quality;         // 0 best .. 9 fastest
    int mode;            // 0 stereo, 1 joint stereo, 3 mono
    int force_ms;
    int extension;
    int copyright;
    int original;
    int error_protection;
    int bWriteVbrTag;
    int lowpassfreq;     // Hz; 0 the encoder picks, -1 none
    int highpassfreq;
    void* reserved;      // the library's
};

static_assert(offsetof(ZLameFlags, brate) == 12, "lame record layout");
static_assert(offsetof(ZLameFlags, mode) == 40, "lame record layout");
static_assert(offsetof(ZLameFlags, highpassfreq) == 72, "lame record layout");
static_assert(offsetof(ZLameFlags, reserved) == 76 + (sizeof(void*) == 8 ? 4 : 0), "lame record layout");

enum : int {
    ZLAME_VBR_OFF = 0,
    ZLAME_VBR_ABR = 3,
    ZLAME_MODE_STEREO = 0,
    ZLAME_MODE_JOINT = 1,
    ZLAME_MODE_MONO = 3,
};

extern "C" {
typedef ZLameFlags* (*PFN_lame_init)(void);
typedef int (*PFN_lame_close)(ZLameFlags* flags);
// 0 when the settings were taken, negative when refused.
typedef int (*PFN_lame_init_params)(ZLameFlags* flags);
// The encode calls return the MP3 bytes written (0 while the encoder gathers) or negative
// (-1: the buffer was too small).
typedef int (*PFN_lame_encode_buffer)(ZLameFlags* flags, const short* left, const short* right, int samples,
                                      unsigned char* mp3, int mp3Size);
typedef int (*PFN_lame_encode_buffer_interleaved)(ZLameFlags* flags, short* pcm, int samples,
                                                  unsigned char* mp3, int mp3Size);
// Writes out what the encoder holds, padded to a whole frame; the encoder goes on taking samples
// after it, the stream continuing without a gap.
typedef int (*PFN_lame_encode_flush)(ZLameFlags* flags, unsigned char* mp3, int mp3Size);
typedef void (*PFN_lame_mp3_tags_fid)(ZLameFlags* flags, FILE* file);
}
