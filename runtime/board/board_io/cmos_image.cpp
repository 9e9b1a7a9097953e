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

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel {
namespace {

std::runtime_error io_error(const std::string& what, const std::filesystem::path& path, int error) {
    return std::runtime_error(what + ": " + path.string() + " (" + std::strerror(error) + ")");
}

}  // namespace

std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path) {
    FileRead read = read_bounded_file(path, kCmosImageBytes);
    switch (read.fault) {
    case FileReadFault::none:
        if (read.bytes.size() == kCmosImageBytes) return std::move(read.bytes);
        break;
    case FileReadFault::cannot_open: throw io_error("cannot open CMOS image", path, read.error);
    case FileReadFault::cannot_read:
        if (read.error != 0) throw io_error("cannot read CMOS image", path, read.error);
        break;
    case FileReadFault::not_regular:
    case FileReadFault::too_large: break;
    }
    throw std::runtime_error("M48T37 NVRAM seed must be exactly 32768 bytes: " + path.string());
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
