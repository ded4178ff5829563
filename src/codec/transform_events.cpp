#include "codec/transform_events.h"

#include <chrono>
#include <thread>

namespace agent {

void dropTransformEvents(const std::shared_ptr<platform::Transform>& transform,
                         std::shared_ptr<platform::MediaEventGenerator>& generator,
                         std::int32_t milliseconds) {
    if (!generator) {
        if (!transform) return;
        generator = transform->queryMediaEventGenerator();
        if (!generator) return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < deadline) {
        std::shared_ptr<platform::MediaEvent> event;
        const platform::HResult hr = generator->getEvent(platform::kMfEventFlagNoWait, event);
        if (hr == platform::kMfNoEventsAvailable) {
            std::this_thread::yield();
            continue;
        }
        if (platform::failed(hr)) return;
    }
}

}  // namespace agent
