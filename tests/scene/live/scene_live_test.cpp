// The live hand-over: pc events and gap counting, the triple buffer, RAM
// snapshots from written-page maps, the new-data test, and two threads
// hammering the hand-over without ever seeing a torn slot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/scene/live/scene_live.h"
#include "tests/scene/scene_builder.h"

namespace qel::scene {
namespace {

using test::SceneBuilder;

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now += 1000; }

struct Live {
    std::unique_ptr<SceneBuilder> b = std::make_unique<SceneBuilder>();
    std::unique_ptr<SceneLive> live = std::make_unique<SceneLive>();
    Live() { live->clock = &fake_clock; }
    void event(uint32_t pc) { SceneLive::pc_event(nullptr, b->bytes(), pc, live.get()); }
};

TEST(SceneLiveEvents, GapsFromPresentsTextSwapsAndTheVblankCounter) {
    Live l;
    l.event(kPcPresent);
    EXPECT_EQ(l.live->gaps_total.load(), 0u) << "the first present is never a gap";
    l.event(kPcFrameCapture);
    l.event(kPcPresent);
    EXPECT_EQ(l.live->gaps_total.load(), 0u);
    l.event(kPcPresent);
    EXPECT_EQ(l.live->gaps_total.load(), 1u) << "a present without a capture";
    l.event(kPcTextSwap);
    EXPECT_EQ(l.live->gaps_total.load(), 2u);
    EXPECT_EQ(l.live->text_swap_events.load(), 1u);
    l.event(kPcLoadingCapture);
    l.event(0x80001000u);
    SceneLive::pc_event(nullptr, l.b->bytes(), kPcFrameCapture, nullptr);
    EXPECT_EQ(l.live->captures_published.load(), 1u) << "other pcs and a null user do nothing";
    const uint64_t seq_before = l.live->scene_capture().sequence;
    l.event(kPcFrameCapture);
    SceneLive::Published* p = l.live->acquire();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gaps, 2u);
    EXPECT_EQ(p->frame.capture_seq, seq_before + 1);
    EXPECT_EQ(l.live->present_events.load(), 3u);

    // vblank interval with step 1.
    Live v;
    v.live->vblank_step = 1;
    for (uint32_t vbl : {10u, 11u, 11u, 14u, 15u}) {
        v.b->put32(ram_layout::kVblank, vbl);
        v.event(kPcFrameCapture);
    }
    EXPECT_EQ(v.live->gaps_total.load(), 1u) << "only the jump by 3 is a gap";

    // The present after a capture records the vblank word for the next publication.
    Live pv;
    pv.event(kPcFrameCapture);
    pv.b->put32(ram_layout::kVblank, 77);
    pv.event(kPcPresent);
    pv.event(kPcFrameCapture);
    SceneLive::Published* q = pv.live->acquire();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->present_vblank, 77u);
    EXPECT_EQ(q->capture_time, 1000u) << "from the injected clock";
    pv.event(kPcFrameCapture);
    EXPECT_EQ(pv.live->acquire()->present_vblank, 0u);
}

// Gore whose frames ask for the combat sounds of a list, one frame each.
struct SoundingGore final : GoreHooks {
    std::vector<uint32_t> sounds;
    std::size_t next = 0;
    void set_level(GoreLevel) override {}
    void set_enhancements(uint32_t) override {}
    void reset() override {}
    void observe(const GuestRam&, const FrameState&, GoreState& gore, std::span<const SceneObject>) override {
        gore.combat_sounds = next < sounds.size() ? sounds[next++] : 0;
    }
    void add_limb_bleed(std::span<const LimbBleed>, GoreState&, const GuestRam&) override {}
    LimbOrders limb_orders() const override { return {}; }
};

// A publication replaced before the reader took it hands its combat sounds
// on with the next one taken: each sound is taken once, none is lost (a hit
// in a frame the worker never saw stayed silent before).
TEST(SceneLiveHandOver, CombatSoundsOfReplacedFramesComeWithTheNextTaken) {
    Live l;
    SoundingGore gore;
    gore.sounds = {0x1, 0x4, 0x200, 0x0, 0x8};
    l.live->scene_capture().gore_tracker().set_hooks(&gore);
    const struct {
        int captures;
        uint32_t sounds;
        uint32_t lost;
    } takes[] = {{1, 0x1, 0}, {2, 0x204, 1}, {1, 0x0, 0}, {1, 0x8, 0}, {0, 0x0, 0}};
    for (const auto& t : takes) {
        for (int i = 0; i < t.captures; ++i) l.event(kPcFrameCapture);
        SceneLive::Published* p = l.live->acquire();
        if (t.captures == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->frame.gore.combat_sounds, t.sounds);
        EXPECT_EQ(p->lost, t.lost);
    }
    l.live->scene_capture().gore_tracker().set_hooks(nullptr);
}

