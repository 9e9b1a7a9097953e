// The preparation worker and the retire thread: RAM slots, short RAM
// copies, level-change detection, adoption order, retiring and the cache
// bound.
#include "runtime/scene_source/prep_workers.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using namespace testing;

// Runs a started PrepWorkers on fakes and a hand-driven clock. The workers use the feed, facts and
// preparer from another thread, so TearDown destroys them while those fakes still exist; workers
// is also declared last, which gives the same order on plain destruction.
class Workers : public ::testing::Test {
protected:
    void SetUp() override {
        workers = std::make_unique<PrepWorkers>(feed, facts, &preparer, clock.clock(), PrepWorkers::Options{});
        workers->start();
    }
    void TearDown() override {
        preparer.release();
        workers.reset();
    }
    // Items are made on the worker's thread, so this polls until one is ready. A failed wait is
    // only recorded by EXPECT_TRUE, so the caller can still receive null.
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
    std::unique_ptr<PrepWorkers> workers;
};

TEST_F(Workers, CaptureWaitsForAFreeSlotAndTakesTheReturnedOne) {
    // Eight items are taken and no slot is handed back, which uses up the free slots. Popping an
    // item doesn't free its slot; only release_slot does.
    std::vector<std::unique_ptr<Item>> held;
    for (std::uint64_t seq = 1; seq <= 8; ++seq) {
        feed.publish(seq, std::uint32_t(seq), clock.now());
        held.push_back(next());
        ASSERT_NE(held.back(), nullptr);
        EXPECT_NE(workers->slot_ram(held.back()->slot), nullptr);
    }
    EXPECT_EQ(workers->free_slot_count(), 0u);
    feed.publish(9, 9, clock.now());
    ASSERT_TRUE(eventually([&] {
        // The worker takes from this queue on its own thread, so the test must hold the feed's
        // mutex even to look at it.
        std::lock_guard lock(feed.mutex);
        return feed.queue.empty();  // taken by the worker, which now waits for a slot
    }));
    EXPECT_EQ(workers->pop_ready(nullptr), nullptr);
    // held[3] is the item with seq 4. Its slot is the only free one after the release, so the
    // ninth capture must land in exactly that slot.
    const int returned = held[3]->slot;
    workers->release_slot(returned);
    std::unique_ptr<Item> ninth = next();
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(ninth->seq, 9u);
    EXPECT_EQ(ninth->slot, returned);
}

TEST_F(Workers, ShortRamIsTakenButNotPrepared) {
    feed.publish(1, 1, clock.now(), 0x4000, 4096);
    std::unique_ptr<Item> item = next();
    ASSERT_NE(item, nullptr);
    // The item still arrives through pop_ready with its slot number, but that slot offers no RAM,
    // and the preparer is never entered for it.
    EXPECT_EQ(workers->slot_ram(item->slot), nullptr);
    EXPECT_TRUE(item->adoptions.empty());
    EXPECT_EQ(preparer.entered_count(), 0);
}

TEST_F(Workers, LevelChangeMarksAFlushAndCopiesCaptureFields) {
    // Everything the item should carry is set before publish, because the worker may capture as
    // soon as the feed has something. store_capture uses the same number, 1, as the publish below,
    // which is how the 17 and the aliases reach this item.
    facts.published = 40;
    feed.text_swaps = 3;
    auto aliases = std::make_shared<const HudAliasMap>(HudAliasMap{{5, "hud"}});
    workers->store_capture(1, aliases, 17);
    feed.publish(1, 100, clock.now(), 0x4000);
    std::unique_ptr<Item> first = next();
    // The item's flush flag and the preparer's flush count are separate. Over the four captures
    // the flag reads false, false, true, false while the count goes 1, 1, 2, 3: the first capture
    // and a new renderer flush the preparer without marking the item.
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

TEST_F(Workers, RetireThreadReleasesHandedBackObjects) {
    std::vector<std::weak_ptr<int>> watch;
    for (int i = 0; i < 5; ++i) {
        // The only strong reference is moved into retire, so the weak pointer expires exactly when
        // the retire thread lets go.
        auto object = std::make_shared<int>(i);
        watch.push_back(object);
        workers->retire(std::move(object));
    }
    // The expiry checks rely on this count, so it may be raised only after the object has been
    // dropped.
    ASSERT_TRUE(eventually([&] { return workers->retired_objects.load() == 5; }));
    for (const auto& w : watch) EXPECT_TRUE(w.expired());
}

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
    // Two adoptions and one mesh make 3. The adoptions go first in list order, then the meshes,
    // and a mesh with a null pointer is still handed over and counted. The journal prints
    // decimals: 0x10002 is 65538 and 0x80100000 is 2148532224.
    EXPECT_EQ(adopt(item, renderer), 3u);
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"texture 65538", "lightmap 3:4", "mesh 2148532224 null"}));
    EXPECT_TRUE(item.adoptions.empty());
    EXPECT_TRUE(item.meshes.empty());
    // With the lists emptied, adopting the same item again hands over nothing twice.
    EXPECT_EQ(adopt(item, renderer), 0u);
    EXPECT_TRUE(journal.take().empty());
}

TEST(PreparedItems, CacheIsEmptiedWholeWhenItWouldPassItsLimit) {
    std::map<int, int> cache;
    for (int i = 0; i < 10; ++i) cache[i] = i;
    // The second argument is how many entries are about to be added. 10 + 0 just fits the limit of
    // 10; 10 + 1 passes it, and the whole cache is cleared rather than trimmed.
    EXPECT_FALSE(empty_when_full(cache, 0, 10));
    EXPECT_EQ(cache.size(), 10u);
    EXPECT_TRUE(empty_when_full(cache, 1, 10));
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(empty_when_full(cache, 50, 10));  // an empty cache stays as it is
}

}  // namespace
}  // namespace qel::scene_source
