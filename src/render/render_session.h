// What render mode does with each message between its start and its end: attach to a parent
// window, follow the scale mode, decode and draw access units, report failures with Status
// and every 30th frame drawn with RenderTelemetry.
//
// Thread rule: one thread, the one that runs render mode, makes every call; it also owns the
// render window, whose messages are dispatched only while a frame is drawn or a window attached.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "codec/h264_decoder.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "protocol/message_header.h"
#include "protocol/render_payloads.h"
#include "render/d2d_renderer.h"

namespace agent {

class RenderSession {
  public:
    // The frame rate of RenderTelemetry counts from now; every time is read from `clock`.
    RenderSession(platform::Platform& platform, std::ostream& out, platform::Clock& clock);
    // Releases what end() has not: the renderer's objects first, then the decoder's transform.
    ~RenderSession() = default;
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // One inbound message, read whole. Types other than AttachWindow, SetScaleMode and
    // AccessUnit, and payloads too short for their type, are ignored.
    void handle(const MessageHeader& header, std::span<const std::uint8_t> payload);

    // Destroys the render window with the renderer's objects, then ends the decoder's stream.
    void end();

  private:
    void attach(const AttachWindowPayload& attach, std::uint64_t value);
    bool attachWindow(std::uint64_t value);
    void accessUnit(std::span<const std::uint8_t> payload, std::uint64_t value);
    bool followSize(std::uint32_t width, std::uint32_t height, std::uint64_t value);
    void sendTelemetry(platform::Clock::TimePoint t0, platform::Clock::TimePoint drawn, std::uint64_t value);
    void status(std::uint64_t value, std::string_view text);

    platform::Platform& platform_;
    std::ostream& out_;
    platform::Clock& clock_;
    H264Decoder decoder_;
    D2dRenderer renderer_;
    bool decoderReady_ = false;
    std::uint32_t currentWidth_ = 0;
    std::uint32_t currentHeight_ = 0;
    std::uint64_t framesDrawn_ = 0;
    const platform::Clock::TimePoint start_;
};

}  // namespace agent
