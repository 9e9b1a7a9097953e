// The program's one widescreen gameplay hook: registered as a pc-event
// handler by a static object, so that it is present in every run; its exit
// report is registered at its first frame event.
#pragma once

#include "runtime/cpu/context.h"
#include "runtime/widescreen_gameplay/patch_image.h"

namespace qel::widescreen {

void on_event(recomp_context* ctx, unsigned char* ram, unsigned pc, void* user);
void report();

// The routine digests this build pins (zero where it pins none: the digests
// recorded with the import stand in, program_digests.h).
Digests build_digests();
// Replaces them; a program held to a fixture's game code calls it before
// the run starts.
void set_expected_digests(const Digests& digests);

}  // namespace qel::widescreen
