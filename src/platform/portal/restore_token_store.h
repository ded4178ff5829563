// Where the screen-cast portal's restore token is kept between runs, so that a user who has once
// agreed to share a screen is not asked again: the portal hands out a new token with every
// started session (a token restores one session only), and the next start presents it.
//
// The token lives in the user's state directory, $XDG_STATE_HOME/media-agent/ (an absolute
// $XDG_STATE_HOME only, as the XDG base directory rules say), else ~/.local/state/media-agent/.
// With neither variable there is no place, and every start asks.
//
// Used by one thread at a time; two processes that save at once leave one whole token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace agent::platform::portal {

// The environment variables that place the state directory; null for one that is not set.
struct StateDirectoryVariables {
    const char* xdgStateHome = nullptr;
    const char* home = nullptr;

    static StateDirectoryVariables fromEnvironment();
};

// The token's file, or nullopt when the variables place no state directory.
std::optional<std::filesystem::path> restoreTokenPath(const StateDirectoryVariables& variables);

class RestoreTokenStore {
  public:
    explicit RestoreTokenStore(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

    // The token saved last; empty when there is none or it cannot be read.
    std::string load() const;
    // Replaces the saved token (written beside it, then renamed over it, so a reader never sees
    // half of one); the directories are made, readable by the user alone. An empty token removes
    // the saved one. False when it could not be written.
    bool save(std::string_view token) const;

  private:
    std::optional<std::filesystem::path> path_;
};

}  // namespace agent::platform::portal
