// The director's diagnostic lines on standard error and the colour log of
// every emitter's colours.
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// The dash keeps the number of space-separated fields in a log line the same when a part has no
// name.
const char* part_label(const EffectMap& map, std::uint8_t part) {
    const std::string& name = map.part_name(part);
    return name.empty() ? "-" : name.c_str();
}

}  // namespace

// A named file wins over the log level, and if it can't be opened the result is null, with no fall
// back to standard error. The stream returned may be stderr itself, so a caller must not close it
// blindly.
std::FILE* open_color_log(const SpfxSwitches& switches, std::FILE* err) {
    if (!switches.color_log.empty()) {
        const char* path = switches.color_log.c_str();
        std::FILE* f = open_diagnostic_output(path, "special-effects colour log", OutputMode::replace);
        if (f == nullptr) {
            std::fprintf(err, "spfx: QEL_SPFX_COLOR_LOG %s cannot be written\n", path);
            return nullptr;
        }
        // The C library wants the buffer set before anything is read from or written to the
        // stream. With 64 KiB, many lines gather before a write, and color_log() flushes at the
        // end of each frame.
        std::setvbuf(f, nullptr, _IOFBF, 65536);
        return f;
    }
    return switches.log_level > 3 ? stderr : nullptr;
}

// The switches are read on the first call only, and that result stands for the life of the
// process: a file that couldn't be opened stays null, with one message rather than one per call.
// call_once makes a first call from several threads at once open the file just once.
std::FILE* spfx_color_log() {
    // process-wide: the effects' colour log the process writes
    static std::once_flag once;
    static std::FILE* stream = nullptr;
    std::call_once(once, [] { stream = open_color_log(read_spfx_switches(), stderr); });
    return stream;
}

// Writes one F line for the frame and one E line per emitter. It writes to the stream without
// testing it, so a null from spfx_color_log() must be caught by the caller. The art colour is the
// rim as budget() found it before the recipe's palette was applied, so it should run after
// budget() for art and rim to belong to the same frame.
void SpfxCore::color_log(std::FILE* out) const {
    const SpfxFrame& f = *frame_;
    std::fprintf(out, "F %llu %.4f %u\n", static_cast<unsigned long long>(f.frame), static_cast<double>(f.time),
                 static_cast<unsigned>(f.high));
    for (std::uint32_t i = 0; i < f.count; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        const SpfxPalette& p = e.palette;
        float light[3];
        // The same even mix of rim and core that emit_lights() starts from, before it is brought
        // to full brightness and mixed with white. A rim of 0.8 and a core of 0.4 print 0.6, and
        // negative mixes print 0.
        for (int c = 0; c < 3; ++c) light[c] = std::max(0.0f, (p.rim[c] + p.core[c]) * 0.5f);
        std::fprintf(out,
                     "E %llu %u %s %d %s %s %u %d %u %u %u %.3f %.1f %04X %d art %.3f %.3f %.3f rim %.3f %.3f %.3f "
                     "core %.3f %.3f %.3f light %.3f %.3f %.3f\n",
                     static_cast<unsigned long long>(f.frame), i, category_name(static_cast<Category>(e.category)),
                     e.cls, tier_name(e.tier), part_label(map_, e.part), static_cast<unsigned>(e.weight), e.owner,
                     static_cast<unsigned>(move_[i]), static_cast<unsigned>(e.piece), static_cast<unsigned>(e.flags),
                     static_cast<double>(e.intensity), static_cast<double>(e.pixels), static_cast<unsigned>(e.entry),
                     e.recipe != nullptr ? e.recipe->order : -1, static_cast<double>(art_colour_[i][0]),
                     static_cast<double>(art_colour_[i][1]), static_cast<double>(art_colour_[i][2]),
                     static_cast<double>(p.rim[0]), static_cast<double>(p.rim[1]), static_cast<double>(p.rim[2]),
                     static_cast<double>(p.core[0]), static_cast<double>(p.core[1]), static_cast<double>(p.core[2]),
                     static_cast<double>(light[0]), static_cast<double>(light[1]), static_cast<double>(light[2]));
    }
    // Flushing here leaves whole frames in the file even if the process ends abruptly later on.
    std::fflush(out);
}

