// The living slimes and the slime spawners in the frame: their shader blocks
// placed in the scene shader at start-up, the tracked slimes brought up to
// date at the frame begin, the spawner scan and the slime section written
// into the frame constants, and each object draw that is a slime card or a
// generator given its slime constants.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/effect_inputs.h"
#include "runtime/renderer/rules/guest_walk.h"
#include "runtime/renderer/slime/slime_card.h"
#include "runtime/renderer/slime/slime_frame.h"
#include "runtime/renderer/slime/plugs/spawner_switches.h"

namespace qel::scene_render {
namespace {

// A model-view as the draw constants hold it (three rows) and back.
scene::Mat34 from_rows(const float rows[3][4]) {
    // Mat34 lies in memory column by column, so row r, column c sits at 3 * c + r: the last
    // element of row 1 is m[10]. to_rows uses the same index, which makes the two exact inverses.
    scene::Mat34 m{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 4; ++c) m[3 * c + r] = rows[r][c];
    return m;
}
void to_rows(const scene::Mat34& m, float rows[3][4]) {
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 4; ++c) rows[r][c] = m[3 * c + r];
}

}  // namespace

// Turns the option levels into the settings of the slimes and the spawners. Both objects are built
// even when their feature is off, so later steps must test the enabled option and not just the
// pointer.
void SceneRenderer::Impl::init_slime(const Environment& environment, SceneShaderFeatures& features) {
    const bool exact = options.exact565 != 0;
    slime::SlimeOptions so;
    so.enabled = levels.slime != 0 && !exact;
    so.log = levels.slime_log;
    so.test_dt = std::clamp(levels.fx_test_dt, 0.0, 0.05);
    so.death_preview = levels.slime_death;
    so.preview_mode = levels.slime_animation.animation;
    so.preview_time = levels.slime_animation.value;
    so.preview_rate = levels.slime_animation.count > 0 ? levels.slime_animation.count : 60;
    so.glow_fill = levels.slime_glow_fill;
    so.test_velocity[0] = levels.slime_test[0];
    so.test_velocity[1] = levels.slime_test[1];
    // Zero already means "show the moment of the hit", so a switch that was not given has to
    // become -1 to stay off.
    so.hit_test = levels.slime_test_given ? levels.slime_test[2] : -1.0f;
    living_slime = std::make_unique<slime::LivingSlime>(so);

    slime::SpawnerOptions sp;
    const SpawnerSwitches switches = SpawnerSwitches::read(environment);
    sp.enabled = !exact && switch_on(record->slime_generators.value, true);
    sp.debug = switches.debug;
    sp.log = switches.log;
    sp.clock_offset = switches.clock_offset;
    sp.spawn_age = switches.spawn_age;
    sp.damage_age = switches.damage_age;
    sp.splash_preview = switches.splash_preview;
    spawners = std::make_unique<slime::SpawnerScan>(sp);

    // Set from the final options, so the shader features agree with what the per-frame steps will
    // supply.
    features.slime_level = so.enabled ? 1 : 0;
    features.slime_spawners = sp.enabled;
}

void CorePlugs::slime_frame_begin(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) {
    r_.slime_frame_begin(ram, frame, view);
}

// Updates the tracked slimes from this frame's creature table. slime_constants and slime_card_step
// read the result, so this has to come before them in a frame.
void SceneRenderer::Impl::slime_frame_begin(const scene::GuestRam& ram, const scene::SceneFrame& frame,
                                            const ViewState& view) {
    if (!living_slime) return;
    slime::SlimeFrameInput in;
    in.ram = &ram;
    in.frame = &frame;
    in.view = &view;
    in.time = request != nullptr ? double(request->values.time) : 0.0;
    // Both callbacks hold ram by reference, and the input points at the caller's arguments, so
    // none of it may be kept after frame_begin returns.
    in.mesh = [this, &ram](const scene::SceneObject& o) { return object_services->mesh_of(ram, o); };
    in.mesh_kind = [this, &ram](const scene::SceneObject& o) {
        const scene::Mesh* mesh = object_services->mesh_of(ram, o);
        // An object without a mesh reports kind 0, which can never match the creature card kind 9.
        return mesh != nullptr ? int(object_services->traits(ram, *mesh).kind) : 0;
    };
    living_slime->frame_begin(in);
}