// The settings reach the capture's gore tracker at every capture; the exact
// picture keeps the game's own bodies, so limb tracking stays off under it
// whatever the mask says, and comes back with it.
TEST(SceneLiveSettings, TheExactPictureKeepsLimbTrackingOff) {
    const struct {
        uint32_t mask;
        bool exact;
        uint32_t tracker;
    } cases[] = {
        {0x7BFu, false, 0x7BFu},
        {0x7BFu, true, 0x7BFu & ~kLimbTrackingBit},
        {kLimbTrackingBit, true, 0},
        {0x202u, true, 0x202u},
        {0x7BFu, false, 0x7BFu},
    };
    Live l;
    l.live->gore_level = uint8_t(GoreLevel::high);
    for (const auto& c : cases) {
        l.live->enhancements = c.mask;
        l.live->exact_picture = c.exact;
        l.event(kPcFrameCapture);
        EXPECT_EQ(l.live->scene_capture().gore_tracker().enhancements(), c.tracker) << std::hex << c.mask << c.exact;
        EXPECT_EQ(l.live->scene_capture().gore_tracker().level(), GoreLevel::high);
    }
}

TEST(SceneLiveHandOver, NewestWinsAndLostCounts) {
    Live l;
    for (uint32_t i = 1; i <= 4; ++i) {
        l.b->put32(ram_layout::kVblank, 100 + i);
        l.event(kPcFrameCapture);
    }
    SceneLive::Published* p = l.live->acquire();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->publish_seq, 4u);
    EXPECT_EQ(p->lost, 3u);
    EXPECT_EQ(p->vblank, 104u);
    EXPECT_EQ(l.live->acquire(), nullptr);
    EXPECT_EQ(p->publish_seq, 4u) << "the reader's slot stays valid";
    EXPECT_EQ(p->frame.state.vblank, 104u);
    l.event(kPcFrameCapture);
    SceneLive::Published* n = l.live->acquire();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->publish_seq, 5u);
    EXPECT_EQ(n->lost, 0u);
}

// A written-page query the test scripts: it reports the pages listed since
// the last call, or fails.
struct PageScript {
    std::vector<int32_t> pages;
    bool fail = false;
};
PageScript* script = nullptr;
int64_t scripted_pages(void*, size_t size, int32_t* out, int64_t capacity) {
    EXPECT_EQ(size, kGuestRamSize);
    EXPECT_EQ(capacity, 2048);
    if (script->fail) return -1;
    for (size_t i = 0; i < script->pages.size(); ++i) out[i] = script->pages[i];
    const int64_t n = static_cast<int64_t>(script->pages.size());
    script->pages.clear();
    return n;
}

TEST(SceneLiveSnapshots, EverySlotCatchesUpOnThePagesWrittenSinceItsLastCopy) {
    Live l;
    PageScript s;
    script = &s;
    l.live->written_pages = &scripted_pages;
    l.live->verify_snapshots = true;
    l.live->set_ram_snapshot(SceneLive::kEveryCapture);
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < 12; ++i) {
        // The game writes one word on a page that moves each frame.
        const uint32_t page = 1 + (i * 37) % 2000;
        l.b->put32(page * 4096 + 8, 0xC0DE0000u | i);
        l.b->put32(ram_layout::kVblank, i);
        s.pages = {int32_t(page), int32_t(ram_layout::kVblank / 4096), 4000};   // out-of-range index ignored
        if (i == 5) s.fail = true;
        l.event(kPcFrameCapture);
        s.fail = false;
        if (i % 3 == 2) {
            SceneLive::Published* p = l.live->acquire();
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(p->has_ram);
            EXPECT_EQ(std::memcmp(p->ram.data(), l.b->bytes(), kGuestRamSize), 0) << "publication " << p->publish_seq;
        }
    }
    EXPECT_EQ(l.live->verify_mismatches.load(), 0u);
    EXPECT_EQ(l.live->snapshots_taken.load(), 12u);
    // The first copy of each slot and the failed query copy everything; the
    // others copy a handful of pages.
    EXPECT_LT(l.live->pages_copied.load(), 6u * 2048 + 100);
    EXPECT_GE(l.live->pages_copied.load(), 4u * 2048);
    script = nullptr;
}

