#include "platform/portal/portal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace agent::platform::portal {

namespace {

constexpr const char* kDestination = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

constexpr std::uint32_t kMonitorSources = 1;
// Restore tokens and persist_mode arrived with version 4 of the interface.
constexpr std::uint32_t kPersistVersion = 4;
constexpr std::uint32_t kPersistUntilRevoked = 2;

using Clock = std::chrono::steady_clock;

// What a step that needs no person may take.
Clock::time_point callDeadline() {
    return Clock::now() + PortalSession::kCallWait;
}

std::uint64_t microseconds(Clock::duration d) {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
}

// Reads a dictionary a{sv}; `entry` reads the variant of the keys it knows and answers true,
// the others are skipped. Negative on a malformed message.
int readDictionary(sd_bus_message* m, const std::function<int(std::string_view, sd_bus_message*)>& entry) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        r = entry(key, m);
        if (r == 0) r = sd_bus_message_skip(m, "v");
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// The variant's value as a string, for "s" and "o" alike.
int readStringVariant(sd_bus_message* m, std::string& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (type != 'v' || contents == nullptr ||
        (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0))
        return 0;
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    const char* text = nullptr;
    if ((r = sd_bus_message_read_basic(m, contents[0], &text)) < 0) return r;
    value = text;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// streams: a(ua{sv}), each a node id with properties, of which "position" and "size" (ii) are read.
int readStreams(sd_bus_message* m, std::vector<PortalStream>& streams) {
    int r = sd_bus_message_enter_container(m, 'v', "a(ua{sv})");
    if (r < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "(ua{sv})")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
        PortalStream stream;
        if ((r = sd_bus_message_read(m, "u", &stream.nodeId)) < 0) return r;
        r = readDictionary(m, [&](std::string_view key, sd_bus_message* v) {
            if (key == "position") return sd_bus_message_read(v, "v", "(ii)", &stream.x, &stream.y);
            if (key == "size") return sd_bus_message_read(v, "v", "(ii)", &stream.width, &stream.height);
            return 0;
        });
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        streams.push_back(stream);
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// One reference to a slot of the bus (a signal match, a pending call); the slot ends with it.
struct SlotRef {
    sd_bus_slot* slot = nullptr;
    SlotRef() = default;
    SlotRef(const SlotRef&) = delete;
    SlotRef& operator=(const SlotRef&) = delete;
    ~SlotRef() { sd_bus_slot_unref(slot); }
};

// The outcome of one Request, filled by its Response signal.
struct PendingResponse {
    bool answered = false;
    std::uint32_t code = 2;
    sd_bus_message* results = nullptr;  // a reference of its own, read after the signal
    PendingResponse() = default;
    PendingResponse(const PendingResponse&) = delete;
    PendingResponse& operator=(const PendingResponse&) = delete;
    ~PendingResponse() { sd_bus_message_unref(results); }
};

int onResponse(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<PendingResponse*>(userdata);
    if (pending->answered) return 0;
    if (sd_bus_message_read(m, "u", &pending->code) < 0) pending->code = 2;
    pending->results = sd_bus_message_ref(m);
    pending->answered = true;
    return 0;
}

int onClosed(sd_bus_message* /*m*/, void* userdata, sd_bus_error* /*error*/) {
    *static_cast<bool*>(userdata) = true;
    return 0;
}

// The portal's name lost its owner: the portal has gone, and its sessions with it.
int onPortalGone(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && name != nullptr &&
        std::strcmp(name, kDestination) == 0 && after != nullptr && *after == '\0')
        *static_cast<bool*>(userdata) = true;
    return 0;
}

int appendEntry(sd_bus_message* m, const char* key, const char* type, const void* value) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r < 0) return r;
    if ((r = sd_bus_message_append_basic(m, 's', key)) < 0) return r;
    if ((r = sd_bus_message_open_container(m, 'v', type)) < 0) return r;
    if ((r = sd_bus_message_append_basic(m, type[0], value)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
    return sd_bus_message_close_container(m);
}

int appendString(sd_bus_message* m, const char* key, const std::string& value) {
    return appendEntry(m, key, "s", value.c_str());
}

int appendNumber(sd_bus_message* m, const char* key, std::uint32_t value) {
    return appendEntry(m, key, "u", &value);
}

// Whether the portal owns its name on the bus or the bus would start it for a call to it; the
// bus answers this itself, so a portal that hangs cannot hold the caller here.
bool portalOnBus(sd_bus* bus) {
    char** owned = nullptr;
    char** startable = nullptr;
    if (sd_bus_list_names(bus, &owned, &startable) < 0) return false;
    bool found = false;
    for (char** list : {owned, startable}) {
        for (char** name = list; name != nullptr && *name != nullptr; ++name) {
            found = found || std::strcmp(*name, kDestination) == 0;
            free(*name);
        }
        free(list);
    }
    return found;
}

}  // namespace

StartCancel::StartCancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StartCancel::~StartCancel() {
    if (fd_ >= 0) close(fd_);
}

void StartCancel::raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

std::unique_ptr<PortalSession> PortalSession::connect() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    std::unique_ptr<PortalSession> session(new PortalSession(bus));
    sd_bus_set_method_call_timeout(bus, microseconds(kCallWait));
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) return nullptr;
    // ":1.42" is "1_42" in a request's object path.
    session->sender_ = unique + 1;
    std::replace(session->sender_.begin(), session->sender_.end(), '.', '_');
    if (!portalOnBus(bus)) return nullptr;
    return session;
}

