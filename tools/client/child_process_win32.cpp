#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <thread>

#include "client/child_process.h"

namespace agent::client {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// space, a tab or a quote, with the backslashes before a quote (and before the closing quote)
// doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring commandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& argument : argv) {
        if (!line.empty()) line += L' ';
        appendQuoted(line, widen(argument));
    }
    return line;
}

bool sameName(const std::wstring& entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
    return true;
}

// This process's environment with the changes, as the sorted block that CreateProcessW takes.
std::wstring environmentBlock(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            const bool replaced = std::any_of(
                changes.begin(), changes.end(),
                [&](const EnvironmentChange& change) { return sameName(text, widen(change.name)); });
            if (!replaced) entries.push_back(text);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const EnvironmentChange& change : changes)
        if (change.value) entries.push_back(widen(change.name) + L"=" + widen(*change.value));
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    std::wstring result;
    for (const std::wstring& entry : entries) result += entry + L'\0';
    result += L'\0';
    return result;
}

void closeHandle(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

struct PipeEnds {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// Both ends inheritable at first; the end that stays here is made private at once. Only the
// handles named in the attribute list below reach the child, so a child started on another
// thread at the same moment does not inherit them.
bool openPipe(PipeEnds& ends, bool childReads, DWORD size = 0) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&ends.read, &ends.write, &security, size)) return false;
    SetHandleInformation(childReads ? ends.write : ends.read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void closePipe(PipeEnds& ends) {
    closeHandle(ends.read);
    closeHandle(ends.write);
}

// The child's input pipe holds this much; writes go in pieces no larger, so a write into a
// pipe without waiting either fits or waits for room, whatever the system does with a write
// larger than the room left.
constexpr DWORD kInputPipeSize = 65536;
constexpr DWORD kInputPiece = 4096;

// A job that ends its processes once its last handle closes, which this process's end closes
// however it comes. Null when the system refuses one.
HANDLE jobEndingWithParent() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE job = nullptr;  // ends the child with this process; null when it may outlive it
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
    std::mutex reapLock;  // guards exit
    std::optional<ExitStatus> exit;
};

std::string describe(const ExitStatus& status) {
    if (!status.exited) return "ended by signal " + std::to_string(status.signal);
    const auto code = static_cast<std::uint32_t>(status.code);
    // NTSTATUS values such as 0xC0000005 are what a crash leaves as the exit code.
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
        return std::string("exit code ") + hex + " (the process crashed)";
    }
    return "exit code " + std::to_string(status.code);
}

std::filesystem::path currentProgramFile() {
    // The buffer doubles until the name fits; a name that fills it exactly may have been cut.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options, std::string& error) {
    if (argv.empty()) {
        error = "no program to start";
        return nullptr;
    }
    const bool errorsPiped = options.errors == ErrorsTo::Pipe;
    PipeEnds in, out, err;
    if (!openPipe(in, true, kInputPipeSize) || !openPipe(out, false) ||
        (errorsPiped && !openPipe(err, false))) {
        error = "CreatePipe failed: " + systemMessage(GetLastError());
        closePipe(in);
        closePipe(out);
        closePipe(err);
        return nullptr;
    }
    if (options.output == OutputPipe::Unread) closeHandle(out.read);
    // This process's own standard error, when it is one that a child can inherit.
    HANDLE errorsHandle = errorsPiped ? err.write : GetStdHandle(STD_ERROR_HANDLE);
    DWORD errorsFlags = 0;
    if (errorsHandle == INVALID_HANDLE_VALUE || !GetHandleInformation(errorsHandle, &errorsFlags) ||
        (errorsFlags & HANDLE_FLAG_INHERIT) == 0)
        errorsHandle = nullptr;

    HANDLE inherited[] = {in.read, out.write, errorsHandle};
    const DWORD inheritedCount = errorsHandle != nullptr ? 3 : 2;
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    InitializeProcThreadAttributeList(list, 1, 0, &listSize);
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              inheritedCount * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.read;
    startup.StartupInfo.hStdOutput = out.write;
    startup.StartupInfo.hStdError = errorsHandle;
    startup.lpAttributeList = list;

    std::wstring line = commandLine(argv);
    std::wstring block = environmentBlock(options.environment);
    PROCESS_INFORMATION info{};
    // A new process group does not get the console's Ctrl-C: that is for the parent.
    // A child that ends with this process starts suspended, so it runs nothing outside its job.
    HANDLE job = options.endWithParent == EndWithParent::Yes ? jobEndingWithParent() : nullptr;
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                        (job != nullptr ? CREATE_SUSPENDED : 0);
    const BOOL created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                                        nullptr, &startup.StartupInfo, &info);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(list);

    closeHandle(in.read);
    closeHandle(out.write);
    closeHandle(err.write);
    if (!created) {
        error = "cannot start " + argv[0] + ": " + systemMessage(createError);
        closeHandle(in.write);
        closeHandle(out.read);
        closeHandle(err.read);
        closeHandle(job);
        return nullptr;
    }
    if (job != nullptr) {
        if (!AssignProcessToJobObject(job, info.hProcess)) closeHandle(job);
        ResumeThread(info.hThread);
    }
    CloseHandle(info.hThread);
    // Only this side's end waits no more: a write into a full pipe returns at once, so that
    // writeInputWithin can keep its bound.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(in.write, &mode, nullptr, nullptr);
    auto state = std::make_unique<State>();
    state->job = job;
    state->process = info.hProcess;
    state->pid = info.dwProcessId;
    state->input = in.write;
    state->output = out.read;
    state->errors = err.read;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::~ChildProcess() {
    if (!waitForExit(std::chrono::milliseconds(0))) {
        TerminateProcess(state_->process, 1);
        WaitForSingleObject(state_->process, INFINITE);
    }
    closeHandle(state_->input);
    closeHandle(state_->output);
    closeHandle(state_->errors);
    closeHandle(state_->job);
    closeHandle(state_->process);
}

