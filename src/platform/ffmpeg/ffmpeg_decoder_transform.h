// The H.264 decoder transform over libavcodec's h264 decoder, answering as the platform's
// decoder transform does:
// - the H.264 input type goes first (before it, output types are kMfTypeNotSet); NV12 is the one
//   output type offered, at the stream's size once it is known;
// - every output is packed NV12 at the size of the output type (luma rows, then interleaved
//   chroma rows, both `width` bytes apart), scaled when the stream's picture differs;
// - when the stream's format first becomes known and whenever it changes, processOutput answers
//   kMfStreamChange once and the output type has to be set again before the frame comes out;
// - bytes that do not decode are dropped without failing the call, and so are pictures with a
//   side above 16384, which no output type may carry, so a damaged or hostile stream only costs
//   frames; no buffer is sized by the stream beyond the largest H.264 picture.
// Slice threads at most: frame threads would hold frames back. One thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/ffmpeg/libav_handles.h"
#include "platform/media.h"

namespace agent::platform::ffmpeg {

class FfmpegDecoderTransform final : public Transform,
                                     public std::enable_shared_from_this<FfmpegDecoderTransform> {
  public:
    explicit FfmpegDecoderTransform(const AVCodec& codec);

    HResult getAttributes(std::shared_ptr<AttributeStore>& attributes) override;
    std::shared_ptr<CodecApi> queryCodecApi() override { return nullptr; }
    std::shared_ptr<MediaEventGenerator> queryMediaEventGenerator() override { return nullptr; }

    HResult setInputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override;
    HResult setOutputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override;
    HResult getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                   std::shared_ptr<MediaType>& type) override;
    HResult getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) override;
    HResult getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) override;

    HResult processMessage(TransformMessage message, DxgiDeviceManager* manager) override;
    HResult processInput(std::uint32_t stream, Sample& sample, std::uint32_t flags) override;
    HResult processOutput(std::uint32_t flags, std::span<OutputDataBuffer> buffers,
                          std::uint32_t& status) override;

  private:
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct StreamFormat {
        int width = 0;
        int height = 0;
        int format = 0;
        bool operator==(const StreamFormat&) const = default;
    };

    HResult openDecoder();
    HResult fillPacket(Sample& sample);
    int takeFrame();
    HResult writeOutput(Sample& sample);
    void dropFrame();
    std::optional<Size> offeredSize() const;

    const AVCodec& codec_;
    AttributeStore attributes_;
    std::optional<VideoTypeInfo> input_;
    std::optional<MediaType> outputType_;
    Size outputSize_;

    CodecContextPtr context_;
    PacketPtr packet_;
    FramePtr frame_;
    FrameScaler scaler_;
    bool waiting_ = false;   // a decoded frame is in frame_
    bool draining_ = false;  // the stream was ended; input waits until the decoder is empty
    std::optional<StreamFormat> announced_;
};

}  // namespace agent::platform::ffmpeg