// The summary line is printed at whatever level the caller runs this, and the emitter and hero
// lines only from level 2. It only reads the results of the frame, so it belongs after the budget,
// lights and accents it reports; earlier it would show figures from before those steps.
void SpfxCore::log_frame() const {
    const SpfxFrame& f = *frame_;
    std::fprintf(log_,
                 "spfx: frame %llu t %.3f emitters %u (draws %u, culled %u) lights %u (sum %.2f, shadowed %u) "
                 "particles %u cover %.3f rings %u decals %u flash %.2f kick %.2f scale %.2f %.2f %.2f %.2f %.2f "
                 "unit %.2f cpu %.4f ms (scan %.4f)\n",
                 static_cast<unsigned long long>(f.frame), static_cast<double>(f.time), f.count, offered_, f.culled,
                 f.light_count, static_cast<double>(f.light_sum), f.lights_shadowed, f.particles,
                 static_cast<double>(f.cover), f.rings, f.decals, static_cast<double>(f.flash_amount),
                 static_cast<double>(f.kick), static_cast<double>(f.scale[0]), static_cast<double>(f.scale[1]),
                 static_cast<double>(f.scale[2]), static_cast<double>(f.scale[3]), static_cast<double>(f.scale[4]),
                 static_cast<double>(f.unit), total_ms_, scan_ms_);
    if (settings_.log_level < 2) return;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        // A position of -1 -1 marks an emitter that isn't beyond the near plane and so has no
        // screen point.
        float sx = -1.0f;
        float sy = -1.0f;
        if (e.view_pos[2] > view_.near) {
            const ScreenPoint s = project_to_screen(view_, e.view_pos);
            sx = s.x;
            sy = s.y;
        }
        // The screen position has a line of its own just before the emitter's numbered line, so a
        // reader of the log must pair the two by order.
        std::fprintf(log_, "spfx:   scr %.0f %.0f\n", static_cast<double>(sx), static_cast<double>(sy));
        std::fprintf(log_,
                     "spfx:   #%u %s %s cls %d tier %u W%u owner %d node %08X tex %08X src %u add %u age %.2f int "
                     "%.2f scale %.2f r %.2f (%.0f px) at %.1f %.1f %.1f z %.1f rim %.2f %.2f %.2f entry %04X recipe "
                     "%d%s%s%s\n",
                     i, category_name(static_cast<Category>(e.category)), element_name(e.element), e.cls,
                     static_cast<unsigned>(e.tier), static_cast<unsigned>(e.weight), e.owner, e.node, e.tex,
                     static_cast<unsigned>(e.src), static_cast<unsigned>(e.add), static_cast<double>(e.age),
                     static_cast<double>(e.intensity), static_cast<double>(e.scale), static_cast<double>(e.radius),
                     static_cast<double>(e.pixels), static_cast<double>(e.pos[0]), static_cast<double>(e.pos[1]),
                     static_cast<double>(e.pos[2]), static_cast<double>(e.view_pos[2]),
                     static_cast<double>(e.palette.rim[0]), static_cast<double>(e.palette.rim[1]),
                     static_cast<double>(e.palette.rim[2]), static_cast<unsigned>(e.entry),
                     e.recipe != nullptr ? e.recipe->order : -1, (e.flags & kEmitterNew) ? " new" : "",
                     (e.flags & kEmitterVirtual) ? " virtual" : "", (e.flags & kEmitterContext) ? " context" : "");
    }
    for (std::uint32_t seat = 0; seat < kHeroCount; ++seat) {
        const SpfxHero& h = f.heroes[seat];
        if (h.active == 0) continue;
        // A weight of 0xFF is printed as -1, and inactive heroes get no line, so seat numbers in
        // the log may skip.
        std::fprintf(log_,
                     "spfx:   hero %d kind %d slot %d action 0x%02X (W%d %s) rage %.0f centre %.1f %.1f %.1f feet "
                     "%.1f %.1f %.1f height %.2f partner %d\n",
                     static_cast<int>(seat), h.kind, h.slot, h.action, h.weight == 0xFF ? -1 : h.weight,
                     category_name(static_cast<Category>(h.category)), static_cast<double>(h.rage),
                     static_cast<double>(h.centre[0]), static_cast<double>(h.centre[1]),
                     static_cast<double>(h.centre[2]), static_cast<double>(h.feet[0]),
                     static_cast<double>(h.feet[1]), static_cast<double>(h.feet[2]), static_cast<double>(h.height),
                     h.partner);
    }
}

// Reports how far the load has reduced the shadows, particles, distortion and decals. The frame's
// figures are read as they stand, so lights_shadowed must already come from mark_shadow_casters().
void SpfxCore::log_adaptive() const {
    const SpfxFrame& f = *frame_;
    // For factors up to 1 this is the same cut-down product that mark_shadow_casters() uses: 4
    // casters at 0.6 print a cap of 2. The used count can be lower when the frame has fewer lights
    // than that.
    const auto cap = static_cast<unsigned>(static_cast<float>(kCaps[settings_.high ? 1 : 0].shadowed) * f.shadow_factor);
    std::fprintf(log_,
                 "spfx adapt: pressure %.2f shadowed x%.2f (cap %u used %u) particles x%.2f distortion step %u "
                 "decals x%.2f\n",
                 static_cast<double>(f.pressure), static_cast<double>(f.shadow_factor), cap, f.lights_shadowed,
                 static_cast<double>(f.particle_factor), static_cast<unsigned>(f.distortion_step),
                 static_cast<double>(f.decal_factor));
}

}  // namespace qel::spfx
