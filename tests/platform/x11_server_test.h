// The base of the tests that need a real X server: each test gets a private Xvfb, $DISPLAY
// naming it, and an X client of its own to change what the server shows. Without Xvfb on the
// machine the tests are skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11_test_client.h"
#include "platform/x11_xvfb.h"

namespace agent::testing {

class X11ServerTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kWidth = 1280;
    static constexpr std::uint16_t kHeight = 720;

    virtual std::string screen() const { return "1280x720x24"; }
    virtual std::vector<std::string> serverArgs() const { return {}; }

    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server_ = XvfbServer::start(screen(), serverArgs());
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        display_.emplace(server_->display());
        client_ = X11TestClient::connect(server_->display());
        ASSERT_NE(client_, nullptr);
    }

    // The server stops answering every client but the test's own, which holds the grab in
    // the kGrabbed case, until speakAgain() (which the test's end calls too).
    void silence(Silence how) { silenced_.emplace(*server_, *client_, how); }
    void speakAgain() { silenced_.reset(); }
    void TearDown() override { speakAgain(); }

    std::unique_ptr<XvfbServer> server_;
    std::optional<ScopedDisplay> display_;
    std::unique_ptr<X11TestClient> client_;
    std::optional<SilencedServer> silenced_;
};

// The name of a Silence, for the names of parameterised tests.
inline const char* silenceName(Silence how) {
    return how == Silence::kStopped ? "ServerStopped" : "ServerGrabbed";
}

}  // namespace agent::testing
