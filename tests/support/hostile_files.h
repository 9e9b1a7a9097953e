// Test helper: what may lie where a program expects one of its own small
// files: a FIFO (an open that waits for a writer would hang), a link to
// /dev/zero (a read never ends), a 3 GiB sparse file (no disk use, but a
// reader that takes it whole swells), a folder and a dangling link (a
// writer that follows it creates a file where the link points). The watch keeps a reader
// that opened the FIFO from hanging the test: it opens the FIFO's write end
// as soon as a reader holds it and closes it again, so that reader sees the
// end of the file, and the test is told. How much a call read is counted in
// bytes (the process's read counter), never in time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace qel::test {

enum class Hostile { fifo, dev_zero_link, sparse_3gib, folder, dangling_link };

inline constexpr Hostile kHostileKinds[] = {Hostile::fifo, Hostile::dev_zero_link, Hostile::sparse_3gib,
                                            Hostile::folder, Hostile::dangling_link};

inline const char* hostile_name(Hostile kind) {
    switch (kind) {
    case Hostile::fifo: return "a FIFO";
    case Hostile::dev_zero_link: return "a link to /dev/zero";
    case Hostile::sparse_3gib: return "a 3 GiB sparse file";
    case Hostile::folder: return "a folder";
    case Hostile::dangling_link: return "a dangling link";
    }
    return "?";
}

inline constexpr std::uint64_t kSparseBytes = 3ull << 30;

// Where a dangling link made at `path` points: a name beside it that does
// not exist.
inline std::filesystem::path dangling_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    target += ".gone";
    return target;
}

// Makes `kind` at `path` (whose folder exists).
inline void make_hostile(const std::filesystem::path& path, Hostile kind) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    switch (kind) {
    case Hostile::fifo:
        if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string());
        return;
    case Hostile::dev_zero_link: std::filesystem::create_symlink("/dev/zero", path); return;
    case Hostile::sparse_3gib: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kSparseBytes)) != 0)
            throw std::runtime_error("sparse file " + path.string());
        ::close(fd);
        return;
    }
    case Hostile::folder: std::filesystem::create_directories(path / "inside"); return;
    case Hostile::dangling_link:
        std::filesystem::remove_all(dangling_target(path), ec);
        std::filesystem::create_symlink(dangling_target(path), path);
        return;
    }
}

// Whether `path` is still exactly what make_hostile made.
inline bool still_hostile(const std::filesystem::path& path, Hostile kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    switch (kind) {
    case Hostile::fifo: return S_ISFIFO(st.st_mode);
    case Hostile::dev_zero_link: return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == "/dev/zero";
    case Hostile::sparse_3gib: return S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == kSparseBytes;
    case Hostile::folder: return S_ISDIR(st.st_mode) && std::filesystem::is_directory(path / "inside");
    case Hostile::dangling_link:
        return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == dangling_target(path) &&
               ::lstat(dangling_target(path).c_str(), &st) != 0;
    }
    return false;
}

// Whether nothing was written through a dangling link at `path`: its target
// still does not exist (the link itself may have been replaced by a file of
// the program's own, moved over the name).
inline bool nothing_written_through(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(dangling_target(path).c_str(), &st) != 0;
}

// Bytes this process has read through read calls so far (/proc/self/io).
inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The most memory this process has held resident since the last
// reset_peak_resident() (/proc/self/status VmHWM), in bytes; 0 when the
// system does not say.
inline std::uint64_t peak_resident() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Starts the peak over from what is resident now; false when the system
// does not allow it.
inline bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Watches a FIFO while a call runs: a reader that opened it is given an end
// of file (and counted), so the call returns instead of hanging.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;
    // How often a reader held the FIFO open.
    int readers() const { return readers_.load(); }

private:
    void run() {
        while (!stop_) {
            // Opening the write end without waiting succeeds only while a
            // reader holds the FIFO; closing it gives that reader its end.
            const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++readers_;
                ::close(fd);
            }
            std::this_thread::yield();
        }
    }
    std::filesystem::path fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

}  // namespace qel::test
