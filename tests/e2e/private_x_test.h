// The base of the end-to-end tests that need an X server: each test gets a private Xvfb of its
// own (a display number that it picks itself, never reset by a client leaving) that ends with
// the test, and may keep its screen changing with MovingBlocks. The tests are skipped on a
// machine without Xvfb or without the ffmpeg tools that judge the results.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/agent_client.h"
#include "e2e/agent_log.h"
#include "e2e/e2e_programs.h"
#include "e2e/x11_screen.h"

namespace agent::e2e {

// Where the agent's X client goes: the test's private server, or nowhere (no DISPLAY at all).
enum class AgentDisplay { Private, None };

class PrivateXTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kScreenWidth = 640;
    static constexpr std::uint16_t kScreenHeight = 480;

    void SetUp() override {
        if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        static const bool haveFfmpeg = ffmpegInstalled();
        if (!haveFfmpeg) GTEST_SKIP() << "the ffmpeg tools are not installed";
        server_ = testing::XvfbServer::start(std::to_string(kScreenWidth) + "x" +
                                             std::to_string(kScreenHeight) + "x24");
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    }

    void TearDown() override {
        painter_.reset();
        server_.reset();
    }

    const std::string& display() const { return server_->display(); }

    void startPainting() {
        painter_ = std::make_unique<MovingBlocks>(display(), kScreenWidth, kScreenHeight);
        ASSERT_TRUE(painter_->connected());
    }

    // The real agent on this display, its messages logged; fails the test when it does not start.
    std::unique_ptr<client::AgentClient> launchAgent(AgentLog& log,
                                                     const std::vector<std::string>& arguments = {},
                                                     AgentDisplay agentDisplay = AgentDisplay::Private) {
        client::LaunchOptions options;
        options.agentPath = agentPath();
        options.arguments = arguments;
        options.environment = agentDisplay == AgentDisplay::Private ? onDisplay(display()) : withoutDisplay();
        std::string error;
        auto agent = client::AgentClient::launch(options, log.callbacks(), error);
        EXPECT_NE(agent, nullptr) << error;
        return agent;
    }

    // The real agent in streaming mode, configured and started, on a screen that keeps changing.
    // Null (with the test failed) when any of it does not work.
    std::unique_ptr<client::AgentClient> streamChangingScreen(AgentLog& log, const StreamConfig& config) {
        startPainting();
        auto agent = launchAgent(log);
        if (agent == nullptr || !agent->configure(config) || !agent->start()) {
            ADD_FAILURE() << "streaming did not start";
            return nullptr;
        }
        return agent;
    }

    std::unique_ptr<testing::XvfbServer> server_;
    std::unique_ptr<MovingBlocks> painter_;
};

}  // namespace agent::e2e
