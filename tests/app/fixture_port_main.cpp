// qel_port held to fixture-sized release facts, for the tests that run whole
// imports on small files. QEL_FIXTURE_RAW_SHA1 and QEL_FIXTURE_PROGRAM_SHA256
// pin the fixture's digests; the real program has no such switches.
// QEL_FIXTURE_IMPORT_HOLD names a FIFO: an import that holds its data
// folder's lock first creates that name + ".held" (holding its process id)
// and then waits until the test has written to the FIFO and closed it. An
// import that finds ".held" made already goes on at once, so a broken lock
// shows as two imports running, never as a test that waits for ever.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/app/app_main.h"
#include "runtime/import/importer/game_import.h"
#include "tests/import/import_fixture.h"

namespace {

void hold_import(const std::filesystem::path&) {
    const char* fifo = std::getenv("QEL_FIXTURE_IMPORT_HOLD");
    if (fifo == nullptr) return;
    const std::string held = std::string(fifo) + ".held";
    const int marker = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (marker < 0) return;
    const std::string pid = std::to_string(::getpid());
    (void)!::write(marker, pid.data(), pid.size());
    ::close(marker);
    const int wait = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (wait < 0) return;
    char byte = 0;
    while (::read(wait, &byte, 1) > 0) {
    }
    ::close(wait);
}

}  // namespace

int main(int argc, char** argv) {
    qel::ReleaseFacts facts = qel::import_test::small_release_facts();
    if (const char* v = std::getenv("QEL_FIXTURE_RAW_SHA1")) facts.raw_disk_sha1 = v;
    if (const char* v = std::getenv("QEL_FIXTURE_PROGRAM_SHA256")) facts.game_program_sha256 = v;
    qel::import::import_hooks().holding_lock = &hold_import;
    return qel::qel_main(argc, argv, facts);
}
