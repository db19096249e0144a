// umc_h264.dll: the outside H.264 library's encoder, parameter, picture and buffer objects, over
// libx264: baseline profile, parameter sets before every key frame, no picture held back.
#include <string.h>

#include <new>

#include <ZUmcH264Api.h>

#include "X264Common.h"

namespace {

// Holds one settings record the caller edits through Settings(). Encoder::Init reads it once.
class Params : public IUmcH264EncoderParams {
public:
    // Width and height stay 0, so Init fails until the caller sets them.
    Params()
    {
        memset(&m_settings, 0, sizeof m_settings);
        m_settings.frameRate = 30.0;
        m_settings.bitRate = 1000000;
        m_settings.rateControl = ZUMC_RC_AVERAGE_BITRATE;
        m_settings.keyFrameInterval = 250;
        m_settings.quantI = m_settings.quantP = m_settings.quantB = 26;
        m_settings.profile = ZUMC_PROFILE_BASELINE;
    }
    ZUmcH264Settings* Settings() override { return &m_settings; }
    virtual ~Params() {}

private:
    ZUmcH264Settings m_settings;
};

// Only records pointers to planes the caller owns. Nothing is copied, so the buffers must still be
// there when GetFrame reads them.
class VideoData : public IUmcVideoData {
public:
    // Only 4:2:0 is accepted, and the last argument is ignored.
    int Init(int width, int height, int colorFormat, int) override
    {
        if (width <= 0 || height <= 0 || colorFormat != ZUMC_YUV420)
            return ZUMC_ERR_FAILED;
        m_width = width;
        m_height = height;
        return ZUMC_OK;
    }
    void SetPlane(int index, uint8_t* pointer, size_t pitch, size_t size) override
    {
        // Indexes outside 0..2 are ignored.
        if (index >= 0 && index < 3) {
            m_planes[index] = pointer;
            m_pitches[index] = pitch;
            m_sizes[index] = size;
        }
    }
    // Frame type and times are dropped: the encoder numbers pictures itself.
    void SetFrameType(int) override {}
    void SetTime(double, double) override {}
    void SetPictureStructure(int structure) override { m_structure = structure; }
    // Copy-assigns a fresh object, back to the constructor's state.
    void Close() override { *this = VideoData(); }
    virtual ~VideoData() {}

    // The planes cover the picture they claim.
    bool Valid() const
    {
        // Chroma planes are half size, rounded up: a 641x481 picture needs 321 by 241. Each plane
        // needs a pitch of at least its width and a size of at least pitch times rows.
        const int rows[3] = {m_height, (m_height + 1) / 2, (m_height + 1) / 2};
        const size_t widths[3] = {(size_t)m_width, (size_t)(m_width + 1) / 2, (size_t)(m_width + 1) / 2};
        for (int i = 0; i < 3; i++)
            if (!m_planes[i] || m_pitches[i] < widths[i] || m_sizes[i] < m_pitches[i] * rows[i])
                return false;
        // Only whole frames are accepted; any other picture structure is rejected.
        return m_width > 0 && m_structure == ZUMC_PICTURE_FRAME;
    }

    int m_width = 0;
    int m_height = 0;
    int m_structure = ZUMC_PICTURE_FRAME;
    uint8_t* m_planes[3] = {};
    size_t m_pitches[3] = {};
    size_t m_sizes[3] = {};
};

// Wraps an output buffer the caller owns. GetFrame writes into it and records the size and frame
// type.
class MediaData : public IUmcMediaData {
public:
    void SetBuffer(uint8_t* pointer, size_t size) override
    {
        m_buffer = pointer;
        m_capacity = size;
        m_size = 0;
    }
    // A size beyond the buffer's capacity is clamped to it.
    void SetDataSize(size_t size) override { m_size = size <= m_capacity ? size : m_capacity; }
    size_t GetDataSize() override { return m_size; }
    int GetFrameType() override { return m_frameType; }
    virtual ~MediaData() {}

    uint8_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_size = 0;
    int m_frameType = ZUMC_FRAME_NONE;
};

int FrameTypeOf(int x264Type)
{
    switch (x264Type) {
    case X264_TYPE_IDR:
    case X264_TYPE_I:
        return ZUMC_FRAME_I;
    case X264_TYPE_P:
        return ZUMC_FRAME_P;
    case X264_TYPE_B:
    case X264_TYPE_BREF:
        return ZUMC_FRAME_B;
    default:
        return ZUMC_FRAME_NONE;
    }
}

// Wraps one x264 encoder, opened once by Init and closed by the destructor.
class Encoder : public IUmcH264Encoder {
public:
    virtual ~Encoder()
    {
        if (m_real)
            x264_encoder_close(m_real);
    }

