#include "protocol/control_reader.h"

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/message_reader.h"

namespace agent {

namespace {

void storeConfig(ControlState& control, std::span<const std::uint8_t> payload) {
    const auto config = parseStreamConfig(payload);
    if (!config) return;
    std::lock_guard lock(control.configLock);
    control.config = *config;
    control.configChanged.exchange(true);
}

}  // namespace

bool applyControlMessage(ControlState& control, const MessageHeader& header,
                         std::span<const std::uint8_t> payload) {
    switch (static_cast<MessageType>(header.type)) {
        case MessageType::Configure:
            storeConfig(control, payload);
            return true;
        case MessageType::Start:
            control.active.exchange(true);
            return true;
        case MessageType::Pause:
            control.active.exchange(false);
            return true;
        case MessageType::RequestKeyFrame:
            control.keyFrameRequested.exchange(true);
            return true;
        case MessageType::Stop:
            control.stopRequested.exchange(true);
            control.active.exchange(false);
            return false;
        default:
            return true;  // render-mode and unknown types: the payload is already read and dropped
    }
}

void runControlReader(ControlState& control, std::istream& in) {
    MessageHeader header;
    std::vector<std::uint8_t> payload;
    while (readMessage(in, header, payload)) {
        if (!applyControlMessage(control, header, payload)) break;
    }
    control.stopRequested.exchange(true);
}

}  // namespace agent
