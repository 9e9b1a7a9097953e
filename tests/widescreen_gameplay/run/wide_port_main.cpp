// qel_port held to the widescreen run guest's game code: QEL_FIXTURE_WIDE_DIGESTS
// ("enemy,fit,draw" in hexadecimal) names the routine digests the program
// recognises the game by; the real program has no such switch and keeps the
// build's.
#include <cstdlib>
#include <string>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/scene_source/instance/source_instance.h"
#include "runtime/widescreen_gameplay/widescreen_instance.h"

int main(int argc, char** argv) {
    qel::scene_source::ProcessSceneSourceLink scene_source;
    qel::widescreen::ProgramWidescreen widescreen{scene_source.run()};
    if (const char* v = std::getenv("QEL_FIXTURE_WIDE_DIGESTS")) {
        qel::widescreen::Digests d;
        const char* p = v;
        for (unsigned t = 0; t < qel::widescreen::kTargetCount && *p; ++t) {
            char* end = nullptr;
            d.of[t] = std::strtoull(p, &end, 16);
            p = *end == ',' ? end + 1 : end;
        }
        widescreen.set_expected_digests(d);
    }
    const int result = qel::qel_main(argc, argv, qel::ProgramParts{&scene_source, &widescreen});
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