bool ChildProcess::writeInput(std::span<const std::uint8_t> bytes) {
    return writeInputWithin(bytes, {}) == InputWrite::Written;
}

// A pipe without waiting takes what fits and says so; a full one takes nothing, and is looked
// at again every millisecond, as anonymous pipes cannot be waited on.
InputWrite ChildProcess::writeInputWithin(std::span<const std::uint8_t> bytes, const InputWait& wait) {
    using Clock = std::chrono::steady_clock;
    // The time-out counts from the last bytes that the child took.
    const auto deadlineFromNow = [&]() -> std::optional<Clock::time_point> {
        if (!wait.timeout) return std::nullopt;
        return Clock::now() + *wait.timeout;
    };
    std::optional<Clock::time_point> deadline = deadlineFromNow();
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (state_->input == nullptr) return InputWrite::Refused;
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, kInputPiece));
        if (!WriteFile(state_->input, bytes.data() + written, piece, &n, nullptr)) return InputWrite::Refused;
        if (n > 0) {
            written += n;
            deadline = deadlineFromNow();
            continue;
        }
        if (wait.giveUp && wait.giveUp()) return InputWrite::GivenUp;
        if (deadline && Clock::now() >= *deadline) return InputWrite::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return InputWrite::Written;
}

void ChildProcess::closeInput() {
    closeHandle(state_->input);
}

namespace {

std::size_t readSome(HANDLE pipe, std::span<std::uint8_t> buffer) {
    if (pipe == nullptr || buffer.empty()) return 0;
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    return ReadFile(pipe, buffer.data(), chunk, &n, nullptr) ? n : 0;
}

}  // namespace

std::size_t ChildProcess::readOutput(std::span<std::uint8_t> buffer) {
    return readSome(state_->output, buffer);
}

std::size_t ChildProcess::readErrors(std::span<std::uint8_t> buffer) {
    return readSome(state_->errors, buffer);
}

namespace {

// Bytes waiting, or the end of the stream (the writer has gone): a read would not block.
bool readable(HANDLE pipe) {
    if (pipe == nullptr) return false;
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0;
}

}  // namespace

// Anonymous pipes cannot be waited on, so they are looked at every millisecond.
ChildStreams ChildProcess::waitReadable(ChildStreams wanted, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const ChildStreams ready{wanted.output && readable(state_->output),
                                 wanted.errors && readable(state_->errors)};
        if (ready.output || ready.errors || std::chrono::steady_clock::now() >= deadline) return ready;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ChildProcess::closeOutput() {
    closeHandle(state_->output);
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, 0x7FFFFFFF));
    if (WaitForSingleObject(state_->process, ms) != WAIT_OBJECT_0) return std::nullopt;
    std::lock_guard lock(state_->reapLock);
    DWORD code = 0;
    if (!state_->exit && GetExitCodeProcess(state_->process, &code))
        state_->exit = ExitStatus{true, static_cast<int>(code), 0};
    return state_->exit;
}

void ChildProcess::terminate() {
    kill();
}

// The process handle stays open until destruction, so the id cannot be reused meanwhile.
void ChildProcess::kill() {
    TerminateProcess(state_->process, 1);
}

std::int64_t ChildProcess::id() const {
    return state_->pid;
}

}  // namespace agent::client
