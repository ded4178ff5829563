// The files that the tool writes, with the system's reason when one cannot be: a directory, a
// path without write permission, a full disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace agent::tool {

// Whether `path` can be written, tried before any work that would be lost if it cannot: false,
// with `error` naming the path and the reason, otherwise true. A file that the try made is
// removed again; an existing one is left as it was.
bool checkWritable(const std::string& path, std::string& error);

// The whole file replaced by `bytes`; false with `error` naming the path and the reason.
bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// "cannot write PATH: REASON", the reason from errno when the system left one.
std::string writeError(const std::string& path, int error);

}  // namespace agent::tool
