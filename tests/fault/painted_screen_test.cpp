// The screen that the fault tests and the soak resize: it shrinks, grows back to a size it had
// before and shrinks again, and RandR reports each size.
#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

class PaintedScreenResize : public FaultTest {};

TEST_F(PaintedScreenResize, ShrinksGrowsBackAndShrinksAgain) {
    startScreen("1024x768x24");
    auto observer = testing::X11TestClient::connect(screen_->display());
    ASSERT_NE(observer, nullptr);
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{800, 600}, {1024, 768}, {800, 600}, {640, 480}};
    for (const auto& [width, height] : sizes) {
        ASSERT_TRUE(screen_->resize(width, height)) << width << "x" << height;
        const std::vector<testing::PaintRect> monitors = observer->monitors();
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_EQ(monitors[0].width, width);
        EXPECT_EQ(monitors[0].height, height);
    }
}

}  // namespace
}  // namespace agent::fault