    int Init(IUmcH264EncoderParams* params) override
    {
        // A second Init fails, so settings cannot change after opening.
        if (m_real || !params)
            return ZUMC_ERR_FAILED;
        const ZUmcH264Settings& s = *params->Settings();
        // The negated test also turns away a NaN frame rate.
        if (s.width <= 0 || s.height <= 0 || !(s.frameRate > 0))
            return ZUMC_ERR_FAILED;
        x264_param_t real;
        zx264::ZeroLatencyDefaults(&real);
        real.cpu = zx264::AllowedCpu(zx264::DetectedCallerFlags());
        real.i_width = s.width;
        real.i_height = s.height;
        // Frame rates are kept in thousandths: 29.97 becomes 29970/1000. The time base is its
        // inverse, so pts advance one tick per frame.
        real.i_fps_num = (uint32_t)(s.frameRate * 1000 + 0.5);
        real.i_fps_den = 1000;
        real.i_timebase_num = real.i_fps_den;
        real.i_timebase_den = real.i_fps_num;
        // A value of 0 or less keeps the default, here and for the level.
        if (s.keyFrameInterval > 0)
            real.i_keyint_max = s.keyFrameInterval;
        if (s.level > 0)
            real.i_level_idc = s.level;
        // Parameter sets go out with every key frame, so decoding can start at any of them.
        real.b_repeat_headers = 1;
        if (s.rateControl == ZUMC_RC_CONSTANT_QUANTISER) {
            real.rc.i_rc_method = X264_RC_CQP;
            // Only quantI is used, and an I/P factor of 1 gives P frames the same quantiser.
            real.rc.i_qp_constant = s.quantI;
            real.rc.f_ip_factor = 1.0f;
        } else {
            real.rc.i_rc_method = X264_RC_ABR;
            // x264 takes kbit/s: 1000000 becomes 1000. A rate of 0 or less also gives 1000.
            real.rc.i_bitrate = s.bitRate > 0 ? s.bitRate / 1000 : 1000;
        }
        // The stream's profile is what the decoder configuration record names: always baseline.
        if (x264_param_apply_profile(&real, "baseline") < 0)
            return ZUMC_ERR_FAILED;
        m_real = x264_encoder_open(&real);
        return m_real ? ZUMC_OK : ZUMC_ERR_FAILED;
    }

    int GetFrame(IUmcVideoData* input, IUmcMediaData* output) override
    {
        // The casts assume the objects came from this library's factories below.
        MediaData* out = static_cast<MediaData*>(output);
        if (!m_real || !out || !out->m_buffer)
            return ZUMC_ERR_FAILED;
        // Cleared first, so every early return leaves an empty output.
        out->m_size = 0;
        out->m_frameType = ZUMC_FRAME_NONE;
        x264_picture_t picture, coded;
        x264_picture_init(&picture);
        x264_picture_init(&coded);
        // A null input means draining the frames the encoder holds.
        if (input) {
            const VideoData* in = static_cast<const VideoData*>(input);
            if (!in->Valid())
                return ZUMC_ERR_FAILED;
            picture.img.i_csp = X264_CSP_I420;
            picture.img.i_plane = 3;
            for (int i = 0; i < 3; i++) {
                picture.img.plane[i] = in->m_planes[i];
                picture.img.i_stride[i] = (int)in->m_pitches[i];
            }
            picture.i_pts = m_nextPts++;
        } else if (x264_encoder_delayed_frames(m_real) <= 0) {
            return ZUMC_ERR_NOT_ENOUGH_DATA;
        }
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_encode(m_real, &nals, &count, input ? &picture : nullptr, &coded) < 0)
            return ZUMC_ERR_FAILED;
        // During a drain, no NAL units also means done. With input, an empty result is still
        // ZUMC_OK.
        if (!input && count == 0)
            return ZUMC_ERR_NOT_ENOUGH_DATA;
        // The full size is found before writing anything. Each unit's own start code is swapped
        // for a 4-byte one, so a 1000-byte unit with a 3-byte start code needs 1001.
        size_t needed = 0;
        for (int i = 0; i < count; i++) {
            const int skip = zx264::StartCodeLength(nals[i].p_payload, nals[i].i_payload);
            needed += 4 + nals[i].i_payload - skip;
        }
        // The output stays empty, as cleared above.
        if (needed > out->m_capacity)
            return ZUMC_ERR_NOT_ENOUGH_BUFFER;
        uint8_t* p = out->m_buffer;
        for (int i = 0; i < count; i++) {
            const int skip = zx264::StartCodeLength(nals[i].p_payload, nals[i].i_payload);
            static const uint8_t startCode[4] = {0, 0, 0, 1};
            memcpy(p, startCode, 4);
            memcpy(p + 4, nals[i].p_payload + skip, nals[i].i_payload - skip);
            p += 4 + nals[i].i_payload - skip;
        }
        out->m_size = needed;
        // The frame type is taken from x264's coded picture, and only when units came out.
        out->m_frameType = count > 0 ? FrameTypeOf(coded.i_type) : ZUMC_FRAME_NONE;
        return ZUMC_OK;
    }

private:
    x264_t* m_real = nullptr;
    int64_t m_nextPts = 0;
};

}  // namespace

extern "C" {
// Each delete casts to its own class, so an object must go back through the delete of its own
// create.
IUmcH264Encoder* zumc_create_encoder() { return new (std::nothrow) Encoder; }
void zumc_delete_encoder(IUmcH264Encoder* e) { delete static_cast<Encoder*>(e); }
IUmcH264EncoderParams* zumc_create_params() { return new (std::nothrow) Params; }
void zumc_delete_params(IUmcH264EncoderParams* p) { delete static_cast<Params*>(p); }
IUmcVideoData* zumc_create_video_data() { return new (std::nothrow) VideoData; }
void zumc_delete_video_data(IUmcVideoData* d) { delete static_cast<VideoData*>(d); }
IUmcMediaData* zumc_create_media_data() { return new (std::nothrow) MediaData; }
void zumc_delete_media_data(IUmcMediaData* d) { delete static_cast<MediaData*>(d); }
}
