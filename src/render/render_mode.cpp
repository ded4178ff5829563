#include "render/render_mode.h"

#include <cstdint>
#include <vector>

#include "platform/media_runtime_scope.h"
#include "protocol/message_reader.h"
#include "protocol/message_writer.h"
#include "render/render_session.h"

namespace agent {

namespace {

constexpr int kStartupFailed = 2;

}  // namespace

int runRender(platform::Platform& platform, std::istream& in, std::ostream& out) {
    return runRender(platform, in, out, platform::steadyClock());
}

int runRender(platform::Platform& platform, std::istream& in, std::ostream& out, platform::Clock& clock) {
    const MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        writeStatus(out, 0, "COM/Media Foundation startup failed");
        return kStartupFailed;
    }
    RenderSession session(platform, out, clock);
    writeMessage(out, MessageType::Hello, 0, nullptr, 0);

    MessageHeader header;
    std::vector<std::uint8_t> payload;
    while (readMessage(in, header, payload) && header.type != static_cast<std::uint16_t>(MessageType::Stop))
        session.handle(header, payload);
    session.end();
    return 0;
}

}  // namespace agent
