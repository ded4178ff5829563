#include "protocol/message_writer.h"

#include <algorithm>
#include <array>

namespace agent {

std::mutex& outputLock() {
    // Never destroyed, so a thread that writes during process exit still finds it.
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

namespace {

std::array<std::uint8_t, kMessageHeaderSize> headerBytes(MessageType type, std::uint64_t value,
                                                         std::uint32_t length) {
    MessageHeader header;
    header.type = static_cast<std::uint16_t>(type);
    header.payloadLength = length;
    header.value = value;
    return serialize(header);
}

void writeBytes(std::ostream& out, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty())
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void writeMessage(std::ostream& out, MessageType type, std::uint64_t value, const void* payload,
                  std::uint32_t length) {
    const std::uint32_t sent = payload != nullptr ? length : 0;
    const auto header = headerBytes(type, value, sent);

    std::lock_guard lock(outputLock());
    writeBytes(out, header);
    if (sent != 0) out.write(static_cast<const char*>(payload), sent);
    out.flush();
}

void writeMessage(std::ostream& out, MessageType type, std::uint64_t value,
                  std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t length = 0;
    for (const auto part : parts) length += part.size();
    if (length > MaxPayloadLength) return;
    const auto header = headerBytes(type, value, static_cast<std::uint32_t>(length));

    std::lock_guard lock(outputLock());
    writeBytes(out, header);
    for (const auto part : parts) writeBytes(out, part);
    out.flush();
}

void writeStatus(std::ostream& out, std::uint64_t value, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), MaxPayloadLength));
    writeMessage(out, MessageType::Status, value, text.data(), length);
}

}  // namespace agent
