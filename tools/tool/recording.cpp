#include "tool/recording.h"

#include <cerrno>
#include <cstring>

#include "client/printable_text.h"
#include "protocol/frame_preamble.h"
#include "tool/number_text.h"

namespace agent::tool {

namespace {

constexpr auto kRateWindow = std::chrono::seconds(2);

}  // namespace

double RecordingFacts::framesPerSecond() const {
    return seconds > 0 ? static_cast<double>(frames - 1) / seconds : 0;
}

double RecordingFacts::bitsPerSecond() const {
    return seconds > 0 ? static_cast<double>(bytesAfterFirst) * 8 / seconds : 0;
}

Recording::Recording(std::ostream& stream) : stream_(stream), meter_(kRateWindow) {}

void Recording::add(const client::EncodedFrame& frame, Clock::time_point now) {
    std::lock_guard lock(lock_);
    const auto& unit = frame.accessUnit;
    if (!facts_.writeFailed) {
        errno = 0;
        stream_.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
        stream_.flush();
        if (stream_.good()) {
            facts_.bytesWritten += unit.size();
        } else {
            facts_.writeFailed = true;
            facts_.writeError = errno != 0 ? std::strerror(errno) : "the stream refused the bytes";
        }
    }
    facts_.outOfOrder = facts_.outOfOrder || frame.preamble.frameNumber != facts_.frames + 1;
    ++facts_.frames;
    facts_.bytes += unit.size();
    if (first_) {
        facts_.bytesAfterFirst += unit.size();
        facts_.seconds = std::chrono::duration<double>(now - *first_).count();
    } else {
        first_ = now;
    }
    if (frame.preamble.flags & FrameFlags::KeyFrame) {
        ++facts_.keyFrames;
        lastKeyFrame_ = unit;
    }
    facts_.width = frame.preamble.width;
    facts_.height = frame.preamble.height;
    facts_.encoder = client::printableText(frame.preamble.encoderName);
    facts_.pipeline = client::printableText(frame.preamble.pipeline);
    meter_.add(now, unit.size());
}

void Recording::add(const client::TelemetryMessage& telemetry) {
    std::lock_guard lock(lock_);
    facts_.dropped = telemetry.record.framesDropped;
    facts_.status = client::printableText(telemetry.record.status);
}

void Recording::add(const client::StatusMessage& status) {
    std::lock_guard lock(lock_);
    facts_.status = client::printableText(status.text);
}

RecordingFacts Recording::facts() const {
    std::lock_guard lock(lock_);
    return facts_;
}

std::vector<std::uint8_t> Recording::lastKeyFrame() const {
    std::lock_guard lock(lock_);
    return lastKeyFrame_;
}

std::string Recording::liveLine(Clock::duration recorded, Clock::time_point now) {
    std::lock_guard lock(lock_);
    const Rates rates = meter_.rates(now);
    std::string line = "rec " + fixedDecimals(std::chrono::duration<double>(recorded).count(), 1) + " s | " +
                       std::to_string(facts_.frames) + " frames | " +
                       fixedDecimals(rates.framesPerSecond, 1) + " fps | " +
                       fixedDecimals(rates.bitsPerSecond / 1e6, 2) + " Mbit/s";
    for (const std::string* part : {&facts_.encoder, &facts_.pipeline, &facts_.status})
        if (!part->empty()) line += " | " + *part;
    return line;
}

}  // namespace agent::tool
