#include "ZEncoderFactory.h"

#include <new>

#include "ZAvcodecEncoder.h"

namespace {

// The codec bindings are not part of this build yet: every H.264 and MP3 connection is refused,
// as when their library is missing.
class CNoBindings : public ZEncoderFactory {
public:
    ZStreamEncoder* OpenH264Encoder(ZVideoEngine, const ZVideoSetup&, const CMediaType&, const CMediaType&,
                                    ZPreviewPainter*) override
    {
        return nullptr;
    }
    ZStreamEncoder* OpenMp3Encoder(const ZLameSettings&, const CMediaType&, const CMediaType&) override
    {
        return nullptr;
    }
};

}  // namespace

ZEncoderFactory& ModuleEncoderFactory()
{
    static CNoBindings factory;
    return factory;
}

ZStreamEncoder* OpenAvcodecEncoder(const ZVideoSetup& setup, const CMediaType& input, const CMediaType& output,
                                   ZPreviewPainter* painter)
{
    const ZAvcodecSettings settings = MakeAvcodecSettings(setup);
    ZAvcodecEncoder* encoder = new (std::nothrow) ZAvcodecEncoder(painter);
    if (encoder && !encoder->Open(&input, &output, &settings)) {
        delete encoder;
        encoder = nullptr;
    }
    return encoder;
}
