// Where a run keeps the access units it received, when it is given a path; otherwise writes
// go nowhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace bench {

class RecordingFile {
  public:
    explicit RecordingFile(const std::string& path) {
        if (!path.empty()) file_.reset(std::fopen(path.c_str(), "wb"));
    }

    void write(std::span<const std::uint8_t> bytes) {
        if (file_ && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
    }

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace bench
