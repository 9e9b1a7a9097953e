// The program's one widescreen gameplay hook, over the scene source's
// run-time setting and scene view, with the build's game digests: the
// program's main makes it and hands it to the run (WidescreenLink), which
// registers it as a pc-event handler and hands it the run's renderer
// record. Its exit report is registered at its first frame event.
#pragma once

#include "runtime/cpu/context.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/scene_source/source_run.h"
#include "runtime/widescreen_gameplay/patch_image.h"
#include "runtime/widescreen_gameplay/widescreen_hook.h"
#include "runtime/widescreen_gameplay/widescreen_link.h"

namespace qel::widescreen {

// The routine digests this build pins (zero where it pins none: the digests
// recorded with the import stand in, program_digests.h).
Digests build_digests();

class ProgramWidescreen final : public WidescreenLink {
public:
    // Over the run's scene source: its settings' widescreen gameplay and
    // its scene view's aspect.
    explicit ProgramWidescreen(scene_source::SceneSourceRun& scene);
    // Before the exit report ran (a main that returns rather than exits),
    // the report is written here.
    ~ProgramWidescreen() override;
    ProgramWidescreen(const ProgramWidescreen&) = delete;
    ProgramWidescreen& operator=(const ProgramWidescreen&) = delete;

    void start() override;
    void take_record(const RendererRecord& record) override;

    // Replaces the build's digests; a program held to a fixture's game code
    // calls it before the run starts.
    void set_expected_digests(const Digests& digests) { hook_.set_digests(digests); }
    const HookState& state() const { return hook_.state(); }

private:
    static void on_event(recomp_context* ctx, unsigned char* ram, unsigned pc, void* user);
    static void report_at_exit();

    // Read on the run thread at the first frame event; the run hands it
    // over before that thread starts.
    RendererRecord record_;
    WidescreenHook hook_;
};

}  // namespace qel::widescreen
