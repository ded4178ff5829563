// The Linux backend's choices that depend on the environment alone: which graphics backend
// captures, and where the portal's restore token is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/portal/restore_token_store.h"
#include "platform/posix/capture_backend_choice.h"

namespace agent::platform {
namespace {

struct BackendCase {
    const char* name;
    CaptureVariables variables;
    CaptureBackend expected;
};

class BackendChoice : public ::testing::TestWithParam<BackendCase> {};

TEST_P(BackendChoice, FollowsTheSessionUnlessForced) {
    EXPECT_EQ(chooseCaptureBackend(GetParam().variables), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, BackendChoice,
    ::testing::Values(BackendCase{"nothing_set", {}, CaptureBackend::X11},
                      BackendCase{"wayland_display", {.waylandDisplay = "wayland-0"}, CaptureBackend::Portal},
                      BackendCase{"empty_wayland_display", {.waylandDisplay = ""}, CaptureBackend::X11},
                      BackendCase{"wayland_session_type", {.sessionType = "wayland"}, CaptureBackend::Portal},
                      BackendCase{"x11_session_type", {.sessionType = "x11"}, CaptureBackend::X11},
                      BackendCase{"forced_x11_on_wayland",
                                  {.forced = "x11", .waylandDisplay = "wayland-0", .sessionType = "wayland"},
                                  CaptureBackend::X11},
                      BackendCase{"forced_portal_on_x11",
                                  {.forced = "portal", .sessionType = "x11"},
                                  CaptureBackend::Portal},
                      BackendCase{"unknown_force_is_ignored",
                                  {.forced = "pipewire", .waylandDisplay = "wayland-0"},
                                  CaptureBackend::Portal}),
    [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    portal::StateDirectoryVariables variables;
    std::optional<std::filesystem::path> expected;
};

class TokenPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(TokenPath, LiesInTheUsersStateDirectory) {
    EXPECT_EQ(portal::restoreTokenPath(GetParam().variables), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, TokenPath,
    ::testing::Values(PathCase{"xdg_state_home",
                               {.xdgStateHome = "/s", .home = "/h"},
                               "/s/media-agent/portal-restore-token"},
                      PathCase{"home", {.home = "/h"}, "/h/.local/state/media-agent/portal-restore-token"},
                      PathCase{"relative_state_home_is_ignored",
                               {.xdgStateHome = "state", .home = "/h"},
                               "/h/.local/state/media-agent/portal-restore-token"},
                      PathCase{"empty_state_home_is_ignored",
                               {.xdgStateHome = "", .home = "/h"},
                               "/h/.local/state/media-agent/portal-restore-token"},
                      PathCase{"neither", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class TokenStore : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/portal-token-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path file() const { return root_ / "state" / "media-agent" / "portal-restore-token"; }

    std::filesystem::path root_;
};

TEST_F(TokenStore, KeepsTheLastTokenSavedInAFolderOnlyTheUserReads) {
    const portal::RestoreTokenStore store(file());
    EXPECT_EQ(store.load(), "");
    ASSERT_TRUE(store.save("first-token"));
    ASSERT_TRUE(store.save("second-token"));
    EXPECT_EQ(portal::RestoreTokenStore(file()).load(), "second-token");
    struct stat folder {};
    ASSERT_EQ(stat(file().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat token {};
    ASSERT_EQ(stat(file().c_str(), &token), 0);
    EXPECT_EQ(token.st_mode & 0777, 0600u);
    // Nothing is left beside it from the writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(TokenStore, AnEmptyTokenForgetsTheSavedOne) {
    const portal::RestoreTokenStore store(file());
    ASSERT_TRUE(store.save("token"));
    EXPECT_TRUE(store.save(""));
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(store.load(), "");
}

TEST_F(TokenStore, NoPlaceOrAnUnwritableOneKeepsNothing) {
    const portal::RestoreTokenStore nowhere(std::nullopt);
    EXPECT_FALSE(nowhere.save("token"));
    EXPECT_EQ(nowhere.load(), "");
    // A file where the folder should be.
    std::ofstream(root_ / "state") << "x";
    const portal::RestoreTokenStore blocked(file());
    EXPECT_FALSE(blocked.save("token"));
    EXPECT_EQ(blocked.load(), "");
}

}  // namespace
}  // namespace agent::platform