void SceneRenderer::Impl::slime_constants(const FrameRequest& req, const ViewState& view) {
    // The goo shading works in world space: the world rows are written when
    // no earlier step of the frame wrote them.
    const bool slimes = living_slime && living_slime->options().enabled;
    const bool generators = spawners && spawners->options().enabled;
    // A usable world transform cannot have three rows of zeros, so that state stands for "not
    // written yet" and rows from an earlier step are kept.
    const auto zero = [](const F4& r) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; };
    if ((slimes || generators) && zero(frame_cb.world_x) && zero(frame_cb.world_y) && zero(frame_cb.world_z))
        put_world_rows(view, frame_cb);
    // This tests the object alone, so the scan is called with the spawner feature off as well.
    if (spawners) {
        slime::SpawnerScanInput in;
        in.ram = &req.ram;
        in.game_state = req.values.game_mode;
        in.time = req.values.time;
        // The last time starts as a large negative marker. The first scan therefore gets a step of
        // 0 instead of a huge jump; after that, times 10.00 and 10.02 give 0.02.
        in.step = spawner_last_time > -1e8f ? req.values.time - spawner_last_time : 0.0f;
        spawner_last_time = req.values.time;
        in.view = &view;
        in.slime = living_slime.get();
        // Without the effects GPU, or in exact mode, the splash input keeps its defaults and no
        // decal or particle target is handed over.
        if (fx && fx->gpu && options.exact565 == 0) {
            in.splash.effects = true;
            in.splash.decals = options.decals != 0 && fx->gpu->decals();
            in.splash.particles = options.gpu_fx != 0 && fx->gpu->particles();
            in.splash.effect_time = fx->frame.now;
            in.splash.add_decal = [this](const effects::DecalDesc& d, float now) { fx->decals.add(d, now); };
            in.splash.groups = &fx->frame.groups;
            in.splash.spawned = &fx->frame.spawned;
        }
        spawners->scan(in, frame_cb);
        // Rebuilt after each scan, so spawner_inputs matches this frame's draws against this
        // frame's targets and none from the frame before.
        spawner_records.clear();
        for (const slime::SspTarget& t : spawners->targets())
            spawner_records.push_back({t.id, t.variant, t.level, t.activity_code, t.spawn_age, t.charge, t.damage_age});
    }
    // Filled last because the scan may change the slime state, for instance by adding a splat, and
    // the constants should carry that in the same frame.
    if (slimes) slime::fill_slime_frame(*living_slime, frame_cb);
}

// Gives a draw its generator constants when it belongs to one of the scanned spawners; every early
// return leaves cb as it was.
void SceneRenderer::Impl::spawner_inputs(const scene::SceneObject& object, DrawConstants& cb) {
    if (spawner_records.empty() || request == nullptr || request->ram.base == nullptr) return;
    const scene::Mesh* mesh = object_services->mesh_of(request->ram, object);
    if (mesh == nullptr) return;
    rules::LocalBounds local;
    // The bound v + 2 skips an incomplete triple at the end of the position array.
    for (std::size_t v = 0; v + 2 < mesh->positions.size(); v += 3)
        for (std::size_t a = 0; a < 3; ++a) {
            local.min[a] = std::min(local.min[a], mesh->positions[v + a]);
            local.max[a] = std::max(local.max[a], mesh->positions[v + a]);
        }
    const slime::SpawnerOptions& o = spawners->options();
    rules::SpawnerGlow glow;
    // The log argument is true for scans 1, 31, 61 and so on, which keeps the per-draw lines
    // readable.
    if (!rules::spawner_glow(request->ram, object, spawner_records, local, o.debug,
                             o.log && spawners->scan_counter() % 30 == 1, glow))
        return;
    // The flash bits are merged so other flags in the word survive, while the two summon vectors
    // are replaced outright.
    cb.rtpad1 |= glow.flash_bits;
    std::copy(glow.box, glow.box + 4, cb.summon_origin);
    std::copy(glow.values, glow.values + 4, cb.summon_up);
}

// Tries to turn one draw into a slime dome. cb is written only after slime_card accepts, so a
// false return leaves the draw's constants unchanged.
bool SceneRenderer::Impl::slime_card_step(const scene::GuestRam& ram, const scene::SceneObject& object,
                                          const scene::Mesh& mesh, int mesh_kind, const DrawStateA& state,
                                          const Tex* texture, DrawConstants& cb) {
    if (!living_slime || living_slime->frame_slimes().empty() || mesh_kind != 9) return false;
    std::uint32_t nodes[8];
    std::size_t n = 0;
    // The callback stores without a bound check, so the limit of 8 passed here must not exceed the
    // size of nodes.
    rules::walk_ancestors(ram, object, 8, [&](std::uint32_t node) {
        nodes[n++] = node;
        return false;
    });
    slime::SlimeCardInput in;
    in.object = &object;
    in.mesh = &mesh;
    in.nodes = std::span<const std::uint32_t>(nodes, n);
    in.mesh_kind = mesh_kind;
    in.scene_draw = state.depth_write != 0;
    in.screen_or_exact = (cb.flags & (draw_flag::screen | draw_flag::exact)) != 0;
    // Taken from cb before the end of this function overwrites pmv with the stretched version.
    in.previous_model_view = from_rows(cb.pmv);
    if (texture != nullptr && texture->valid) {
        in.texture_average_known = true;
        std::copy(texture->mean_color, texture->mean_color + 3, in.texture_average);
        in.texture_size[0] = texture->width;
        in.texture_size[1] = texture->height;
    }
    // The pointer is checked before guest memory is read; the word only feeds the log line.
    in.node_word_10 = rules::guest_node_pointer(object.node) ? ram.u32(object.node + 0x10) : 0;
    slime::SlimeCard card;
    if (!slime::slime_card(*living_slime, in, card)) return false;
    std::memcpy(cb.slime, card.slime, sizeof cb.slime);
    cb.rtpad2 |= card.rtpad2_bits;
    // Raises the emission without lowering it: 0.1 becomes 0.35, while 0.5 stays.
    cb.rtmaterial[3] = std::max(cb.rtmaterial[3], card.min_emission);
    // Both matrices are replaced together, since replacing one alone would make the stretch look
    // like movement between frames.
    to_rows(card.model_view, cb.mv);
    to_rows(card.previous_model_view, cb.pmv);
    return true;
}

}  // namespace qel::scene_render
