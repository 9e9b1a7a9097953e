// The launcher channel: when the launcher Quillfen starts the program it
// names a local stream socket in QF_SESSION; the tracker connects to it and
// sends one JSON line per unlocked achievement, and answers the launcher's
// list requests. The socket is non-blocking both ways, so a launcher that
// stops reading never holds up the run thread: a line that finds the
// socket's buffer full is dropped with a log line. Used with the tracker's
// lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel::achievements {

// The socket path a QF_SESSION value names: a leading "\\.\pipe\" is
// dropped; a value with '/' is a path, other values name a socket in
// `runtime_dir`. Empty when there is nothing to connect to.
std::string launcher_socket_path(const std::string& session, const std::string& runtime_dir);

class LauncherClient {
public:
    static constexpr int kAttempts = 4;
    static constexpr int kBusyWaitMs = 1000;
    static constexpr std::size_t kReadChunk = 8192;
    static constexpr std::size_t kBufferCap = 262144;

    // Waits up to `ms` for a busy socket to take connections; false ends the
    // attempts. The default sleeps.
    using BusyWait = std::function<bool(int ms)>;

    LauncherClient();
    ~LauncherClient();
    LauncherClient(const LauncherClient&) = delete;
    LauncherClient& operator=(const LauncherClient&) = delete;

    // Connects to the socket QF_SESSION names (true at once when connected)
    // and sends the hello line; returns whether it was sent.
    bool connect(const std::string& version);
    // Writes the line and a line feed; false when not connected, when the
    // line was dropped because the launcher is not reading, or when the
    // channel failed (and was closed).
    bool send_line(const std::string& line);
    void event(const std::string& name, std::uint32_t frame);
    // Reads what the launcher sent and answers each list request.
    void pump();
    void close();

    bool connected() const { return connected_; }
    const std::string& buffer() const { return buffer_; }
    void set_busy_wait(BusyWait wait) { busy_wait_ = std::move(wait); }

private:
    bool connected_ = false;
    std::string buffer_;
    int fd_ = -1;
    BusyWait busy_wait_;
};

}  // namespace qel::achievements
