// The preparation worker and the retire thread: RAM slots, short RAM
// copies, level-change detection, adoption order, retiring and the cache
// bound.
#include "runtime/scene_source/content/prep_workers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>

#include "runtime/audio/host_pcm_output.h"
#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using namespace testing;

class Workers : public ::testing::Test {
protected:
    // The worker starts before the test body runs, so a test must set up whatever a capture reads
    // before it publishes that capture.
    void SetUp() override {
        workers = std::make_unique<PrepWorkers>(feed, facts, &preparer, clock.clock(), PrepWorkers::Options{});
        workers->start();
    }
    // The preparer is released before the workers are destroyed, so that a preparation held in the
    // fake cannot keep the worker from finishing.
    void TearDown() override {
        preparer.release();
        workers.reset();
    }
    // Polls until an item is ready. On a timeout it records a failure without ending the test and
    // returns null.
    std::unique_ptr<Item> next() {
        std::unique_ptr<Item> item;
        EXPECT_TRUE(eventually([&] { return (item = workers->pop_ready(nullptr)) != nullptr; }));
        return item;
    }

    FakeFeed feed;
    FakeFacts facts;
    FakePreparer preparer;
    ManualClock clock;
    Journal journal;
    // Declared last and so destroyed first, ahead of the feed, facts, preparer and clock it was
    // built from.
    std::unique_ptr<PrepWorkers> workers;
};

TEST_F(Workers, CaptureWaitsForAFreeSlotAndTakesTheReturnedOne) {
    std::vector<std::unique_ptr<Item>> held;
    // Holding all eight items keeps their slots in use, which leaves none for the ninth capture.
    for (std::uint64_t seq = 1; seq <= 8; ++seq) {
        feed.publish(seq, std::uint32_t(seq), clock.now());
        held.push_back(next());
        ASSERT_NE(held.back(), nullptr);
        EXPECT_NE(workers->slot_ram(held.back()->slot), nullptr);
    }
    EXPECT_EQ(workers->free_slot_count(), 0u);
    feed.publish(9, 9, clock.now());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(feed.mutex);
        return feed.queue.empty();  // taken by the worker, which now waits for a slot
    }));
    EXPECT_EQ(workers->pop_ready(nullptr), nullptr);
    // The item in held[3] stays alive; giving back its slot index is what frees the slot. It is
    // then the only free one, so the ninth capture must land in it.
    const int returned = held[3]->slot;
    workers->release_slot(returned);
    std::unique_ptr<Item> ninth = next();
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->seq, 9u);
    EXPECT_EQ(ninth->slot, returned);
}

// The capture carries 4096 bytes in place of the full guest RAM. Its item still arrives, so the
// consumer sees the frame, but slot_ram gives null and the preparer is not entered.
TEST_F(Workers, ShortRamIsTakenButNotPrepared) {
    feed.publish(1, 1, clock.now(), 0x4000, 4096);
    std::unique_ptr<Item> item = next();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(workers->slot_ram(item->slot), nullptr);
    EXPECT_TRUE(item->adoptions.empty());
    EXPECT_EQ(preparer.entered_count(), 0);
}

// Two kinds of flush are told apart here: the item's flush flag, set when the game state changes
// between captures, and the preparer's flush count, which also rises for the first capture and for
// a new renderer. Over the four captures the flag reads 0, 0, 1, 0 while the count reads 1, 1, 2,
// 3.
TEST_F(Workers, LevelChangeMarksAFlushAndCopiesCaptureFields) {
    facts.published = 40;
    feed.text_swaps = 3;
    auto aliases = std::make_shared<const HudAliasMap>(HudAliasMap{{5, "hud"}});
    // Stored under sequence 1 before that frame is published; in the other order the worker could
    // build the item before the aliases and the swap count 17 are there.
    workers->store_capture(1, aliases, 17);
    feed.publish(1, 100, clock.now(), 0x4000);
    std::unique_ptr<Item> first = next();
    EXPECT_FALSE(first->flush);
    EXPECT_EQ(first->a_published, 40u);
    EXPECT_EQ(first->system_swaps, 3u);
    EXPECT_EQ(first->swaps_at_capture, 17u);
    EXPECT_EQ(first->aliases, aliases);
    EXPECT_EQ(first->vbl, 100u);
    EXPECT_EQ(preparer.flushes.load(), 1);  // the first capture primes the worker

    feed.publish(2, 101, clock.now(), 0x4000);
    EXPECT_FALSE(next()->flush);
    EXPECT_EQ(preparer.flushes.load(), 1);

    feed.publish(3, 102, clock.now(), 0x4002);  // another game state: a level change
    EXPECT_TRUE(next()->flush);
    EXPECT_EQ(preparer.flushes.load(), 2);

    workers->set_renderer(std::make_shared<FakeRenderer>(journal, 1));
    feed.publish(4, 103, clock.now(), 0x4002);  // a new renderer flushes the worker state only
    EXPECT_FALSE(next()->flush);
    EXPECT_EQ(preparer.flushes.load(), 3);
}

