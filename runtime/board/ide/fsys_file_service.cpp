// File service: one process-wide fsys reader over the attached IDE disk.
#include "runtime/board/ide/fsys_file_service.h"

#include <memory>
#include <mutex>

#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Keeps one FsysDisk for the process, whose sector reads and writes go through the IDE controller
// that attached it. Attaching replaces the reader and records either an owner or an error text;
// detaching clears them. Each public function holds the same non-recursive mutex, so a callback
// given to file_service_with_disk must not call any of them.
struct Service {
    std::mutex mutex;
    std::unique_ptr<FsysDisk> disk;
    IdeController* owner = nullptr;
    std::string last_error;
};

Service& service() {
    // process-wide: the file service the guest's file system calls reach through the board, as long as the process
    static Service s;
    return s;
}

}  // namespace

void file_service_attach(const std::string& path, IdeController* controller) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.disk.reset();
    s.owner = nullptr;
    s.last_error.clear();
    if (controller == nullptr) {
        s.last_error = "null IDE controller";
        return;
    }
    try {
        // Both lambdas keep the raw controller pointer, so the reader has to be gone before the
        // controller is; ~IdeController detaches for that reason.
        s.disk = std::make_unique<FsysDisk>(
            path, 0,
            [controller](std::uint64_t offset, void* destination, std::uint64_t length) {
                controller->read_bytes(offset, destination, length);
            },
            [controller](std::uint64_t offset, const void* source, std::uint64_t length) {
                controller->write_bytes(offset, source, length);
            });
        // Reached only when the constructor did not throw, so an owner implies a reader.
        s.owner = controller;
    } catch (const std::exception& e) {
        s.last_error = e.what();
    }
}

void file_service_detach(IdeController* controller) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A controller replaced by a later attach must not drop the newer one's reader.
    if (controller != nullptr && controller != s.owner) return;
    s.disk.reset();
    s.owner = nullptr;
    s.last_error.clear();
}

std::string file_service_last_error() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.last_error;
}

IdeController* file_service_owner() {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.owner;
}

bool file_service_with_disk(const std::function<void(const FsysDisk&)>& use) {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.disk) return false;
    // The reference is good only during the call; the held lock keeps a detach waiting until then.
    use(*s.disk);
    return true;
}

}  // namespace qel
