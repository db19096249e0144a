// The AAC encoder library, libfaac.dll: the configuration record and the seven entry points the
// writer binds at run time, in the library's configuration version 104. Read by the writer's
// binding and by our stand-in library alike. The entry points use __stdcall on 32-bit x86 and are
// exported under their plain names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FAAC_CFG_VERSION 104

#ifdef _WIN32
#define FAACAPI __stdcall
#else
#define FAACAPI
#endif

enum : unsigned {
    FAAC_MPEG4 = 0,
    FAAC_MPEG2 = 1,
    FAAC_MAIN = 1,
    FAAC_LOW = 2,  // the only object type the writer asks for
    FAAC_SSR = 3,
    FAAC_LTP = 4,
    FAAC_RAW_STREAM = 0,
    FAAC_ADTS_STREAM = 1,
    FAAC_INPUT_16BIT = 1,
    FAAC_INPUT_24BIT = 2,
    FAAC_INPUT_32BIT = 3,  // 32-bit integers holding values of the 24-bit range
    FAAC_INPUT_FLOAT = 4,
};

struct faacPsyModel {
    void* model;
    char* name;
};

// Owned by the encoder: the caller changes fields of the record faacEncGetCurrentConfiguration
// hands out and gives it back to faacEncSetConfiguration.
struct faacEncConfiguration {
    int version;                 // FAAC_CFG_VERSION
    char* name;
    char* copyright;
    unsigned int mpegVersion;    // FAAC_MPEG4 or FAAC_MPEG2
    unsigned int aacObjectType;  // FAAC_LOW ...
    unsigned int allowMidside;
    unsigned int useLfe;
    unsigned int useTns;
    unsigned long bitRate;       // per channel, bits per second
    unsigned int bandWidth;      // Hz; 0 lets the encoder choose
    unsigned long quantqual;     // quantiser quality, percent
    unsigned int outputFormat;   // FAAC_RAW_STREAM or FAAC_ADTS_STREAM
    faacPsyModel* psymodellist;
    unsigned int psymodelidx;
    unsigned int inputFormat;    // FAAC_INPUT_...
    int shortctl;
    int channel_map[64];
};

// unsigned long is 32 bits on both Windows targets: the record is laid out alike by the library
// and its callers only if that holds.
static_assert(sizeof(unsigned long) == 4, "LLP64/ILP32 Windows targets only");
static_assert(offsetof(faacEncConfiguration, mpegVersion) == 3 * sizeof(void*), "faac record layout");
#if defined(_WIN64)
static_assert(offsetof(faacEncConfiguration, bitRate) == 44, "faac record layout");
static_assert(offsetof(faacEncConfiguration, psymodellist) == 64, "faac record layout");
static_assert(offsetof(faacEncConfiguration, inputFormat) == 76, "faac record layout");
static_assert(sizeof(faacEncConfiguration) == 344, "faac record layout");
#else
static_assert(offsetof(faacEncConfiguration, bitRate) == 32, "faac record layout");
static_assert(offsetof(faacEncConfiguration, psymodellist) == 48, "faac record layout");
static_assert(offsetof(faacEncConfiguration, inputFormat) == 56, "faac record layout");
static_assert(sizeof(faacEncConfiguration) == 320, "faac record layout");
#endif

typedef void* faacEncHandle;

extern "C" {
// The library's version number; id and copyright are the library's own strings (either may be null).
typedef int(FAACAPI* PFN_faacEncGetVersion)(char** faac_id_string, char** faac_copyright_string);
typedef faacEncConfiguration*(FAACAPI* PFN_faacEncGetCurrentConfiguration)(faacEncHandle encoder);
// 1 when the configuration was taken, 0 when refused.
typedef int(FAACAPI* PFN_faacEncSetConfiguration)(faacEncHandle encoder, faacEncConfiguration* config);
// inputSamples: samples per frame, all channels counted; maxOutputBytes: the largest frame.
typedef faacEncHandle(FAACAPI* PFN_faacEncOpen)(unsigned long sampleRate, unsigned int numChannels,
                                                 unsigned long* inputSamples, unsigned long* maxOutputBytes);
// 0 with a block from the C runtime's malloc (msvcrt), which the caller frees; -1 on failure.
typedef int(FAACAPI* PFN_faacEncGetDecoderSpecificInfo)(faacEncHandle encoder, unsigned char** buffer,
                                                         unsigned long* size);
// Bytes of one coded frame written (0 while the encoder fills its delay), negative on failure or
// when the frame does not fit bufferSize. samplesInput 0 drains the encoder, one frame a call.
typedef int(FAACAPI* PFN_faacEncEncode)(faacEncHandle encoder, int32_t* inputBuffer, unsigned int samplesInput,
                                         unsigned char* outputBuffer, unsigned int bufferSize);
typedef int(FAACAPI* PFN_faacEncClose)(faacEncHandle encoder);
}
