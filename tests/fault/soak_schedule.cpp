#include "fault/soak_schedule.h"

namespace agent::fault {

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kGdi = StreamFlags::AllowGdiFallback;

SoakAction simpleAction(SoakAction::Kind kind, milliseconds after) {
    SoakAction action;
    action.kind = kind;
    action.after = after;
    return action;
}

SoakAction configureAction(const StreamConfig& config, milliseconds after) {
    SoakAction action;
    action.kind = SoakAction::Configure;
    action.config = config;
    action.after = after;
    return action;
}

SoakAction resizeAction(std::uint16_t width, std::uint16_t height, milliseconds after) {
    SoakAction action;
    action.kind = SoakAction::Resize;
    action.width = width;
    action.height = height;
    action.after = after;
    return action;
}

}  // namespace

std::vector<SoakAction> SoakSchedule::warmUp(milliseconds length) {
    const StreamConfig largest{.fps = 60, .maxWidth = 1920, .bitrateKbps = 80000, .flags = kGdi};
    const milliseconds step = length / 6;
    std::vector<SoakAction> actions;
    actions.push_back(configureAction(largest, milliseconds(0)));
    actions.push_back(simpleAction(SoakAction::Start, milliseconds(0)));
    actions.push_back(resizeAction(800, 600, step));  // duplication lost: GDI takes over
    actions.push_back(resizeAction(kLargestWidth, kLargestHeight, step));
    actions.push_back(configureAction(largest, step));
    StreamConfig gpu = largest;
    gpu.flags |= StreamFlags::UseGpuPipeline | StreamFlags::DrawCursor;
    actions.push_back(configureAction(gpu, step));
    actions.push_back(configureAction(largest, step));
    return actions;
}

StreamConfig SoakSchedule::randomConfig() {
    static constexpr std::uint32_t kMonitors[] = {1, 1, 1, 1, 1, 1, 0, 0, kMissingMonitor};
    static constexpr std::uint32_t kRates[] = {10, 15, 30, 60};
    static constexpr std::uint32_t kWidths[] = {320, 640, 1280, 1920};
    static constexpr std::uint32_t kBitrates[] = {1000, 4000, 12000};
    static constexpr std::uint32_t kIntervals[] = {250, 750, 2000};
    static constexpr std::uint32_t kFlags[] = {kGdi,
                                               kGdi,
                                               kGdi | StreamFlags::DrawCursor,
                                               kGdi | StreamFlags::UseGpuPipeline,
                                               0,
                                               StreamFlags::PreferHardwareEncoder | kGdi};
    return StreamConfig{pick(kMonitors), pick(kRates),     pick(kWidths),
                        pick(kBitrates), pick(kIntervals), pick(kFlags)};
}

SoakAction SoakSchedule::next() {
    const milliseconds after(std::uniform_int_distribution<int>(150, 900)(random_));
    if (paused_) {
        paused_ = false;
        return simpleAction(SoakAction::Start, after);
    }
    switch (std::uniform_int_distribution<int>(0, 11)(random_)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return simpleAction(SoakAction::RequestKeyFrame, after);
        case 4:
        case 5:
        case 6:
            return configureAction(randomConfig(), after);
        case 7:
            paused_ = true;
            return simpleAction(SoakAction::Pause, after);
        case 8:
            return simpleAction(SoakAction::Start, after);
        case 9:
            return simpleAction(SoakAction::RequestKeyFrame, after);
        default: {
            static constexpr std::uint16_t kSizes[][2] = {{1280, 720}, {1024, 576}, {800, 600}, {640, 480}};
            const auto& size = kSizes[std::uniform_int_distribution<std::size_t>(0, 3)(random_)];
            return resizeAction(size[0], size[1], after);
        }
    }
}

}  // namespace agent::fault