TEST_F(Workers, TheFramesCombatSoundsGoToTheSoundOutput) {
    pending_combat_sounds.store(0x100);  // a kill sound already waiting stays
    feed.publish(1, 1, clock.now(), 0x4000, scene::kGuestRamSize, -1, 0x5);
    // Waiting for the item makes sure the worker has handled this frame before the next one is
    // published.
    ASSERT_NE(next(), nullptr);
    feed.publish(2, 2, clock.now());  // a frame without sounds adds none
    ASSERT_NE(next(), nullptr);
    // The waiting 0x100 and the frame's 0x5 combine to 0x105. The exchange also clears the shared
    // value, so nothing is carried into a later test.
    EXPECT_EQ(pending_combat_sounds.exchange(0), 0x105u);
}

TEST_F(Workers, RetireThreadReleasesHandedBackObjects) {
    std::vector<std::weak_ptr<int>> watch;
    for (int i = 0; i < 5; ++i) {
        auto object = std::make_shared<int>(i);
        watch.push_back(object);
        // The move hands over the last strong reference, so from here only the retire thread can
        // end the object's life.
        workers->retire(std::move(object));
    }
    // The expiry check follows the count directly, so it holds only if an object is released
    // before it is counted.
    ASSERT_TRUE(eventually([&] { return workers->retired_objects.load() == 5; }));
    for (const auto& w : watch) EXPECT_TRUE(w.expired());
}

// Textures and light maps go over in list order, then the meshes. The journal prints ids in
// decimal: 0x10002 is 65538 and 0x80100000 is 2148532224. A mesh entry with null content is still
// handed over and counted, which makes the total 3.
TEST(PreparedItems, AdoptHandsContentInOrderAndEmptiesTheLists) {
    Journal journal;
    FakeRenderer renderer(journal, 1);
    Item item;
    PreparedTex texture;
    texture.texture = 0x10002;
    PreparedTex lightmap;
    lightmap.is_lightmap = true;
    lightmap.lightmap_set = 3;
    lightmap.lightmap_record = 4;
    item.adoptions = {texture, lightmap};
    item.meshes.push_back(MeshAdoption{0x80100000u, nullptr});
    EXPECT_EQ(adopt(item, renderer), 3u);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"texture 65538", "lightmap 3:4", "mesh 2148532224 null"}));
    EXPECT_TRUE(item.adoptions.empty());
    EXPECT_TRUE(item.meshes.empty());
    EXPECT_EQ(adopt(item, renderer), 0u);
    EXPECT_TRUE(journal.take().empty());
}

