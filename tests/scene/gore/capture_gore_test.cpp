#include "runtime/scene/gore/capture_gore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::gore {
namespace {

// Guest RAM with the game in play, one level loaded and one monster slot.
struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    Ram() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 3u);
        put(guest::slot_count, 1u);
    }
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    void monster(uint32_t state, float health) {
        put(guest::monsters + monster::kind, 2u);
        put(guest::monsters + monster::node, 0x80100000u);
        put(guest::monsters + monster::state, state);
        put(guest::monsters + monster::health, health);
        put(guest::monsters + monster::size, 2.0f);
    }
};

// The capture drives the installed tracker: settings given to the capture's
// tracker before or after installing reach it, a death in guest RAM is seen
// through capture(), and the capture's reset clears the tracker's level.
TEST(CaptureGore, TheCaptureDrivesTheInstalledTracker) {
    scene::SceneCapture capture;
    CaptureGore gore;
    capture.gore_tracker().set_enhancements(enhance::battle_marks);
    capture.gore_tracker().set_hooks(&gore);
    EXPECT_EQ(gore.tracker().enhancements(), enhance::battle_marks);
    EXPECT_EQ(gore.tracker().level(), GoreLevel::off);  // gore starts Off
    capture.gore_tracker().set_level(scene::GoreLevel::extreme);
    EXPECT_EQ(gore.tracker().level(), GoreLevel::extreme);

    Ram ram;
    scene::SceneFrame frame;
    float t = 0;
    const auto step = [&](uint32_t state, float health) {
        t += 1.0f / 60;
        ram.put(0x21CF58u, t);
        ram.put(0x21CF5Cu, 1.0f / 60);
        ram.monster(state, health);
        capture.capture(ram.bytes.data(), frame, false);
    };
    step(1, 100);
    EXPECT_EQ(gore.tracker().slot(0).node, 0x80100000u);
    step(10, 0);
    ASSERT_EQ(gore.tracker().death_events().size(), 1u);
    EXPECT_NEAR(gore.tracker().death_events()[0].time, 2.0f / 60, 1e-6);
    step(0, 0);
    EXPECT_TRUE(gore.tracker().death_events().empty());

    const uint64_t clears = gore.tracker().clears();
    capture.reset();
    EXPECT_EQ(gore.tracker().clears(), clears + 1);
    capture.gore_tracker().set_hooks(nullptr);
    step(1, 100);  // with the tracker removed the capture adds no gore
    EXPECT_TRUE(frame.gore.taken_objects.empty());
}

// The frame asks for the combat sounds of what the tracker saw in it: a
// monster hit and then killed sounds the blow in both frames (the frame's
// sound mask stayed empty before, so the voices never played), and a frame
// without either asks for none.
TEST(CaptureGore, TheFrameCarriesTheTrackersCombatSounds) {
    scene::SceneCapture capture;
    CaptureGore gore;
    capture.gore_tracker().set_hooks(&gore);
    capture.gore_tracker().set_enhancements(enhance::projectile_feedback);
    capture.gore_tracker().set_level(scene::GoreLevel::high);
    Ram ram;
    scene::SceneFrame frame;
    float t = 0;
    const struct {
        const char* what;
        uint32_t state;
        float health;
        bool struck;
    } steps[] = {
        {"alive", 1, 100, false}, {"hit", 1, 60, true}, {"unhurt", 1, 60, false}, {"killed", 10, 0, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        t += 1.0f / 60;
        ram.put(0x21CF58u, t);
        ram.put(0x21CF5Cu, 1.0f / 60);
        ram.monster(s.state, s.health);
        capture.capture(ram.bytes.data(), frame, false);
        ASSERT_NE(frame.gore.full, nullptr);
        EXPECT_EQ(frame.gore.combat_sounds, frame.gore.full->accent_flags & kCombatSoundBits);
        EXPECT_EQ((frame.gore.combat_sounds & accent_bit::struck) != 0, s.struck) << frame.gore.combat_sounds;
    }
    capture.gore_tracker().set_hooks(nullptr);
}

// Limbs severed in a captured frame bleed into that frame's own gore (and
// the tracker's), never into an older frame's copy; with gore off the limbs
// only wait for their landing cues.
TEST(CaptureGore, SeveredLimbsBleedIntoTheirOwnFrame) {
    scene::SceneCapture capture;
    CaptureGore gore;
    capture.gore_tracker().set_hooks(&gore);
    capture.gore_tracker().set_level(scene::GoreLevel::high);
    Ram ram;
    scene::SceneFrame older, frame;
    ram.put(0x21CF58u, 1.0f);
    ram.monster(1, 100);
    capture.capture(ram.bytes.data(), older, false);
    capture.capture(ram.bytes.data(), frame, false);
    ASSERT_NE(frame.gore.full, nullptr);
    ASSERT_NE(frame.gore.full, older.gore.full);
    scene::LimbBleed limb;
    limb.kind = 1;
    limb.seed = 5;
    limb.size = 2;
    limb.time = 1;
    limb.land = 0.3f;
    limb.rest = 0.6f;
    limb.length = 0.5f;
    limb.gravity = 24;
    limb.rest_cut_dir[0] = 1;
    const scene::GuestRam view{ram.bytes.data()};
    capture.gore_tracker().add_limb_bleed(std::span<const scene::LimbBleed>(&limb, 1), older.gore, view);
    EXPECT_TRUE(older.gore.full->drops.empty()) << "not the older frame";
    capture.gore_tracker().add_limb_bleed(std::span<const scene::LimbBleed>(&limb, 1), frame.gore, view);
    EXPECT_FALSE(frame.gore.full->drops.empty());
    EXPECT_EQ(frame.gore.full->drops.size(), gore.tracker().state().drops.size());
    EXPECT_EQ(gore.tracker().landings().size(), 1u);
}

}  // namespace
}  // namespace qel::gore
