#include "convert/band_worker.h"

namespace agent {

BandWorker::BandWorker() : thread_([this] { serve(); }) {}

BandWorker::~BandWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void BandWorker::post(Task task, void* context) {
    {
        std::lock_guard lock(mutex_);
        task_ = task;
        context_ = context;
        failure_ = nullptr;
    }
    posted_.notify_one();
}

std::exception_ptr BandWorker::awaitTask() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return task_ == nullptr; });
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    return failure;
}

// The owner never destroys the worker while a task runs, so a stop request finds it idle.
void BandWorker::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return task_ != nullptr || stopping_; });
        if (task_ == nullptr) return;
        const Task task = task_;
        void* const context = context_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task(context);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = std::move(failure);
        task_ = nullptr;
        finished_.notify_one();
    }
}

}  // namespace agent
