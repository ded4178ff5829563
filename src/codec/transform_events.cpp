#include "codec/transform_events.h"

#include <chrono>
#include <optional>
#include <thread>

namespace agent {

namespace {

// True when an event of `type` was taken; without a type nothing ends the pump before its time.
bool pump(const std::shared_ptr<platform::Transform>& transform,
          std::shared_ptr<platform::MediaEventGenerator>& generator, std::int32_t milliseconds,
          std::optional<std::uint32_t> type) {
    if (!generator) {
        if (!transform) return false;
        generator = transform->queryMediaEventGenerator();
        if (!generator) return false;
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
        if (platform::failed(hr)) return false;
        std::uint32_t taken = 0;
        if (type && event && platform::succeeded(event->getType(taken)) && taken == *type) return true;
    }
    return false;
}

}  // namespace

void dropTransformEvents(const std::shared_ptr<platform::Transform>& transform,
                         std::shared_ptr<platform::MediaEventGenerator>& generator,
                         std::int32_t milliseconds) {
    pump(transform, generator, milliseconds, std::nullopt);
}

bool takeTransformEventsUntil(const std::shared_ptr<platform::Transform>& transform,
                              std::shared_ptr<platform::MediaEventGenerator>& generator,
                              std::int32_t milliseconds, std::uint32_t type) {
    return pump(transform, generator, milliseconds, type);
}

}  // namespace agent
