// CMOS image file: bounded read and durable replacement.
#include "runtime/board/board_io/cmos_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qel {
namespace {

std::runtime_error io_error(const std::string& what, const std::filesystem::path& path, int error) {
    return std::runtime_error(what + ": " + path.string() + " (" + std::strerror(error) + ")");
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw io_error("cannot open CMOS image", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw io_error("cannot read CMOS image", path, errno);
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != kCmosImageBytes) {
        throw std::runtime_error("M48T37 NVRAM seed must be exactly 32768 bytes: " + path.string());
    }
    std::vector<uint8_t> image(kCmosImageBytes);
    size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = ::read(fd.get(), image.data() + got, image.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw io_error("cannot read CMOS image", path, errno);
        if (n == 0) throw std::runtime_error("M48T37 NVRAM seed must be exactly 32768 bytes: " + path.string());
        got += static_cast<size_t>(n);
    }
    return image;
}

void save_cmos_image(const std::filesystem::path& path, const std::array<uint8_t, kCmosImageBytes>& image) {
    static std::atomic<unsigned> serial{0};
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path temp =
        folder / (path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw io_error("cannot create CMOS image", temp, errno);
    auto discard = [&temp](const char* what, int error) {
        ::unlink(temp.c_str());
        return io_error(what, temp, error);
    };
    if (!write_all(fd.get(), image.data(), image.size())) throw discard("cannot write CMOS image", errno);
    if (::fsync(fd.get()) != 0) throw discard("cannot flush CMOS image", errno);
    if (::close(fd.release()) != 0) throw discard("cannot close CMOS image", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw io_error("cannot replace CMOS image", path, error);
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) throw io_error("cannot flush CMOS image folder", folder, errno);
}

}  // namespace qel
