#include "platform/portal/restore_token_store.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace agent::platform::portal {

namespace {

constexpr const char* kFolder = "media-agent";
constexpr const char* kFile = "portal-restore-token";
// A token is a short identifier; anything longer is not one of ours.
constexpr std::size_t kLongestToken = 4096;

bool present(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

StateDirectoryVariables StateDirectoryVariables::fromEnvironment() {
    return {.xdgStateHome = std::getenv("XDG_STATE_HOME"), .home = std::getenv("HOME")};
}

std::optional<std::filesystem::path> restoreTokenPath(const StateDirectoryVariables& variables) {
    std::filesystem::path base;
    if (present(variables.xdgStateHome) && std::filesystem::path(variables.xdgStateHome).is_absolute())
        base = variables.xdgStateHome;
    else if (present(variables.home))
        base = std::filesystem::path(variables.home) / ".local" / "state";
    else
        return std::nullopt;
    return base / kFolder / kFile;
}

std::string RestoreTokenStore::load() const {
    if (!path_) return {};
    std::ifstream in(*path_);
    std::string token;
    if (!in || !std::getline(in, token) || token.size() > kLongestToken) return {};
    return token;
}

bool RestoreTokenStore::save(std::string_view token) const {
    if (!path_) return false;
    std::error_code ignored;
    if (token.empty()) return std::filesystem::remove(*path_, ignored) || !std::filesystem::exists(*path_);
    const std::filesystem::path folder = path_->parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    std::filesystem::path written = *path_;
    written += '.';  // piece by piece: g++ 12 at -O3 warns of an overlap in "." + std::to_string
    written += std::to_string(getpid());
    {
        std::ofstream out(written, std::ios::trunc);
        out << token << '\n';
        if (!out.flush()) {
            std::filesystem::remove(written, ignored);
            return false;
        }
    }
    std::filesystem::permissions(
        written, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    std::filesystem::rename(written, *path_, error);
    if (error) std::filesystem::remove(written, ignored);
    return !error;
}

}  // namespace agent::platform::portal
