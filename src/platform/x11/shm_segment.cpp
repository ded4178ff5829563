#include "platform/x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace agent::platform::x11 {

std::shared_ptr<ShmSegment> ShmSegment::attach(std::shared_ptr<X11Display> display, std::size_t bytes) {
    if (!display->hasShm() || bytes == 0) return nullptr;
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0) return nullptr;
    void* address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    xcb_connection_t* c = display->connection();
    const xcb_shm_seg_t id = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, id, shmId, 0));
    shmctl(shmId, IPC_RMID, nullptr);
    if (error != nullptr || display->broken()) {
        std::free(error);
        shmdt(address);
        return nullptr;
    }
    return std::shared_ptr<ShmSegment>(
        new ShmSegment(std::move(display), id, static_cast<std::uint8_t*>(address), bytes));
}

ShmSegment::~ShmSegment() {
    if (!display_->broken()) {
        xcb_shm_detach(display_->connection(), id_);
        xcb_flush(display_->connection());
    }
    shmdt(data_);
}

}  // namespace agent::platform::x11
