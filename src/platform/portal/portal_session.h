// A ScreenCast session of the desktop portal (org.freedesktop.portal.ScreenCast) over the
// session bus, through sd-bus: CreateSession, SelectSources for monitors, Start, and then
// OpenPipeWireRemote for each stream connection. The portal answers the three requests through
// Request objects whose Response signal carries the outcome; the session object tells of its end
// with a Closed signal, and the portal's own end shows as its bus name losing its owner, both of
// which closed() notices.
//
// Thread rule: the session and its bus connection are used by one thread at a time; sd-bus is
// not thread-safe and nothing here locks. start() may run on a thread of its own and hand the
// session over once it returns. Every wait but Start's is bounded by kCallWait; each wait ends
// at once, failing, when the start's StartCancel is raised, from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace agent::platform::portal {

// How the pointer appears in the stream's images: the portal's cursor modes.
enum class CursorMode : std::uint32_t { Hidden = 1, Embedded = 2 };

// A stream the portal started: its PipeWire node and the monitor's place and size as the portal
// reported them (0 when it did not).
struct PortalStream {
    std::uint32_t nodeId = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct SessionRequest {
    CursorMode cursor = CursorMode::Hidden;
    std::string restoreToken;  // empty: none to present
};

// How a start ended.
enum class SessionStart {
    Started,
    Refused,  // the user declined or closed the dialog (Response 1), or it ended otherwise (2)
    Failed,   // a call failed, the portal did not answer in time, or it started no stream
};

// Cuts a start's waits short from another thread. An eventfd that a raise makes readable.
class StartCancel {
  public:
    StartCancel();
    ~StartCancel();
    StartCancel(const StartCancel&) = delete;
    StartCancel& operator=(const StartCancel&) = delete;

    // Any thread; every later wait of the start fails at once.
    void raise();
    int fd() const { return fd_; }

  private:
    int fd_;
};

class PortalSession {
  public:
    // How long a method call may take; the portal answers within milliseconds.
    static constexpr std::chrono::seconds kCallWait{5};

    // A connection to the session bus ($DBUS_SESSION_BUS_ADDRESS) where the portal runs or can
    // be started, as the bus itself answers; null when there is no bus or no such portal.
    static std::unique_ptr<PortalSession> connect();
    // Closes the session with the portal, if it is still open, and the connection.
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    // Reads the interface's version and cursor modes, creates the session, selects monitors
    // (several allowed, the cursor as asked where the portal offers that mode, else hidden; kept
    // by the portal until revoked, with the token presented) and starts it, waiting for the Start
    // response as long as it takes a person to answer the dialog, or until `cancel` is raised
    // (Failed then). Once.
    SessionStart start(const SessionRequest& request, const StartCancel& cancel);
    // The streams of a started session, in the portal's order.
    const std::vector<PortalStream>& streams() const { return streams_; }
    // The token for the next start, empty when the portal gave none.
    const std::string& restoreToken() const { return restoreToken_; }

    // A new connection to the PipeWire remote that serves this session's streams, owned by the
    // caller; -1 on failure.
    int openPipeWireRemote();

    // Handles what the bus has brought, without waiting; true once the portal closed the session
    // or the bus connection is gone.
    bool closed();
    // The bus descriptor, the poll() events it waits for, and how long poll() may wait before
    // the connection needs its own attention (-1: no limit), for a wait beside other descriptors.
    int fd() const;
    short events() const;
    int pollTimeoutMs() const;

  private:
    explicit PortalSession(sd_bus* bus);
    using Writer = std::function<int(sd_bus_message*)>;
    using Deadline = std::chrono::steady_clock::time_point;
    // Calls a ScreenCast method that answers through a Request, after `append` has written
    // its arguments (the handle_token option named `token` among them), and waits until
    // `deadline` for the Response (none: no limit); `read` then reads its results. False for a
    // failed call, no response in time, a raised cancel or results it could not read;
    // `response` is the portal's code otherwise.
    bool request(const char* method, const std::string& token, const Writer& append,
                 std::optional<Deadline> deadline, const StartCancel& cancel, std::uint32_t& response,
                 const Writer& read);
    // One property of the ScreenCast interface, "u"-typed; false when it cannot be read.
    bool readProperty(const char* name, const StartCancel& cancel, std::uint32_t& value);
    // Handles the bus's messages until `done` says so; false at the deadline (none: no limit),
    // a raised cancel or a broken connection.
    bool waitFor(const std::function<bool()>& done, std::optional<Deadline> deadline,
                 const StartCancel& cancel);
    std::string newToken();

    sd_bus* bus_;
    std::string sender_;  // the unique name as request paths spell it
    std::uint32_t version_ = 0;
    std::uint32_t cursorModes_ = 0;
    std::string handle_;
    sd_bus_slot* closedSlot_ = nullptr;
    sd_bus_slot* ownerSlot_ = nullptr;
    bool closed_ = false;
    unsigned tokens_ = 0;
    std::vector<PortalStream> streams_;
    std::string restoreToken_;
};

}  // namespace agent::platform::portal
