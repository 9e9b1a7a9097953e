/*
 * Turns volume parameters into one recorded traced frame. The volume object's own state is copied
 * out, combined with the parameters into constants and a grid, then handed back to the object to
 * execute. With both tier and contact off, nothing is recorded and the grid comes back as zeros.
 */
#include "runtime/renderer/atmosphere/gpu/volume_path.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cstdlib>

namespace qel::atmosphere {

VolumeState traced_volume_state(const qel::rt::RtVolume& v) {
    VolumeState s;
    s.width = v.width();
    s.height = v.height();
    s.base = v.base();
    s.frame_counter = v.frame_counter();
    s.volume_ran = v.volume_ran();
    s.contact_ran = v.contact_ran();
    s.grid = v.last_grid();
    s.window = v.last_window();
    return s;
}

bool contact_density_option() {
    static const bool on = [] {
        const char* v = text_of(atmosphere_switches().contact_density);
        return v == nullptr || v[0] != '0';
    }();
    return on;
}

std::array<std::uint32_t, 3> record_traced_volume(gpu::CommandList& list, qel::rt::RtVolume& volume,
                                                  const VolumeParams& p, const qel::rt::VolumeScene& scene,
                                                  std::uint64_t frequency, bool contact_density) {
    static_assert(sizeof(VolFrame) == qel::rt::RtVolume::kCbBytes);
    qel::rt::VolumeRun run;
    run.tier = std::clamp(p.tier, 0, 3);
    run.contact = std::clamp(p.contact, 0, 2);
    if (run.tier <= 0 && run.contact <= 0) return {};
    VolFrame cb{};
    run.grid = fill_constants(cb, p, traced_volume_state(volume));
    const std::uint64_t ww = p.window[2] > p.window[0] ? p.window[2] - p.window[0] : 1;
    const std::uint64_t wh = p.window[3] > p.window[1] ? p.window[3] - p.window[1] : 1;
    // The product is taken in 64 bits. A 2560x1440 window has 3,686,400 pixels and keeps its
    // density, while 3840x2160 has 8,294,400 and drops to 1.25.
    if (contact_density && cb.contact.x > 1.5f && ww * wh > 4055040u) cb.contact.x = 1.25f;
    std::copy(p.window, p.window + 4, run.window.begin());
    // The run points at a local block, so this pointer is valid only until the function returns.
    run.constants = &cb;
    volume.execute(list, run, scene, frequency);
    return run.grid;
}

}  // namespace qel::atmosphere
