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

#include "runtime/platform/durable_file.h"
#include "runtime/platform/unique_fd.h"

namespace qel {
namespace {

std::runtime_error io_error(const std::string& what, const std::filesystem::path& path, int error) {
    return std::runtime_error(what + ": " + path.string() + " (" + std::strerror(error) + ")");
}

}  // namespace

std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    DurableFileOptions options;
    options.temporary_name = [&path](int) {
        return path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    };
    options.report_folder_sync = true;
    try {
        write_file_durably(path, image.data(), image.size(), options);
    } catch (const DurableFileError& e) {
        const int error = e.code().value();
        switch (e.step()) {
        case DurableStep::write: throw io_error("cannot write CMOS image", e.path(), error);
        case DurableStep::flush: throw io_error("cannot flush CMOS image", e.path(), error);
        case DurableStep::close: throw io_error("cannot close CMOS image", e.path(), error);
        case DurableStep::replace: throw io_error("cannot replace CMOS image", path, error);
        case DurableStep::sync_folder: throw io_error("cannot flush CMOS image folder", e.path(), error);
        default: throw io_error("cannot create CMOS image", e.temporary(), error ? error : EEXIST);
        }
    }
}

}  // namespace qel
