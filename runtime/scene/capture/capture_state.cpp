// The capture's fixed reads: the game-state block, camera, level, lights, the
// forced weapon nodes and the four player blocks.
#include <cmath>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene {

using namespace ram_layout;

namespace {

// Copies the parts of guest RAM found at fixed addresses into the frame: state, camera, level,
// lights and players. read_state comes first in a capture because the walk starts from its camera
// root and billboard basis, and it ends by calling read_lights, which also fills the key light in
// the state. build_forced_nodes must run before the walk, which consults its list when it meets a
// hidden node. Pointers found in RAM are checked before use, and out-of-range indices leave
// defaults or marker values.
constexpr uint32_t kStatePointer = 0x25821C;
// Reaches just past the last word read through the pointer, the four bytes at +0x294.
constexpr uint32_t kStatePointerExtent = 0x298;
constexpr uint32_t kGammaPointer = 0x21D404;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
// Unlike finite_or_zero, this lets infinities through.
float number_or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

}  // namespace

void SceneCapture::read_state(const GuestRam& ram, SceneFrame& frame) const {
    FrameState& s = frame.state;
    s.game_state = ram.u32(kGameState);
    s.ram_21cf58 = ram.f32(0x21CF58);
    s.ram_21cf5c = ram.f32(0x21CF5C);
    s.ram_21cc98 = ram.u32(0x21CC98);
    s.vblank = ram.u32(kVblank);
    s.ram_157ee8 = ram.u32(0x157EE8);
    s.ram_21d1f0 = ram.u32(0x21D1F0);
    s.ram_21d1f8 = ram.u32(0x21D1F8);
    s.light_word = ram.u32(0x244EC4);
    s.scene_active = ram.u32(0x15729C);
    ram.copy(s.ram_2042f0, 0x2042F0, 64);
    bool any = false;
    for (uint8_t b : s.ram_2042f0) any |= b != 0;
    // Set to 1 when the scene is active and at least one of the 64 bytes is nonzero.
    s.ram_2042f0_any = (s.scene_active != 0 && any) ? 1 : 0;
    // Fields behind the state pointer keep their previous values when it is absent.
    const uint32_t p = ram.u32(kStatePointer);
    if (GuestRam::valid(p, kStatePointerExtent)) {
        s.indirect_27c = ram.u32(p + 0x27C);
        for (int i = 0; i < 4; ++i) s.indirect_260[i] = ram.u32(p + 0x260 + 4 * i);
        s.indirect_290 = ram.u32(p + 0x290);
        s.indirect_294 = ram.u32(p + 0x294);
    }
    ram.copy(s.light_globals, 0x244EA0, 32);
    // The offset is added before the check, so the test covers the 12 bytes actually read. On
    // failure the gamma becomes 1.0 instead of keeping its earlier value.
    const uint32_t gamma = ram.u32(kGammaPointer) + 0x70;
    if (GuestRam::valid(gamma, 12)) {
        ram.copy(s.gamma, gamma, 12);
    } else {
        s.gamma[0] = s.gamma[1] = s.gamma[2] = 1.0f;
    }
    ram.copy(s.billboard_basis, 0x1572A4, 36);
    ram.copy(s.ram_2088d0, 0x2088D0, 40);
    s.model_set_count = ram.u32(kModelSetCount);
    ram.copy(s.ram_23fe60, 0x23FE60, 320);

    CameraState& c = frame.camera;
    // The high bit gives the address the form of the guest's own pointers, while the reads here
    // use the bare offset.
    c.address = 0x80000000u | kCamera;
    c.ram_24b040 = ram.u32(kCamera + 0xE0);
    ram.copy(c.params_a, kCamera + 0x00, 44);
    ram.copy(c.params_b, kCamera + 0x34, 24);
    ram.copy(c.params_c, kCamera + 0x4C, 16);
    c.param_5c = ram.f32(kCamera + 0x5C);
    c.param_60 = ram.f32(kCamera + 0x60);
    ram.copy(c.view.data(), kCamera + 0x64, 48);
    ram.copy(c.root.data(), kCamera + 0x94, 48);

    LevelState& l = frame.level;
    const uint32_t level = ram.u32(kLevel);
    // Cleared first, so a level number above 63 leaves the number itself and no data of an earlier
    // level.
    l = LevelState{};
    l.level = level;
    if (level <= 63) {
        const uint32_t r = kLevelTable + kLevelRecordSize * level;
        l.record = 0x80000000u | r;
        l.word_0 = ram.u32(r);
        l.word_bc = ram.u32(r + 0xBC);
        ram.copy(l.block_4, r + 0x04, 32);
        l.word_24 = ram.u32(r + 0x24);
        ram.copy(l.block_28, r + 0x28, 12);
        ram.copy(l.block_4c, r + 0x4C, 12);
        ram.copy(l.block_7c, r + 0x7C, 12);
        ram.copy(l.block_f8, r + 0xF8, 12);
    }
    read_lights(ram, frame);
}

