#include "fakes/fake_video.h"

namespace agent::fakes {

using namespace platform;

namespace {

// Makes a tracked double into `slot` on success, remembering it in `made`.
template <typename Fake, typename Contract>
std::shared_ptr<Fake> make(HResult hr, const ReleaseLog& log, const char* name,
                           std::vector<std::weak_ptr<Fake>>& made, std::shared_ptr<Contract>& slot) {
    if (failed(hr)) {
        slot = nullptr;
        return nullptr;
    }
    auto fake = std::make_shared<Fake>();
    if (log) fake->track(log, name);
    made.push_back(fake);
    slot = fake;
    return fake;
}

}  // namespace

HResult FakeVideoDevice::createVideoProcessorEnumerator(
    const VideoProcessorContentDesc& desc, std::shared_ptr<VideoProcessorEnumerator>& enumerator) {
    enumeratorDescs.push_back(desc);
    const HResult hr = nextResult(enumeratorResults);
    if (auto fake = make(hr, log, "enumerator", enumerators, enumerator)) fake->desc = desc;
    return hr;
}

HResult FakeVideoDevice::createVideoProcessor(VideoProcessorEnumerator& enumerator,
                                              std::uint32_t rateConversionIndex,
                                              std::shared_ptr<VideoProcessor>& processor) {
    processorCalls.push_back({&enumerator, rateConversionIndex});
    const HResult hr = nextResult(processorResults);
    make(hr, log, "processor", processors, processor);
    return hr;
}

HResult FakeVideoDevice::createVideoProcessorInputView(Texture2D& resource,
                                                       VideoProcessorEnumerator& enumerator,
                                                       const VideoProcessorInputViewDesc& desc,
                                                       std::shared_ptr<VideoProcessorInputView>& view) {
    const HResult hr = nextResult(inputViewResults);
    const auto fake = make(hr, log, "input view", inputViews, view);
    inputViewCalls.push_back({&resource, &enumerator, desc, fake.get()});
    return hr;
}

HResult FakeVideoDevice::createVideoProcessorOutputView(Texture2D& resource,
                                                        VideoProcessorEnumerator& enumerator,
                                                        const VideoProcessorOutputViewDesc& desc,
                                                        std::shared_ptr<VideoProcessorOutputView>& view) {
    const HResult hr = nextResult(outputViewResults);
    const auto fake = make(hr, log, "output view", outputViews, view);
    outputViewCalls.push_back({&resource, &enumerator, desc, fake.get()});
    return hr;
}

FakeVideoContext::Call& FakeVideoContext::record(const char* what, VideoProcessor& processor) {
    Call& call = calls.emplace_back();
    call.what = what;
    call.processor = &processor;
    return call;
}

void FakeVideoContext::videoProcessorSetStreamFrameFormat(VideoProcessor& processor,
                                                          std::uint32_t streamIndex,
                                                          VideoFrameFormat format) {
    Call& call = record("frame format", processor);
    call.streamIndex = streamIndex;
    call.format = format;
}

void FakeVideoContext::videoProcessorSetStreamSourceRect(VideoProcessor& processor, std::uint32_t streamIndex,
                                                         bool enable, const Rect& rect) {
    Call& call = record("source rect", processor);
    call.streamIndex = streamIndex;
    call.enable = enable;
    call.rect = rect;
}

void FakeVideoContext::videoProcessorSetStreamDestRect(VideoProcessor& processor, std::uint32_t streamIndex,
                                                       bool enable, const Rect& rect) {
    Call& call = record("dest rect", processor);
    call.streamIndex = streamIndex;
    call.enable = enable;
    call.rect = rect;
}

void FakeVideoContext::videoProcessorSetOutputTargetRect(VideoProcessor& processor, bool enable,
                                                         const Rect& rect) {
    Call& call = record("target rect", processor);
    call.enable = enable;
    call.rect = rect;
}

HResult FakeVideoContext::videoProcessorBlt(VideoProcessor& processor, VideoProcessorOutputView& view,
                                            std::uint32_t outputFrame,
                                            std::span<const VideoProcessorStream> streams) {
    Call& call = record("blt", processor);
    call.outputView = &view;
    call.outputFrame = outputFrame;
    call.streams.assign(streams.begin(), streams.end());
    return nextResult(bltResults);
}

}  // namespace agent::fakes
