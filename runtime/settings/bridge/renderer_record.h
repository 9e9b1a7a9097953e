// The renderer record the settings ask for. The record's type lives below
// every reader (runtime/platform/options); the settings make the record at start, with
// the process environment merged over it (a variable present at start
// wins), and anew when the menu applies a change; the process environment
// is never written for it.
#pragma once

#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The Voodoo2 renderer the settings name ("renderer"): the software one, or
// a GPU renderer, exact or fast. Any other word is refused.
struct RendererChoice {
    bool gpu = true;
    bool exact = false;
};
RendererChoice renderer_choice_of(const PcSettings& settings);

// The record the settings ask for (no environment), typed from the
// settings: the view's, the presenter's and, while the scene source is on,
// the scene's fields, the exact renderer's switch and depth for the GPU
// renderers, the texture filtering and the widened activation.
RendererRecord renderer_record_of(const PcSettings& settings);

// The sizes, the scene source switch and the HUD the settings ask for, as
// typed fields: the Voodoo2
// picture at 1x for the exact renderer and while the scene source draws
// (the scene then takes the internal size), else at the internal size; the
// scene's internal size for the fast renderer under the scene source, and
// the HUD while the scene source is on. Unset fields are left to their
// readers' defaults.
RendererRecord renderer_view_fields(const PcSettings& settings);

// The scene renderer's options the settings ask for, as typed fields in
// the words a child process's environment gives them. The short form
// (complete false) leaves out the options whose value their reader also
// takes when they are unset.
RendererRecord renderer_scene_fields(const PcSettings& settings, bool complete);

// The presenter's options the settings ask for, as typed fields in the
// settings file's words: the look with its preset, source, parameters and
// reloading, the Voodoo2 renderer's mode and statistics for the GPU
// renderers, the HDR output and levels when HDR is on, and while the scene
// source is on the upscaler, the DLSS preset, frame generation and Reflex.
// Unset fields are left to their readers' defaults.
RendererRecord renderer_presenter_fields(const PcSettings& settings);

// The record a settings change asks for, at start and at each Apply alike:
// the settings' record with the variables the user gave at start laid over
// it (they win for the life of the process).
RendererRecord applied_renderer_record(const PcSettings& settings);

}  // namespace qel
