#include "tool/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace agent::tool {

std::string writeError(const std::string& path, int error) {
    return "cannot write " + path + ": " + (error != 0 ? std::strerror(error) : "the system refused it");
}

bool checkWritable(const std::string& path, std::string& error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = writeError(path, EISDIR);
        return false;
    }
    const bool existed = std::filesystem::exists(path, ignored);
    errno = 0;
    // Appending leaves an existing file's bytes alone.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe) {
        error = writeError(path, errno);
        return false;
    }
    probe.close();
    if (!existed) std::filesystem::remove(path, ignored);
    return true;
}

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
    }
    if (file) return true;
    error = writeError(path, errno);
    return false;
}

}  // namespace agent::tool