void SceneCapture::read_lights(const GuestRam& ram, SceneFrame& frame) const {
    // A light record is 64 bytes: flags at +0, the matrix at +0x04 and three floats from +0x34 to
    // the end.
    auto append = [&](uint32_t g) {
        SceneLight light;
        light.flags = ram.u32(g);
        light.address = 0x80000000u | g;
        ram.copy(light.transform.data(), g + 0x04, 48);
        ram.copy(light.params, g + 0x34, 12);
        frame.lights.push_back(light);
    };
    const uint32_t count = ram.u32(kLightCount);
    if (count != 0) {
        // The count limits the slots examined, not the lights taken: with a count of 5 and bit 0
        // set in two of the slots, two lights are appended.
        const uint32_t n = count < kMaxLights ? count : kMaxLights;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t g = kLightTable + 64 * i;
            if (ram.u32(g) & 1u) append(g);
        }
    }
    // Taken whatever its flags, so the list has at least one entry when front() is called below.
    if (frame.lights.empty()) append(kFallbackLight);
    // The first light with bit 1 set becomes the key light; without one, the first in the list
    // does. The pointer stays good because nothing is appended after this.
    const SceneLight* key = &frame.lights.front();
    for (const SceneLight& l : frame.lights)
        if (l.flags & 2u) {
            key = &l;
            break;
        }
    // The key light's position and its record word at +0x38.
    frame.state.key_light[0] = key->transform[9];
    frame.state.key_light[1] = key->transform[10];
    frame.state.key_light[2] = key->transform[11];
    frame.state.key_light[3] = key->params[1];
}

void SceneCapture::build_forced_nodes(const GuestRam& ram) {
    // Reset before the early return, so nodes of an earlier capture do not stay exempt from hiding
    // once replace_weapons is off.
    forced_count_ = 0;
    if (!replace_weapons) return;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t b = kPlayerBlocks + kPlayerBlockSize * k;
        const uint32_t node = ram.u32(b + 0x638);
        // The node must be valid before its kind byte is read. Kind 2 is the kind the walk turns
        // into scene objects.
        if (ram.u32(b + 0xC8) == 1 && GuestRam::valid(node, kNodeSize) && ram.u8(node) == 2 &&
            ram.u32(b + 0x688) != 0)
            forced_nodes_[forced_count_++] = node;
    }
}

// Fills all four records, including those of unused players; h.valid tells them apart.
void SceneCapture::read_heroes(const GuestRam& ram, SceneFrame& frame) const {
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t b = kPlayerBlocks + kPlayerBlockSize * k;
        HeroRecord h;
        h.b_00 = ram.u8(b) & 3;
        const uint32_t cls = ram.u32(b + 0x04);
        // Compared at full width before the cast, since a class word of 256 would otherwise wrap
        // to 0. 255 marks a value out of range, and h.valid depends on it.
        h.hero_class = cls < 16 ? uint8_t(cls) : 255;
        const uint32_t b08 = ram.u32(b + 0x08);
        h.b_08 = b08 < 64 ? uint8_t(b08) : 255;
        h.b_c8 = ram.u32(b + 0xC8);
        h.b_0c = ram.u32(b + 0x0C);
        h.valid = (h.hero_class != 255 && h.b_0c != 0 && h.b_c8 != 0) ? 1 : 0;
        for (int i = 0; i < 3; ++i) h.position[i] = ram.f32(b + 0x44 + 4 * i);
        h.b_78 = ram.f32(b + 0x78);
        h.b_a8 = ram.f32(b + 0xA8);
        h.b_f4 = ram.u32(b + 0xF4);
        h.b_fc = ram.u32(b + 0xFC);
        for (int s = 0; s < 10; ++s) {
            // Ten entries of 16 bytes, each gated by its first float. A NaN there compares false
            // and zeroes the pair. Entry 2 is gated by +0x128 and read from +0x12C and +0x130.
            const bool on = ram.f32(b + 0x108 + 16 * s) > 0.0f;
            h.slot_a[s] = on ? ram.f32(b + 0x10C + 16 * s) : 0.0f;
            h.slot_b[s] = on ? ram.f32(b + 0x110 + 16 * s) : 0.0f;
        }
        h.b_228 = ram.u32(b + 0x228);
        h.b_22c = ram.u32(b + 0x22C);
        h.b_74c[0] = number_or_zero(ram.f32(b + 0x74C));
        // The remaining four values come from +0x768 onward, so the array is not one contiguous
        // block of the player record.
        h.b_74c[1] = ram.f32(b + 0x768);
        h.b_74c[2] = ram.f32(b + 0x76C);
        h.b_74c[3] = ram.f32(b + 0x770);
        h.b_74c[4] = ram.f32(b + 0x774);
        h.b_778 = ram.f32(b + 0x778);
        h.b_86c = ram.u32(b + 0x86C);
        h.b_8f2 = ram.i16(b + 0x8F2);
        h.b_7d4 = ram.f32(b + 0x7D4);
        h.b_640 = ram.u32(b + 0x640);
        h.b_644 = ram.u32(b + 0x644);
        h.b_f8 = ram.u32(b + 0xF8);
        h.b_748 = number_or_zero(ram.f32(b + 0x748));
        h.b_7a0 = ram.u32(b + 0x7A0);
        h.b_e4 = number_or_zero(ram.f32(b + 0xE4));
        h.b_34[0] = ram.f32(b + 0x34);
        h.b_34[1] = ram.f32(b + 0x38);
        h.b_3c = ram.f32(b + 0x3C);
        h.b_8c8 = ram.u32(b + 0x8C8);
        h.b_8cc[0] = finite_or_zero(ram.f32(b + 0x8CC));
        h.b_8cc[1] = finite_or_zero(ram.f32(b + 0x8D0));
        h.b_8d4 = finite_or_zero(ram.f32(b + 0x8D4));
        h.b_1ae = ram.i16(b + 0x1AE);
        h.turbo = number_or_zero(ram.f32(b + 0x75C));
        frame.heroes[k] = h;
    }
    // Says that the blocks were read, not that a player is present.
    frame.heroes_valid = true;
    frame.hero_extra = ram.u32(kHeroExtra);
}

}  // namespace qel::scene
