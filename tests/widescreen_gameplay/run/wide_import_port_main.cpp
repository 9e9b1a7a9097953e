// qel_port held to the release facts of wide_import_facts.h, so that a
// whole run can import a disk whose game program is the widescreen run guest
// and then play it; every other step is the program's own (the digests the
// widescreen patch recognises the game by come from that import).
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/scene_source/instance/source_instance.h"
#include "runtime/widescreen_gameplay/widescreen_instance.h"
#include "tests/widescreen_gameplay/run/wide_import_facts.h"

int main(int argc, char** argv) {
    qel::scene_source::ProcessSceneSourceLink scene_source;
    qel::widescreen::ProgramWidescreen widescreen{scene_source.run()};
    const int result =
        qel::qel_main(argc, argv, qel::wide_test::wide_import_facts(), qel::ProgramParts{&scene_source, &widescreen});
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
