// A System V shared memory segment attached by this process and by the X server (MIT-SHM), so
// that images pass between the two without a copy through the socket. It is marked for
// removal as soon as the server has attached it, so the system frees it when the last of the
// two detaches, even if this process dies first.
#pragma once

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

class ShmSegment {
  public:
    // Null when the segment cannot be made or the server cannot attach it (no MIT-SHM, or a
    // server on another machine).
    static std::shared_ptr<ShmSegment> attach(std::shared_ptr<X11Display> display, std::size_t bytes);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return id_; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    ShmSegment(std::shared_ptr<X11Display> display, xcb_shm_seg_t id, std::uint8_t* data, std::size_t size)
        : display_(std::move(display)), id_(id), data_(data), size_(size) {}

    std::shared_ptr<X11Display> display_;
    xcb_shm_seg_t id_;
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace agent::platform::x11
