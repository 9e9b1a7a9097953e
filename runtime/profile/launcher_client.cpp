// The launcher channel over a local stream socket.
#include "runtime/profile/launcher_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <thread>
#include "runtime/platform/process/start_environment.h"
#include "runtime/platform/text/json_text.h"

namespace qel::achievements {

namespace {

constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
// Matched as plain text, not parsed as JSON, so a line with a space after the colon is not taken
// as a list request.
constexpr const char* kListRequest = "\"t\":\"list\"";
constexpr const char* kListAnswer = "{\"t\":\"list_ok\",\"rules\":0,\"boards\":0,\"presence\":false}";

// It always returns true, so connect uses up its attempts: four tries have three waits between
// them, about 3 seconds in which the calling thread is blocked.
bool sleep_for_busy(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

}  // namespace

std::string launcher_socket_path(const std::string& session, const std::string& runtime_dir) {
    std::string name = session;
    if (name.rfind(kPipePrefix, 0) == 0) name.erase(0, std::strlen(kPipePrefix));
    if (name.empty()) return {};
    // Tested before the runtime directory, so a full path works even when that directory is unset.
    // A plain "abc" with the directory "/tmp/r" becomes "/tmp/r/abc".
    if (name.find('/') != std::string::npos) return name;
    if (runtime_dir.empty()) return {};
    return runtime_dir + "/" + name;
}

LauncherClient::LauncherClient() : busy_wait_(&sleep_for_busy) {}

LauncherClient::~LauncherClient() { close(); }

bool LauncherClient::connect(const std::string& version) {
    if (connected_) return true;
    const char* session = qel::start_value("QF_SESSION");
    if (session == nullptr || *session == '\0') return false;
    const char* runtime_dir = qel::start_value("XDG_RUNTIME_DIR");
    const std::string path = launcher_socket_path(session, runtime_dir ? runtime_dir : "");
    sockaddr_un address{};
    // A path that exactly fills sun_path is refused too, because the copy below also writes the
    // terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each attempt opens its own socket, since the one that failed is closed. Close-on-exec
        // keeps the descriptor out of programs this process starts.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            break;
        }
        // Saved at once, because the close that follows may overwrite errno.
        const int error = errno;
        ::close(fd);
        // A listener whose queue is full refuses with EAGAIN: it is busy.
        if (error != EAGAIN || attempt + 1 == kAttempts || !busy_wait_ || !busy_wait_(kBusyWaitMs)) return false;
    }
    if (fd_ < 0) return false;
    // Set before the hello, since send_line refuses to write while this is false.
    connected_ = true;
    // Half a line left from an earlier connection must not be joined to the first bytes of this
    // one.
    buffer_.clear();
    std::string hello = "{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false";
    if (!version.empty()) hello += ",\"version\":" + json_string(version);
    hello += "}";
    if (!send_line(hello)) return false;
    std::cerr << "Achievements: connected to Quillfen\n";
    return true;
}

bool LauncherClient::send_line(const std::string& line) {
    if (!connected_) return false;
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The launcher is not reading: drop this line rather than wait.
        std::cerr << "Achievements: the launcher is not reading; a line to it was dropped\n";
        return false;
    }
    if (n != static_cast<ssize_t>(bytes.size())) {
        // Failed, or cut short (the rest of the line would break the stream).
        close();
        return false;
    }
    return true;
}

// The result of send_line is ignored, so an event that is dropped or sent while unconnected is not
// tried again.
void LauncherClient::event(const std::string& name, std::uint32_t frame) {
    send_line("{\"t\":\"event\",\"name\":" + json_string(name) + ",\"frame\":" + std::to_string(frame) + "}");
}

void LauncherClient::pump() {
    if (!connected_) return;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the launcher closed its end; it is handled like a read error.
        if (n <= 0) {
            close();
            return;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        // Limits how much unread text is held; going over the cap discards all of it, complete
        // lines included.
        if (buffer_.size() > kBufferCap) buffer_.clear();
    }
    std::size_t start = 0;
    for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (std::string_view(buffer_).substr(start, end - start).find(kListRequest) == std::string_view::npos) continue;
        // A dropped answer leaves the channel open and the loop goes on to the next line; only a
        // closed channel ends it.
        if (!send_line(kListAnswer) && !connected_) return;
    }
    // Consumed lines are removed in one go and an unfinished last line stays for the next pump:
    // "a\nb\nc" leaves "c".
    buffer_.erase(0, start);
}

// Resetting fd_ makes a second call harmless, such as the destructor's after a failed send, and
// lets connect tell whether an attempt succeeded.
void LauncherClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connected_ = false;
}

}  // namespace qel::achievements
