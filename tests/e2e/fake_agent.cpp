// A stand-in for media-agent that says Hello (or not) and then sends what its one argument
// names: the malformed streams, early ends and hostile behaviour that a parent must report
// clearly and survive. A parent that passes arguments of its own (media-agent-tool's
// --render) names the script in FAKE_AGENT_SCRIPT instead. After its script it reads its input
// to the end, as the agent does, and exits 0 unless the script ends it otherwise.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame_preamble.h"
#include "protocol/message_header.h"
#include "protocol/telemetry_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void send(const Bytes& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

Bytes header(std::uint16_t type, std::uint32_t length, std::uint16_t version = 1) {
    agent::MessageHeader h;
    h.type = type;
    h.version = version;
    h.payloadLength = length;
    const auto bytes = agent::serialize(h);
    return Bytes(bytes.begin(), bytes.end());
}

Bytes message(agent::MessageType type, const Bytes& payload) {
    Bytes bytes = header(static_cast<std::uint16_t>(type), static_cast<std::uint32_t>(payload.size()));
    // GCC 12 at -O3 reports the move of the 20 header bytes into the grown vector's new storage
    // (inside libstdc++'s vector::insert) as out of their bounds or as a read of an empty region;
    // the move copies exactly those bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    bytes.insert(bytes.end(), payload.begin(), payload.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return bytes;
}

void hello() {
    send(header(static_cast<std::uint16_t>(agent::MessageType::Hello), 0));
}

void readInputToEnd() {
    char buffer[4096];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

Bytes frameWithLengths(std::uint32_t announced, std::size_t carried, std::uint64_t number = 1) {
    agent::FramePreamble preamble;
    preamble.dataLength = announced;
    preamble.frameNumber = number;
    const auto bytes = agent::serialize(preamble);
    Bytes payload(bytes.begin(), bytes.end());
    // GCC 12 at -O3 reports the move of the 144 preamble bytes into the grown vector's new
    // storage (inside libstdc++'s vector::resize) as out of their bounds or as a read of an empty
    // region; the move copies exactly those bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    payload.resize(payload.size() + carried, 0x11);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    return message(agent::MessageType::EncodedFrame, payload);
}

const std::map<std::string, std::function<int()>> kScripts{
    // More than a pipe holds after the bad header: a parent that stops reading there would
    // leave this program blocked.
    {"bad-magic",
     [] {
         hello();
         Bytes bad = header(6, 0);
         std::memcpy(bad.data(), "XYZZ", 4);
         send(bad);
         send(Bytes(1 << 20, 0x55));
         return -1;
     }},
    {"bad-version",
     [] {
         hello();
         send(header(6, 0, 2));
         return -1;
     }},
    {"oversize",
     [] {
         hello();
         send(header(6, agent::MaxPayloadLength + 1));
         return -1;
     }},
    {"short-preamble",
     [] {
         hello();
         send(message(agent::MessageType::EncodedFrame, Bytes(100, 0)));
         return -1;
     }},
    {"wrong-data-length",
     [] {
         hello();
         send(frameWithLengths(500, 300));
         return -1;
     }},
    {"short-telemetry",
     [] {
         hello();
         send(message(agent::MessageType::Telemetry, Bytes(10, 0)));
         return -1;
     }},
    {"cut-payload",
     [] {
         hello();
         send(header(static_cast<std::uint16_t>(agent::MessageType::EncodedFrame), 1000));
         send(Bytes(10, 0));
         return 0;
     }},
    {"error-exit",
     [] {
         hello();
         const std::string text = "fatal: the display went away\n";
         return ::write(STDERR_FILENO, text.data(), text.size()) > 0 ? 3 : 4;
     }},
    {"status-exit",
     [] {
         const std::string text = "COM/Media Foundation startup failed";
         send(message(agent::MessageType::Status, Bytes(text.begin(), text.end())));
         return 2;
     }},
    {"garbage-first",
     [] {
         send(Bytes(20, 0x47));
         return -1;
     }},
    {"silent", [] { return -1; }},
    // Hello, then never a read of its input: a parent's writes fill the pipe and stay there.
    {"deaf",
     [] {
         hello();
         for (;;) ::pause();
         return 0;
     }},
    // The largest Status the wire allows, led by the bytes that drive a terminal.
    {"huge-status",
     [] {
         hello();
         const std::string lead = "\x1b[2J\r\a\xc2\x9b";
         Bytes text(agent::MaxPayloadLength, 'A');
         std::copy(lead.begin(), lead.end(), text.begin());
         send(message(agent::MessageType::Status, text));
         return -1;
     }},
    // Frames 1 and 3: the one between never came.
    {"frame-gap",
     [] {
         hello();
         send(frameWithLengths(4, 4, 1));
         send(frameWithLengths(4, 4, 3));
         return -1;
     }},
    // Hello, a frame, and a message of a type no parent knows, which is skipped.
    {"well-formed",
     [] {
         hello();
         send(frameWithLengths(4, 4));
         send(message(static_cast<agent::MessageType>(100), Bytes(1000, 0x22)));
         send(frameWithLengths(8, 8));
         return -1;
     }},
};

}  // namespace

int main(int argc, char** argv) {
    const char* named = std::getenv("FAKE_AGENT_SCRIPT");
    const auto script = kScripts.find(named != nullptr ? named : argc > 1 ? argv[1] : "");
    if (script == kScripts.end()) return 64;
    const int code = script->second();
    if (code >= 0) return code;
    readInputToEnd();
    return 0;
}
