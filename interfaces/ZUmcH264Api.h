// The outside H.264 encoder library, umc_h264.dll: abstract classes for its encoder, parameters,
// input picture and output buffer, made and deleted only by the library's eight exports (each side
// keeps its own heap). Read by the writer's binding and by our stand-in library alike; both are
// built by one compiler, so the classes' tables agree. The exports use the C calling convention.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : int {
    ZUMC_OK = 0,
    ZUMC_ERR_FAILED = -999,
    ZUMC_ERR_NOT_ENOUGH_BUFFER = -896,  // the output does not fit the media data's buffer
    ZUMC_ERR_NOT_ENOUGH_DATA = -895,    // drained: nothing more is held

    ZUMC_RC_AVERAGE_BITRATE = 2,
    ZUMC_RC_CONSTANT_QUANTISER = 3,

    ZUMC_YUV420 = 5,  // planar 4:2:0

    ZUMC_PICTURE_FRAME = 3,

    ZUMC_FRAME_NONE = 0,
    ZUMC_FRAME_I = 1,
    ZUMC_FRAME_P = 2,
    ZUMC_FRAME_B = 3,

    ZUMC_PROFILE_BASELINE = 66,
};

// The values the encoder is started with.
struct ZUmcH264Settings {
    double frameRate;      // frames per second
    int bitRate;           // bits per second
    int rateControl;       // ZUMC_RC_...
    int keyFrameInterval;  // frames
    int quantI;
    int quantP;
    int quantB;
    int width;
    int height;
    int profile;           // 0 the library's choice, 66 baseline
    int level;             // ×10; 0 the library's choice
    int bFrames;           // 0 in the baseline mode
    int sliceThreads;      // 1: threads split pictures, never delay them (the writer sets it)
};

static_assert(offsetof(ZUmcH264Settings, bitRate) == 8, "umc record layout");
static_assert(sizeof(ZUmcH264Settings) == 8 + 12 * 4, "umc record layout");

class IUmcH264EncoderParams {
public:
    virtual ZUmcH264Settings* Settings() = 0;

protected:
    ~IUmcH264EncoderParams() {}
};

class IUmcVideoData {
public:
    virtual int Init(int width, int height, int colorFormat, int bitDepth) = 0;
    virtual void SetPlane(int index, uint8_t* pointer, size_t pitch, size_t size) = 0;
    virtual void SetFrameType(int type) = 0;
    virtual void SetTime(double start, double end) = 0;
    virtual void SetPictureStructure(int structure) = 0;
    virtual void Close() = 0;

protected:
    ~IUmcVideoData() {}
};

class IUmcMediaData {
public:
    // The caller's buffer: the encoder writes at most size bytes from pointer.
    virtual void SetBuffer(uint8_t* pointer, size_t size) = 0;
    virtual void SetDataSize(size_t size) = 0;
    virtual size_t GetDataSize() = 0;
    virtual int GetFrameType() = 0;

protected:
    ~IUmcMediaData() {}
};

class IUmcH264Encoder {
public:
    virtual int Init(IUmcH264EncoderParams* params) = 0;
    // Codes one picture (input null: drains what is held) into output, Annex B with four-byte
    // start codes. ZUMC_OK, ZUMC_ERR_NOT_ENOUGH_DATA when draining finds nothing, or an error.
    virtual int GetFrame(IUmcVideoData* input, IUmcMediaData* output) = 0;

protected:
    ~IUmcH264Encoder() {}
};

extern "C" {
typedef IUmcH264Encoder* (*PFN_CreateUmcH264Encoder)(void);
typedef void (*PFN_DeleteUmcH264Encoder)(IUmcH264Encoder* encoder);
typedef IUmcH264EncoderParams* (*PFN_CreateUmcH264EncoderParams)(void);
typedef void (*PFN_DeleteUmcH264EncoderParams)(IUmcH264EncoderParams* params);
typedef IUmcVideoData* (*PFN_CreateUmcVideoData)(void);
typedef void (*PFN_DeleteUmcVideoData)(IUmcVideoData* data);
typedef IUmcMediaData* (*PFN_CreateUmcMediaData)(void);
typedef void (*PFN_DeleteUmcMediaData)(IUmcMediaData* data);
}
