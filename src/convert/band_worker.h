// One persistent thread that does a share of the caller's work while the caller does its own,
// such as one band of rows of a frame that the calling thread splits with it.
//
// Thread rules: the worker belongs to one owner thread, which alone calls run() and destroys it.
// run() is synchronous: the task runs on the worker thread while the caller runs its own share,
// and run() returns only when both have finished, so the task may use anything the caller can
// reach, its stack included, without further locking; the hand-over and the return are the
// synchronisation. The thread starts in the constructor, sleeps between tasks and is joined by
// the destructor. Nothing is allocated per run.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace agent {

class BandWorker {
  public:
    BandWorker();
    ~BandWorker();
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    // Runs onWorker() on the worker thread and onCaller() on this one at the same time. An
    // exception of either is rethrown here once both have finished, the caller's first.
    template <typename OnWorker, typename OnCaller>
    void run(OnWorker& onWorker, OnCaller&& onCaller) {
        post(&invoke<OnWorker>, &onWorker);
        try {
            onCaller();
        } catch (...) {
            awaitTask();
            throw;
        }
        if (std::exception_ptr failure = awaitTask()) std::rethrow_exception(failure);
    }

  private:
    using Task = void (*)(void*);

    template <typename F>
    static void invoke(void* task) {
        (*static_cast<F*>(task))();
    }

    void post(Task task, void* context);
    // Waits until the posted task has finished; what it threw, if anything.
    std::exception_ptr awaitTask();
    void serve();

    std::mutex mutex_;
    std::condition_variable posted_;    // a task or the stop request is there
    std::condition_variable finished_;  // the task is done
    Task task_ = nullptr;               // the posted task until it has finished
    void* context_ = nullptr;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once every field above exists
};

}  // namespace agent
