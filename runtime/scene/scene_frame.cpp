// SceneFrame's lifecycle and the record layouts the scene stream relies on.
#include "runtime/scene/scene_frame.h"

#include <type_traits>

namespace qel::scene {

// Both conditions matter to the stream: the size is written into its header, and the bytes are
// written and read back without any conversion, which only a trivially copyable type allows.
#define QEL_SCENE_LAYOUT(type, size) \
    static_assert(sizeof(type) == (size), #type " size"); \
    static_assert(std::is_trivially_copyable_v<type>, #type " is copied as bytes")
// These four blocks and the 48-byte StreamFrameMeta make up kFrameFixedBytes: 48 + 596 + 196 + 100
// + 20 = 960. A change to one of them has to be carried into that constant.
QEL_SCENE_LAYOUT(FrameState, 596);
QEL_SCENE_LAYOUT(CameraState, 196);
QEL_SCENE_LAYOUT(LevelState, 100);
QEL_SCENE_LAYOUT(CaptureCounters, 20);
// The reader's conversion of old objects fills exactly 312 bytes, so a new size here also needs a
// change there.
QEL_SCENE_LAYOUT(SceneObject, 312);
QEL_SCENE_LAYOUT(AlphaEntry, 68);
QEL_SCENE_LAYOUT(OtherNode, 28);
QEL_SCENE_LAYOUT(SpriteNode, 112);
QEL_SCENE_LAYOUT(Poly, 28);
QEL_SCENE_LAYOUT(PolyVertex, 20);
QEL_SCENE_LAYOUT(ParticleSystem, 136);
QEL_SCENE_LAYOUT(Particle, 56);
QEL_SCENE_LAYOUT(SceneLight, 68);
QEL_SCENE_LAYOUT(BlitRecord, 56);
#undef QEL_SCENE_LAYOUT

// Offsets are pinned as well as sizes, because swapping two fields of equal size keeps the total.
// The stream header carries sizes only, so a reader could not notice such a swap and would load
// values into the wrong fields.
static_assert(offsetof(FrameState, indirect_27c) == 40 && offsetof(FrameState, ram_2042f0_any) == 108 &&
              offsetof(FrameState, indirect_260) == 112 && offsetof(FrameState, light_globals) == 136 &&
              offsetof(FrameState, key_light) == 168 && offsetof(FrameState, gamma) == 184 &&
              offsetof(FrameState, billboard_basis) == 196 && offsetof(FrameState, ram_2088d0) == 232 &&
              offsetof(FrameState, model_set_count) == 272 && offsetof(FrameState, ram_23fe60) == 276);
static_assert(offsetof(CameraState, params_b) == 52 && offsetof(CameraState, params_c) == 76 &&
              offsetof(CameraState, view) == 100 && offsetof(CameraState, root) == 148);
static_assert(offsetof(LevelState, block_4) == 16 && offsetof(LevelState, word_24) == 48 &&
              offsetof(LevelState, block_f8) == 88);
// The conversion of old objects depends on three of these: the inserted bytes start at marker
// (58), depth and alpha_index take the four bytes from 76, and everything from model_04 (80) on is
// copied as one block.
static_assert(offsetof(SceneObject, node_2c) == 40 && offsetof(SceneObject, node_flags) == 48 &&
              offsetof(SceneObject, marker) == 58 && offsetof(SceneObject, limb) == 61 &&
              offsetof(SceneObject, limb_material) == 62 && offsetof(SceneObject, prev_part) == 64 &&
              offsetof(SceneObject, depth) == 76 && offsetof(SceneObject, alpha_index) == 78 &&
              offsetof(SceneObject, model_04) == 80 && offsetof(SceneObject, color) == 92 &&
              offsetof(SceneObject, scale) == 108 && offsetof(SceneObject, local) == 120 &&
              offsetof(SceneObject, world_raw) == 168 && offsetof(SceneObject, world) == 216 &&
              offsetof(SceneObject, view) == 264);
static_assert(offsetof(AlphaEntry, node) == 56 && offsetof(AlphaEntry, list) == 64);
static_assert(offsetof(OtherNode, kind) == 12 && offsetof(OtherNode, position) == 16);
static_assert(offsetof(SpriteNode, position) == 16 && offsetof(SpriteNode, view_position) == 28 &&
              offsetof(SpriteNode, sprite) == 40 && offsetof(SpriteNode, s_08) == 52 &&
              offsetof(SpriteNode, s_10) == 68 && offsetof(SpriteNode, s_24) == 88 &&
              offsetof(SpriteNode, s_34) == 96);
// The reader checks vertex_count and first_vertex against poly_vertices, so these two must be
// where the recorder put them.
static_assert(offsetof(Poly, r_02) == 16 && offsetof(Poly, vertex_count) == 18 && offsetof(Poly, first_vertex) == 20);
static_assert(offsetof(ParticleSystem, h_37) == 16 && offsetof(ParticleSystem, motion) == 21 &&
              offsetof(ParticleSystem, update) == 24 && offsetof(ParticleSystem, base_age) == 36 &&
              offsetof(ParticleSystem, gravity) == 40 && offsetof(ParticleSystem, keys) == 48 &&
              offsetof(ParticleSystem, first_particle) == 128);
static_assert(offsetof(Particle, velocity) == 8 && offsetof(Particle, position) == 32 &&
              offsetof(Particle, alpha) == 48 && offsetof(Particle, rgba) == 52);
static_assert(offsetof(SceneLight, transform) == 8 && offsetof(SceneLight, params) == 56);
static_assert(offsetof(BlitRecord, x) == 12 && offsetof(BlitRecord, params) == 28 &&
              offsetof(BlitRecord, word_48) == 48 && offsetof(BlitRecord, kind) == 52 &&
              offsetof(BlitRecord, list) == 54);

// Empties the frame for reuse; the vectors keep their capacity, so filling it again to a similar
// size needs no new allocation. state, camera, level and capture_seq are not reset here; the
// stream reader overwrites all four with each frame it loads.
void SceneFrame::clear() {
    objects.clear();
    draw_order.clear();
    alpha.clear();
    others.clear();
    sprites.clear();
    polys.clear();
    poly_vertices.clear();
    particle_systems.clear();
    particles.clear();
    lights.clear();
    blits.clear();
    texts.clear();
    rt_world.reset();
    gore.clear();
    // -1 is also the default in StreamFrameMeta.
    blit_frame_override = -1;
    heroes_valid = false;
    hero_extra = 0;
    camera_target = {};
    counters = {};
}

namespace {
// Only ever grows the capacity, so a container that has already become larger is left alone.
template <class V>
void reserve_at_least(V& v, size_t n) {
    if (v.capacity() < n) v.reserve(n);
}
}  // namespace

// Changes capacity, not size, so the frame's contents stay as they are. The numbers are starting
// room and not limits: a vector that needs more still grows by itself. The 1024 objects, for
// example, take 1024 * 312 = 319,488 bytes. Calling it again on a frame that has this room
// allocates nothing for these vectors.
void SceneFrame::reserve_default() {
    reserve_at_least(objects, 1024);
    reserve_at_least(draw_order, 1024);
    reserve_at_least(alpha, 512);
    reserve_at_least(others, 256);
    reserve_at_least(sprites, 64);
    reserve_at_least(polys, 256);
    reserve_at_least(poly_vertices, 2048);
    reserve_at_least(particle_systems, 32);
    reserve_at_least(particles, 2048);
    reserve_at_least(lights, 16);
    reserve_at_least(blits, 2048);
    reserve_at_least(texts, 64);
    gore.reserve_default();
}

}  // namespace qel::scene