TEST(SceneLiveSnapshots, WithoutWrittenPagesOrFailingQueryTheWholeRamIsCopied) {
    Live l;
    PageScript s;
    s.fail = true;
    script = &s;
    l.b->put32(0x7FFFFC, 0x12345678);
    l.live->written_pages = &scripted_pages;
    l.live->set_ram_snapshot(SceneLive::kEveryCapture);
    l.event(kPcFrameCapture);
    l.event(kPcFrameCapture);
    SceneLive::Published* p = l.live->acquire();
    ASSERT_TRUE(p && p->has_ram);
    EXPECT_EQ(std::memcmp(p->ram.data(), l.b->bytes(), kGuestRamSize), 0);
    EXPECT_EQ(l.live->pages_copied.load(), 2u * 2048);
    script = nullptr;

    l.live->set_ram_snapshot(SceneLive::kNoSnapshots);
    l.event(kPcFrameCapture);
    p = l.live->acquire();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->has_ram);
    EXPECT_TRUE(p->ram.empty());
}

TEST(SceneLiveSnapshots, NewDataModeAndTableMode) {
    Live l;
    SceneBuilder& b = *l.b;
    // One model set with two textures, an object and a blit.
    b.put32(ram_layout::kModelSetCount, 1);
    const uint32_t set = b.alloc(0x68), records = b.alloc(160);
    b.put32(set + 0x64, 2);
    b.put32(ram_layout::kModelSetTable, set);
    b.put32(ram_layout::kTextureRecordTable, records);
    const uint32_t obj = b.object(kMatIdentity);
    b.add_root(obj);
    l.live->set_ram_snapshot(SceneLive::kNewData);
    auto publish = [&] {
        l.event(kPcFrameCapture);
        return l.live->acquire()->has_ram;
    };
    EXPECT_TRUE(publish()) << "everything is new at first";
    EXPECT_TRUE(publish()) << "no client holds the image yet";
    l.live->raise_consumer_known(2);
    EXPECT_FALSE(publish()) << "only known keys and an unchanged table";
    b.put32(obj + 0x28, 0x00010003);   // a new extra texture
    EXPECT_TRUE(publish());
    l.live->raise_consumer_known(4);
    EXPECT_FALSE(publish());
    l.live->raise_consumer_known(1);
    EXPECT_EQ(l.live->consumer_known.load(), 4u) << "only ever raised";
    b.put8(records + 80 + 3, 0x20);   // the texture-set table changes
    EXPECT_TRUE(publish());

    Live t;
    t.b->put32(ram_layout::kModelSetCount, 1);
    t.live->set_ram_snapshot(SceneLive::kTableChanges);
    t.event(kPcFrameCapture);
    EXPECT_TRUE(t.live->acquire()->has_ram);
    t.live->raise_consumer_known(1);
    t.b->add_root(t.b->object(kMatIdentity));
    t.event(kPcFrameCapture);
    EXPECT_FALSE(t.live->acquire()->has_ram) << "new objects alone do not count in table mode";
    t.b->put32(ram_layout::kModelSetTable, 0x80001234);
    t.event(kPcFrameCapture);
    EXPECT_TRUE(t.live->acquire()->has_ram);
}

// Every publication carries one stamp in its state block, in each object's
// transform and in its RAM snapshot; a torn slot would mix two stamps.
TEST(SceneLiveHandOver, TwoThreadsNeverSeeATornSlot) {
    SceneBuilder b;
    std::vector<uint32_t> objects;
    for (int i = 0; i < 64; ++i) {
        objects.push_back(b.object(kMatIdentity));
        b.add_root(objects.back());
    }
    SceneLive live;
    live.set_ram_snapshot(SceneLive::kEveryCapture);
    constexpr uint32_t kPublications = 1500;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> checked{0}, torn{0};
    std::thread reader([&] {
        uint64_t last = 0;
        auto check = [&](SceneLive::Published* p) {
            const uint32_t stamp = p->frame.state.vblank;
            bool ok = p->vblank == stamp && p->publish_seq > last && p->frame.objects.size() == 64;
            for (const SceneObject& o : p->frame.objects) ok = ok && o.world[9] == float(stamp);
            uint32_t ram_stamp;
            std::memcpy(&ram_stamp, p->ram.data() + ram_layout::kVblank, 4);
            ok = ok && p->has_ram && ram_stamp == stamp;
            last = p->publish_seq;
            torn += ok ? 0 : 1;
            ++checked;
        };
        while (!done.load()) {
            if (SceneLive::Published* p = live.acquire()) check(p);
            std::this_thread::sleep_for(std::chrono::microseconds(6944));   // 144 Hz
        }
        if (SceneLive::Published* p = live.acquire()) check(p);
    });
    for (uint32_t i = 1; i <= kPublications; ++i) {
        b.put32(ram_layout::kVblank, i);
        for (uint32_t o : objects) b.putf(o + 0x3C + 36, float(i));
        SceneLive::pc_event(nullptr, b.bytes(), kPcFrameCapture, &live);
        if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_GE(checked.load(), 1u);
    EXPECT_EQ(live.captures_published.load(), kPublications);
}

}  // namespace
}  // namespace qel::scene
