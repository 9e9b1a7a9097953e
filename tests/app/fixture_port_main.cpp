// qel_port held to fixture-sized release facts, for the tests that run whole
// imports on small files. QEL_FIXTURE_RAW_SHA1 and QEL_FIXTURE_PROGRAM_SHA256
// pin the fixture's digests; the real program has no such switches.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "tests/import/import_fixture.h"

int main(int argc, char** argv) {
    qel::ReleaseFacts facts = qel::import_test::small_release_facts();
    if (const char* v = std::getenv("QEL_FIXTURE_RAW_SHA1")) facts.raw_disk_sha1 = v;
    if (const char* v = std::getenv("QEL_FIXTURE_PROGRAM_SHA256")) facts.game_program_sha256 = v;
    return qel::qel_main(argc, argv, facts);
}
