// A program started as a child process with its standard input, output and error on pipes of
// this process: the platform's process API (posix_spawn, or fork and exec for a child that ends
// with its parent; CreateProcess with inherited pipe handles) behind one small class.
//
// The child gets a process group of its own, so a Ctrl-C typed at the terminal reaches only the
// parent, which can then stop the child in an orderly way. The pipe ends of this side are never
// inherited by other children.
//
// Thread rules: writeInput and closeInput from one thread at a time; readOutput from one thread
// and readErrors from one thread (each may block), waitReadable from either of those; closeOutput
// only while no read or wait is under way; waitForExit, terminate and kill from any thread. The
// object must outlive every thread blocked in one of its reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent::client {

struct ExitStatus {
    bool exited = false;  // returned or called exit(); otherwise ended by `signal`
    int code = -1;        // the exit code when `exited`
    int signal = 0;       // POSIX only: the signal that ended it

    bool operator==(const ExitStatus&) const = default;
};

// "exit code 3", "killed by signal 9 (SIGKILL)".
std::string describe(const ExitStatus& status);

// A variable that the child sees changed against this process's environment; no value unsets it.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};

// The child's standard output: a pipe that this process reads, or one whose reading end is
// closed before the child starts, as a parent that never reads would leave it (the child's first
// write fails).
enum class OutputPipe { Read, Unread };

// The child's standard error: a pipe that this process reads, or this process's own.
enum class ErrorsTo { Pipe, Parent };

// Whether the child is ended with its parent. With Yes, on Linux, the system sends the child
// SIGKILL when the thread that started it ends, however it ends: the process killed or crashed,
// exited, or that thread alone returning. So such a child is started on a thread that lives as
// long as the child may, such as the main thread. On Windows the child is put in a job object
// that ends it when this process's handles close, at the parent's end however it comes; where
// the system refuses the job (a parent job that forbids it), the child outlives its parent.
enum class EndWithParent { No, Yes };

struct SpawnOptions {
    std::vector<EnvironmentChange> environment = {};
    OutputPipe output = OutputPipe::Read;
    ErrorsTo errors = ErrorsTo::Pipe;
    EndWithParent endWithParent = EndWithParent::No;
};

// How a write to the child's input came out.
enum class InputWrite {
    Written,   // all of the bytes
    Refused,   // the child no longer reads its input (this never raises SIGPIPE in this process)
    TimedOut,  // the child's pipe stayed full until the time-out
    GivenUp,   // `giveUp` asked to stop waiting
};

// How long a write may wait while the child's input pipe is full. After anything but Written
// part of the bytes may have gone, so a stream of framed messages is cut inside one.
struct InputWait {
    std::optional<std::chrono::milliseconds> timeout;  // no bound when absent
    std::function<bool()> giveUp;                      // asked every few milliseconds of the wait
};

// A choice of the child's output streams: those to wait for, or those that can be read.
struct ChildStreams {
    bool output = false;
    bool errors = false;
};

// The file of this process's own program as the system names it (/proc/self/exe,
// GetModuleFileNameW), whatever the command line called it; empty when the system cannot tell.
std::filesystem::path currentProgramFile();

class ChildProcess {
  public:
    // argv[0] is the program: a path, or a bare name looked up on the PATH. Null, with `error`
    // saying why, when it cannot be started.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv,
                                               const SpawnOptions& options, std::string& error);
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // All of the bytes, or false once the child no longer reads its input (it never raises
    // SIGPIPE in this process). Waits without a bound while the child's pipe is full.
    bool writeInput(std::span<const std::uint8_t> bytes);
    // The same within the bounds of `wait`.
    InputWrite writeInputWithin(std::span<const std::uint8_t> bytes, const InputWait& wait);
    // The end of input for the child. Later writes fail.
    void closeInput();

    // Blocks until some bytes arrive; 0 at the end of the stream (or when it is not piped here).
    std::size_t readOutput(std::span<std::uint8_t> buffer);
    std::size_t readErrors(std::span<std::uint8_t> buffer);
    // Waits up to `timeout` until one of the `wanted` streams has bytes or its end waiting, so
    // that a read of it does not block; none of them at the time-out. A stream not piped here
    // never becomes readable.
    ChildStreams waitReadable(ChildStreams wanted, std::chrono::milliseconds timeout);
    // This process stops reading: the child's later writes to its output fail.
    void closeOutput();

    // The exit status, or nothing while the child still runs at the time-out. Once known it
    // stays known, and terminate and kill do nothing.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // Asks the child to end (SIGTERM; on Windows the same as kill).
    void terminate();
    // Ends the child at once (SIGKILL, TerminateProcess).
    void kill();

    std::int64_t id() const;

  private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace agent::client