// The second argument is the number of entries about to be added. 10 + 0 does not pass the limit
// of 10, so the cache stays; 10 + 1 does, and all ten entries go at once.
TEST(PreparedItems, CacheIsEmptiedWholeWhenItWouldPassItsLimit) {
    std::map<int, int> cache;
    for (int i = 0; i < 10; ++i) cache[i] = i;
    EXPECT_FALSE(empty_when_full(cache, 0, 10));
    EXPECT_EQ(cache.size(), 10u);
    EXPECT_TRUE(empty_when_full(cache, 1, 10));
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(empty_when_full(cache, 50, 10));  // an empty cache stays as it is
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

using namespace testing;

// Records which selections ran with which arguments.
struct SelectionLog {
    std::vector<std::string> calls;
    // The callbacks hold a pointer to this log, so the log must outlive them and stay in place.
    // Numbers are cut to fixed short text: an aspect of 7/3 becomes 2.33 and a margin of 1.2
    // becomes 1.20.
    WorldSelectors selectors() {
        WorldSelectors s;
        s.collect_rt_world = [this](const scene::GuestRam&, scene::SceneFrame&, float radius, std::uint32_t limit,
                                    bool own, float aspect) {
            calls.push_back("rt " + std::to_string(int(radius)) + " " + std::to_string(limit) + " " +
                            std::to_string(int(own)) + " " + std::to_string(aspect).substr(0, 4));
        };
        s.draw_distance = [this](const scene::GuestRam&, scene::SceneFrame&, float aspect, float margin, bool band,
                                 std::int32_t level) {
            calls.push_back("far " + std::to_string(aspect).substr(0, 4) + " " + std::to_string(margin).substr(0, 4) +
                            " " + std::to_string(int(band)) + " " + std::to_string(level));
        };
        s.wide = [this](const scene::GuestRam&, scene::SceneFrame&, float aspect, float margin, bool band) {
            calls.push_back("wide " + std::to_string(aspect).substr(0, 4) + " " + std::to_string(margin).substr(0, 4) +
                            " " + std::to_string(int(band)));
        };
        return s;
    }
};

TEST(WorldObjects, TheSelectionsForEachView) {
    struct Case {
        float radius;
        bool wide;
        std::int32_t draw_distance;
        std::vector<std::string> calls;
    };
    // A radius above zero adds the rt selection, whose own flag is 1 only when no other selection
    // follows. A nonzero draw distance runs the far selection in place of the wide one. Without
    // wide, far gets aspect 1.33, margin 1.00 and no band, whatever the settings say, while rt
    // keeps the 2.33 view aspect.
    const Case cases[] = {
        {0, false, 0, {}},
        {175, false, 0, {"rt 175 1536 1 2.33"}},
        {175, true, 0, {"rt 175 1536 0 2.33", "wide 2.33 1.20 1"}},
        {0, true, 0, {"wide 2.33 1.20 1"}},
        {0, true, 2, {"far 2.33 1.20 1 2"}},
        {0, false, 1, {"far 1.33 1.00 0 1"}},
        {175, false, 1, {"rt 175 1536 0 2.33", "far 1.33 1.00 0 1"}},
    };
    for (const Case& c : cases) {
        WorldSettings w;
        w.world_radius = c.radius;
        w.wide = c.wide;
        w.draw_distance = c.draw_distance;
        w.view_aspect = 7.0f / 3.0f;
        w.cull_margin = 1.2f;
        w.fill_band = true;
        SelectionLog log;
        scene::SceneFrame frame;
        select_world_objects(scene::GuestRam{}, frame, w, log.selectors());
        EXPECT_EQ(log.calls, c.calls) << "radius " << c.radius << " wide " << c.wide << " far " << c.draw_distance;
    }
    // Missing selections are skipped.
    WorldSettings w;
    // These settings ask for both the rt and the wide selection while neither callback is set, so
    // the check is that the call simply returns.
    w.world_radius = 10;
    w.wide = true;
    scene::SceneFrame frame;
    select_world_objects(scene::GuestRam{}, frame, w, WorldSelectors{});
}

// A preparer whose captures take `ms` on the stepped clock and build a
// fixed amount, recording the thread's nice value in each kind of work.
class TimedPreparer final : public ContentPreparer {
public:
    explicit TimedPreparer(ManualClock& c) : clock(c) {}
    void flush_state(SceneRendererApi*) override {}
    void prepare(Item&, const scene::GuestRam&, SceneRendererApi*) override {
        // On Linux the nice value belongs to a thread, so the thread id is passed to read the
        // worker's own value.
        capture_nice.store(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
        // Moving the manual clock inside the call makes the capture appear to take this long
        // without any real waiting.
        clock.advance_ms(ms.load());
        built.textures += 3;
        built.tex_load_ms += 12.5;
        built.meshes += 2;
        built.lightmaps += 1;
        built.lightmap_ms += 4.0;
        prepared.fetch_add(1);
    }
    // Returning false while prewarm_active stays true keeps the worker supplied with steps between
    // captures.
    bool prewarm_step(Item&, SceneRendererApi*) override {
        prewarm_nice.store(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
        steps.fetch_add(1);
        return false;
    }
    bool prewarm_active() const override { return true; }
    Counts counts() const override { return {}; }
    Totals totals() const override { return built; }

    ManualClock& clock;
    std::atomic<double> ms{60.0};
    Totals built;
    std::atomic<int> prepared{0}, steps{0};
    // 100 lies outside the range of nice values, so a kind of work that did not run cannot match
    // an expected priority.
    std::atomic<int> capture_nice{100}, prewarm_nice{100};
};

TEST(WorkerReports, ASlowCaptureIsReportedWithWhatItBuilt) {
    struct Case {
        double ms;
        bool trace;
        bool reported;
    };
    // 60 ms is reported and 40 ms is not, and without trace even 60 ms stays silent.
    for (const Case c : {Case{60.0, true, true}, Case{40.0, true, false}, Case{60.0, false, false}}) {
        FakeFeed feed;
        FakeFacts facts;
        ManualClock clock;
        TimedPreparer preparer(clock);
        preparer.ms = c.ms;
        PrepWorkers::Options o;
        o.trace = c.trace;
        o.prewarm_low = false;
        ::testing::internal::CaptureStderr();
        {
            // The inner scope destroys the workers before the captured text is collected.
            PrepWorkers workers(feed, facts, &preparer, clock.clock(), o);
            workers.start();
            feed.publish(1, 77, clock.now(), 0x4000);
            EXPECT_TRUE(eventually([&] { return workers.captures_prepared.load() == 1; }));
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The figures are what one TimedPreparer capture adds. The times it leaves at zero print
        // as 0.0, and the duration comes from the manual clock, so the text can be matched
        // exactly.
        const std::string line = "SCENE PREPARE slow: capture vbl 77 state 0x4000 flush 0: " +
                                 std::to_string(int(c.ms)) +
                                 ".0 ms; textures built 3 (read+decode 12.5 ms, GPU create 0.0 ms), meshes 2 (0.0 ms), "
                                 "light maps 1 (4.0 ms)\n";
        EXPECT_EQ(err.find(line) != std::string::npos, c.reported) << err;
    }
}

// Pre-warm steps run lowered only where the thread can return to normal;
// captures are always prepared at the worker's own priority.
TEST(WorkerReports, PrewarmStepsRunLoweredAndCapturesNever) {
    for (const bool low : {true, false}) {
        FakeFeed feed;
        FakeFacts facts;
        ManualClock clock;
        TimedPreparer preparer(clock);
        preparer.ms = 0.0;
        PrepWorkers::Options o;
        o.prewarm_low = low;
        PrepWorkers workers(feed, facts, &preparer, clock.clock(), o);
        // Read before the worker starts, since a new thread takes over the nice value of the
        // thread that creates it.
        const int base = ::getpriority(PRIO_PROCESS, 0);
        workers.start();
        feed.publish(1, 1, clock.now(), 0x4000);
        // Waiting for more than two steps puts pre-warm work ahead of the second capture, which
        // then shows whether the worker went back to its base priority.
        ASSERT_TRUE(eventually([&] { return workers.captures_prepared.load() == 1 && preparer.steps.load() > 2; }));
        feed.publish(2, 2, clock.now(), 0x4000);
        ASSERT_TRUE(eventually([&] { return workers.captures_prepared.load() == 2; }));
        // Joining first keeps another step from changing the recorded values between the checks.
        workers.stop_and_join();
        EXPECT_EQ(preparer.capture_nice.load(), base) << "low " << low;
        // Lowering may be declined even when asked for, because raising a thread's priority again
        // can need a permission the process lacks. Both outcomes pass, as long as the flag agrees
        // with the nice value seen in the steps: base + 5 when lowered, base otherwise.
        EXPECT_EQ(workers.prewarm_lowered.load(), low && preparer.prewarm_nice.load() == base + 5);
        EXPECT_EQ(preparer.prewarm_nice.load(), workers.prewarm_lowered.load() ? base + 5 : base) << "low " << low;
    }
}

}  // namespace
}  // namespace qel::scene_source
