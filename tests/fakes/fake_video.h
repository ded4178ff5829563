// The Direct3D 11 video processor in memory, scripted per call: each creation takes its next
// queued result (kOk when none is left) and records what it was asked for; the context records
// every state call and blit in order. Created objects can be tracked (fakes::Tracked) and are
// watched through weak references, so a test sees whether the caller still holds them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_graphics.h"
#include "platform/video.h"

namespace agent::fakes {

class FakeVideoProcessorEnumerator final : public platform::VideoProcessorEnumerator, public Tracked {
  public:
    platform::VideoProcessorContentDesc desc;
};

class FakeVideoProcessor final : public platform::VideoProcessor, public Tracked {};

class FakeVideoProcessorInputView final : public platform::VideoProcessorInputView, public Tracked {};

class FakeVideoProcessorOutputView final : public platform::VideoProcessorOutputView, public Tracked {};

class FakeVideoDevice final : public platform::VideoDevice, public Tracked {
  public:
    struct ProcessorCall {
        platform::VideoProcessorEnumerator* enumerator = nullptr;
        std::uint32_t rateConversionIndex = 0;
    };
    // `view` is the object made (null on failure), for comparison only: it may be gone.
    template <typename Desc, typename View>
    struct ViewCall {
        platform::Texture2D* texture = nullptr;
        platform::VideoProcessorEnumerator* enumerator = nullptr;
        Desc desc;
        const View* view = nullptr;
    };
    using InputViewCall = ViewCall<platform::VideoProcessorInputViewDesc, platform::VideoProcessorInputView>;
    using OutputViewCall =
        ViewCall<platform::VideoProcessorOutputViewDesc, platform::VideoProcessorOutputView>;

    platform::HResult createVideoProcessorEnumerator(
        const platform::VideoProcessorContentDesc& desc,
        std::shared_ptr<platform::VideoProcessorEnumerator>& enumerator) override;
    platform::HResult createVideoProcessor(platform::VideoProcessorEnumerator& enumerator,
                                           std::uint32_t rateConversionIndex,
                                           std::shared_ptr<platform::VideoProcessor>& processor) override;
    platform::HResult createVideoProcessorInputView(
        platform::Texture2D& resource, platform::VideoProcessorEnumerator& enumerator,
        const platform::VideoProcessorInputViewDesc& desc,
        std::shared_ptr<platform::VideoProcessorInputView>& view) override;
    platform::HResult createVideoProcessorOutputView(
        platform::Texture2D& resource, platform::VideoProcessorEnumerator& enumerator,
        const platform::VideoProcessorOutputViewDesc& desc,
        std::shared_ptr<platform::VideoProcessorOutputView>& view) override;

    std::deque<platform::HResult> enumeratorResults;
    std::deque<platform::HResult> processorResults;
    std::deque<platform::HResult> inputViewResults;
    std::deque<platform::HResult> outputViewResults;

    std::vector<platform::VideoProcessorContentDesc> enumeratorDescs;
    std::vector<ProcessorCall> processorCalls;
    std::vector<InputViewCall> inputViewCalls;
    std::vector<OutputViewCall> outputViewCalls;
    std::vector<std::weak_ptr<FakeVideoProcessorEnumerator>> enumerators;
    std::vector<std::weak_ptr<FakeVideoProcessor>> processors;
    std::vector<std::weak_ptr<FakeVideoProcessorInputView>> inputViews;
    std::vector<std::weak_ptr<FakeVideoProcessorOutputView>> outputViews;
    // Names the enumerator, processor and views it makes into this log when set.
    ReleaseLog log;
};

class FakeVideoContext final : public platform::VideoContext, public Tracked {
  public:
    // One entry per call, in call order; `what` names the operation.
    struct Call {
        std::string what;
        platform::VideoProcessor* processor = nullptr;
        std::uint32_t streamIndex = 0;
        bool enable = false;
        platform::Rect rect;
        platform::VideoFrameFormat format = platform::VideoFrameFormat::Progressive;
        platform::VideoProcessorOutputView* outputView = nullptr;
        std::uint32_t outputFrame = 0;
        std::vector<platform::VideoProcessorStream> streams;
    };

    void videoProcessorSetStreamFrameFormat(platform::VideoProcessor& processor, std::uint32_t streamIndex,
                                            platform::VideoFrameFormat format) override;
    void videoProcessorSetStreamSourceRect(platform::VideoProcessor& processor, std::uint32_t streamIndex,
                                           bool enable, const platform::Rect& rect) override;
    void videoProcessorSetStreamDestRect(platform::VideoProcessor& processor, std::uint32_t streamIndex,
                                         bool enable, const platform::Rect& rect) override;
    void videoProcessorSetOutputTargetRect(platform::VideoProcessor& processor, bool enable,
                                           const platform::Rect& rect) override;
    platform::HResult videoProcessorBlt(platform::VideoProcessor& processor,
                                        platform::VideoProcessorOutputView& view, std::uint32_t outputFrame,
                                        std::span<const platform::VideoProcessorStream> streams) override;

    std::vector<Call> calls;
    std::deque<platform::HResult> bltResults;

  private:
    Call& record(const char* what, platform::VideoProcessor& processor);
};

}  // namespace agent::fakes
