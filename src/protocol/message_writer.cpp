#include "protocol/message_writer.h"

#include <algorithm>

namespace agent {

std::mutex& outputLock() {
    // Never destroyed, so a thread that writes during process exit still finds it.
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

void writeMessage(std::ostream& out, MessageType type, std::uint64_t value, const void* payload,
                  std::uint32_t length) {
    MessageHeader header;
    header.type = static_cast<std::uint16_t>(type);
    header.payloadLength = payload != nullptr ? length : 0;
    header.value = value;
    const auto headerBytes = serialize(header);

    std::lock_guard lock(outputLock());
    out.write(reinterpret_cast<const char*>(headerBytes.data()), headerBytes.size());
    if (header.payloadLength != 0) out.write(static_cast<const char*>(payload), header.payloadLength);
    out.flush();
}

void writeStatus(std::ostream& out, std::uint64_t value, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), MaxPayloadLength));
    writeMessage(out, MessageType::Status, value, text.data(), length);
}

}  // namespace agent