PortalSession::PortalSession(sd_bus* bus) : bus_(bus) {}

PortalSession::~PortalSession() {
    sd_bus_slot_unref(closedSlot_);
    sd_bus_slot_unref(ownerSlot_);
    if (!handle_.empty() && !closed_) {
        // Closing needs no answer: the portal ends the session and its streams when it reads it.
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus_, &m, kDestination, handle_.c_str(), kSession, "Close") >= 0) {
            sd_bus_message_set_expect_reply(m, 0);
            sd_bus_send(bus_, m, nullptr);
        }
        sd_bus_message_unref(m);
    }
    sd_bus_flush_close_unref(bus_);
}

std::string PortalSession::newToken() {
    return "media_agent_" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
}

bool PortalSession::waitFor(const std::function<bool()>& done, std::optional<Deadline> deadline,
                            const StartCancel& cancel) {
    while (!done()) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r > 0) continue;
        int wait = pollTimeoutMs();
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (wait < 0 || left < wait) wait = static_cast<int>(left);
        }
        pollfd fds[2] = {{fd(), events(), 0}, {cancel.fd(), POLLIN, 0}};
        if (poll(fds, 2, wait) < 0 && errno != EINTR) return false;
        if ((fds[1].revents & POLLIN) != 0) return false;
    }
    return true;
}

namespace {

// The reply to an asynchronous method call: held until read, or the error it brought.
struct PendingReply {
    bool arrived = false;
    bool failed = false;
    sd_bus_message* message = nullptr;
    PendingReply() = default;
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { sd_bus_message_unref(message); }
};

int onReply(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* pending = static_cast<PendingReply*>(userdata);
    pending->arrived = true;
    pending->failed = sd_bus_message_is_method_error(m, nullptr) != 0;
    pending->message = sd_bus_message_ref(m);
    return 0;
}

}  // namespace

bool PortalSession::readProperty(const char* name, const StartCancel& cancel, std::uint32_t& value) {
    PendingReply reply;
    SlotRef call;
    if (sd_bus_call_method_async(bus_, &call.slot, kDestination, kObject, "org.freedesktop.DBus.Properties",
                                 "Get", onReply, &reply, "ss", kScreenCast, name) < 0)
        return false;
    const bool arrived = waitFor([&] { return reply.arrived; }, callDeadline(), cancel);
    return arrived && !reply.failed && sd_bus_message_read(reply.message, "v", "u", &value) >= 0;
}

bool PortalSession::request(const char* method, const std::string& token, const Writer& append,
                            std::optional<Deadline> deadline, const StartCancel& cancel,
                            std::uint32_t& response, const Writer& read) {
    // The signal is matched before the call, so a response cannot come before anyone listens.
    const std::string path = std::string(kObject) + "/request/" + sender_ + "/" + token;
    // Declared before the slots, so that no callback outlives what it fills.
    PendingResponse pending;
    PendingReply reply;
    SlotRef match;
    SlotRef pendingCall;
    if (sd_bus_match_signal(bus_, &match.slot, nullptr, path.c_str(), kRequest, "Response", onResponse,
                            &pending) < 0)
        return false;

    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, kDestination, kObject, kScreenCast, method);
    if (r >= 0) r = append(call);
    if (r >= 0)
        r = sd_bus_call_async(bus_, &pendingCall.slot, call, onReply, &reply, microseconds(kCallWait));
    sd_bus_message_unref(call);
    if (r < 0) return false;
    // The call answers at once with the request's path; the response may take a person's time.
    if (!waitFor([&] { return reply.arrived; }, callDeadline(), cancel) || reply.failed) return false;
    if (!waitFor([&] { return pending.answered; }, deadline, cancel)) return false;
    response = pending.code;
    return response != 0 || read(pending.results) >= 0;
}

