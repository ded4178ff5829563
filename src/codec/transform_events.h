// The event queue of an asynchronous Media Foundation transform, which must be emptied for the
// transform to go on asking for input and giving output.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/media.h"

namespace agent {

// Takes the transform's events off its queue without waiting and drops them, until
// `milliseconds` have passed on the monotonic clock or the queue fails. The generator is
// obtained from `transform` on first use and kept in `generator`; without one nothing is taken.
void dropTransformEvents(const std::shared_ptr<platform::Transform>& transform,
                         std::shared_ptr<platform::MediaEventGenerator>& generator,
                         std::int32_t milliseconds);

// The same, but it ends as soon as it has taken an event of `type` (a MediaEventType value),
// and then returns true; false when the time ran out, the queue failed or there is none.
bool takeTransformEventsUntil(const std::shared_ptr<platform::Transform>& transform,
                              std::shared_ptr<platform::MediaEventGenerator>& generator,
                              std::int32_t milliseconds, std::uint32_t type);

}  // namespace agent
