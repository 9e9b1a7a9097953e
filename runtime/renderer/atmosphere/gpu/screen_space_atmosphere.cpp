/*
 * Decides each frame whether contact shadows and the living fog run, and prepares the volume
 * parameters they are recorded with. Both paths test their conditions first, build a volume from
 * the view and the median object radius, lay the frame's extras over it and hand it to the shared
 * passes. The fog path also adds lights and keeps its computed parameters for later reading.
 */
#include "runtime/renderer/atmosphere/gpu/screen_space_atmosphere.h"
#include "runtime/gpu/device/pipeline_builds.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qel::atmosphere {

void apply_volume_extras(VolumeParams& to, const VolumeParams& from) {
    to.realm = from.realm;
    std::copy(from.viewp_prev, from.viewp_prev + 4, to.viewp_prev);
    std::copy(from.fog_color, from.fog_color + 3, to.fog_color);
    to.fog_on = from.fog_on;
    std::copy(from.fog_table, from.fog_table + 64, to.fog_table);
    to.floor_y = from.floor_y;
    to.floor_known = from.floor_known;
    to.frame_word = from.frame_word;
    // Copied as twelve consecutive elements, counted from the first element of the first row; v2w
    // is treated alike.
    std::copy(&from.c2p[0][0], &from.c2p[0][0] + 12, &to.c2p[0][0]);
    std::copy(&from.v2w[0][0], &from.v2w[0][0] + 12, &to.v2w[0][0]);
    // Zero or a negative value means no override: the reference depth already in the target stays.
    if (from.ref_depth > 0) to.ref_depth = from.ref_depth;
    to.rays_mode = from.rays_mode;
    std::copy(from.ray_dir, from.ray_dir + 3, to.ray_dir);
    std::copy(from.ray_color, from.ray_color + 3, to.ray_color);
    to.ray_intensity = from.ray_intensity;
}

ScreenSpaceAtmosphere::ScreenSpaceAtmosphere(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t base, FogTextureSource* textures,
                                             gpu::Format format, std::uint32_t samples)
    : passes_(device, cache, width, height, base, format, samples), fog_(textures) {}

bool ScreenSpaceAtmosphere::contact(gpu::CommandList& list, const FogPassTargets& targets, const ScreenSpaceFrame& f,
                                    int option, bool dynamic_resolution, float resolution_scale) {
    const int level = contact_level(option, dynamic_resolution, resolution_scale);
    if (level == 0 || f.samples >= 2 || f.exact || !f.has_objects) return false;
    VolumeParams vp = screen_space_volume(f.view, median_radius(f.radii, radii_), level);
    apply_volume_extras(vp, f.extras);
    return passes_.record_contact(list, targets, vp);
}

bool ScreenSpaceAtmosphere::fog(gpu::CommandList& list, const FogPassTargets& targets, const ScreenSpaceFrame& f,
                                const LivingFogFrame& fog_frame, const LivingFogSettings& settings) {
    if (fog_.unavailable() || f.exact || settings.living_level <= 0 || !f.enhancements || !f.has_objects) return false;
    // Bit 2 is masked out, so 0x400B and 0x400F both pass at once; other modes run only if
    // front_state accepts them.
    if ((f.mode & ~4u) != 0x400B && !fog_.front_state(f.mode)) return false;
    auto built = screen_space_fog_volume(f.view, median_radius(f.radii, radii_), f.has_previous);
    if (!built) return false;
    VolumeParams& vp = *built;
    // Lights past the first 24 are dropped in list order: 30 given means the last 6 are ignored.
    const std::size_t lights = std::min<std::size_t>(f.lights.size(), 24);
    std::copy(f.lights.begin(), f.lights.begin() + static_cast<std::ptrdiff_t>(lights), vp.lights);
    vp.light_count = static_cast<std::uint32_t>(lights);
    apply_volume_extras(vp, f.extras);
    last_ = fog_.run(vp, fog_frame, settings);
    // Set after run, whose result replaces the whole of last_.
    last_.samples = f.samples;
    try {
        return passes_.record_fog(list, targets, vp, last_).run;
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: living fog not available: %s\n", e.what());
        // Makes the first test of this method turn later frames away, so the failure is not
        // repeated every frame.
        fog_.set_unavailable();
        return false;
    }
}

}  // namespace qel::atmosphere