SessionStart PortalSession::start(const SessionRequest& wanted, const StartCancel& cancel) {
    if (!handle_.empty()) return SessionStart::Failed;
    if (!readProperty("version", cancel, version_)) return SessionStart::Failed;
    if (!readProperty("AvailableCursorModes", cancel, cursorModes_))
        cursorModes_ = static_cast<std::uint32_t>(CursorMode::Hidden);
    std::uint32_t response = 2;
    const std::string createToken = newToken();
    const std::string sessionToken = newToken();
    const bool created = request(
        "CreateSession", createToken,
        [&](sd_bus_message* m) {
            int r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = appendString(m, "handle_token", createToken);
            if (r >= 0) r = appendString(m, "session_handle_token", sessionToken);
            return r < 0 ? r : sd_bus_message_close_container(m);
        },
        callDeadline(), cancel, response,
        [&](sd_bus_message* m) {
            return readDictionary(m, [&](std::string_view key, sd_bus_message* v) {
                return key == "session_handle" ? readStringVariant(v, handle_) : 0;
            });
        });
    if (!created || handle_.empty())
        return response == 0 || !created ? SessionStart::Failed : SessionStart::Refused;
    if (sd_bus_match_signal(bus_, &closedSlot_, nullptr, handle_.c_str(), kSession, "Closed", onClosed,
                            &closed_) < 0 ||
        sd_bus_match_signal(bus_, &ownerSlot_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", onPortalGone, &closed_) < 0)
        return SessionStart::Failed;

    const auto cursor = static_cast<std::uint32_t>(wanted.cursor);
    const std::uint32_t cursorMode =
        (cursorModes_ & cursor) != 0 ? cursor : static_cast<std::uint32_t>(CursorMode::Hidden);
    const std::string selectToken = newToken();
    const bool selected = request(
        "SelectSources", selectToken,
        [&](sd_bus_message* m) {
            int r = sd_bus_message_append_basic(m, 'o', handle_.c_str());
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = appendString(m, "handle_token", selectToken);
            if (r >= 0) r = appendNumber(m, "types", kMonitorSources);
            const int several = 1;
            if (r >= 0) r = appendEntry(m, "multiple", "b", &several);
            if (r >= 0 && (cursorModes_ & cursorMode) != 0) r = appendNumber(m, "cursor_mode", cursorMode);
            if (r >= 0 && version_ >= kPersistVersion) {
                r = appendNumber(m, "persist_mode", kPersistUntilRevoked);
                if (r >= 0 && !wanted.restoreToken.empty())
                    r = appendString(m, "restore_token", wanted.restoreToken);
            }
            return r < 0 ? r : sd_bus_message_close_container(m);
        },
        callDeadline(), cancel, response, [](sd_bus_message*) { return 0; });
    if (!selected) return SessionStart::Failed;
    if (response != 0) return SessionStart::Refused;

    const std::string startToken = newToken();
    const bool started = request(
        "Start", startToken,
        [&](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "os", handle_.c_str(), "");
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = appendString(m, "handle_token", startToken);
            return r < 0 ? r : sd_bus_message_close_container(m);
        },
        std::nullopt, cancel, response,
        [&](sd_bus_message* m) {
            return readDictionary(m, [&](std::string_view key, sd_bus_message* v) {
                if (key == "streams") return readStreams(v, streams_);
                if (key == "restore_token") return readStringVariant(v, restoreToken_);
                return 0;
            });
        });
    if (!started) return SessionStart::Failed;
    if (response != 0) return SessionStart::Refused;
    return streams_.empty() ? SessionStart::Failed : SessionStart::Started;
}

int PortalSession::openPipeWireRemote() {
    if (handle_.empty() || closed()) return -1;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, kDestination, kObject, kScreenCast, "OpenPipeWireRemote", &error, &reply,
                               "oa{sv}", handle_.c_str(), 0);
    int fd = -1;
    if (r >= 0) {
        int lent = -1;
        // The descriptor belongs to the reply; the caller gets one of its own.
        if (sd_bus_message_read(reply, "h", &lent) >= 0 && lent >= 0) fd = fcntl(lent, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return fd;
}

bool PortalSession::closed() {
    while (!closed_) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) closed_ = true;
        if (r <= 0) break;
    }
    return closed_;
}

int PortalSession::fd() const {
    return sd_bus_get_fd(bus_);
}

short PortalSession::events() const {
    const int wanted = sd_bus_get_events(bus_);
    return static_cast<short>(wanted < 0 ? POLLIN : wanted);
}

int PortalSession::pollTimeoutMs() const {
    std::uint64_t usec = 0;
    if (sd_bus_get_timeout(bus_, &usec) < 0 || usec == UINT64_MAX) return -1;
    // sd-bus gives an absolute CLOCK_MONOTONIC time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUsec =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (usec <= nowUsec) return 0;
    return static_cast<int>(std::min<std::uint64_t>((usec - nowUsec + 999) / 1000, 60000));
}

}  // namespace agent::platform::portal
