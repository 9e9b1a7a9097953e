// CMOS image file: bounded read.
#include "runtime/board/board_io/cmos_image.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel {
namespace {

// The caller passes the saved error number, so the text doesn't depend on what errno holds by now.
std::runtime_error io_error(const std::string& what, const std::filesystem::path& path, int error) {
    return std::runtime_error(what + ": " + path.string() + " (" + std::strerror(error) + ")");
}

}  // namespace

std::vector<uint8_t> read_cmos_image(const std::filesystem::path& path) {
    // The size limit equals the wanted size, so a longer file comes back as too_large, while a
    // shorter one reads without a fault and is caught by the size test below.
    FileRead read = read_bounded_file(path, kCmosImageBytes);
    switch (read.fault) {
    case FileReadFault::none:
        if (read.bytes.size() == kCmosImageBytes) return std::move(read.bytes);
        break;
    case FileReadFault::cannot_open: throw io_error("cannot open CMOS image", path, read.error);
    // A read fault carrying no error number has no system text to quote, so it falls through to
    // the size message.
    case FileReadFault::cannot_read:
        if (read.error != 0) throw io_error("cannot read CMOS image", path, read.error);
        break;
    case FileReadFault::not_regular:
    case FileReadFault::too_large: break;
    }
    throw std::runtime_error("M48T37 NVRAM seed must be exactly 32768 bytes: " + path.string());
}

}  // namespace qel
