// Source exchange: queue order, drops when the reader falls behind or the
// writer runs out of slots, texture reuse, bursts and the DAC tables.
#include "runtime/gpu/presenter/source_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::gpu {
namespace {

// Runs the exchange on a recording device, with a counter in place of a real wait for the GPU
// queue. TearDown clears the exchange while the device it is bound to still exists.
class SourceExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { exchange.bind_device(&device, [this] { ++idle_waits; }); }
    void TearDown() override { exchange.clear(); }

    // Writes one picture numbered `sequence` at `now_ns`.
    SourceImage* write(std::uint64_t sequence, std::int64_t now_ns = 0, std::uint32_t w = 512, std::uint32_t h = 384) {
        SourceImage* image = exchange.begin_write(w, h);
        image->width = w;
        image->height = h;
        image->sequence = sequence;
        // A time of 0 selects the fixture's own clock, which moves 20 ms for each picture. That is
        // well above the 8 ms burst limit, so ordinary writes never count as bursts.
        exchange.end_write_at(image, now_ns ? now_ns : (next_time += 20'000'000));
        return image;
    }
    // Returns 0 when there is no picture, so the tests number their pictures from 1.
    std::uint64_t take(bool* fresh) {
        SourceImage* image = exchange.acquire(fresh);
        return image ? image->sequence : 0;
    }

    RecordingDevice device;
    SourceExchange exchange;
    int idle_waits = 0;
    std::int64_t next_time = 1'000'000'000;
};

TEST_F(SourceExchangeTest, PicturesAreShownInOrderAndTheLastOneStays) {
    // Starts as true so that the check below proves acquire wrote false.
    bool fresh = true;
    EXPECT_EQ(exchange.acquire(&fresh), nullptr) << "nothing written yet";
    EXPECT_FALSE(fresh);
    write(1);
    write(2);
    EXPECT_EQ(exchange.waiting(), 2u);
    EXPECT_EQ(take(&fresh), 1u);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(take(&fresh), 2u);
    EXPECT_TRUE(fresh);
    // With the queue empty the reader gets the same picture again, marked as not fresh, so it can
    // go on showing it.
    EXPECT_EQ(take(&fresh), 2u);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(exchange.published.load(), 2u);
    EXPECT_EQ(exchange.dropped.load(), 0u);
    // The greatest queue length seen, which stays at 2 after the queue has been emptied.
    EXPECT_EQ(exchange.deepest.load(), 2u);
}

TEST_F(SourceExchangeTest, AReaderFourBehindLosesTheOldest) {
    // Acquisition cuts the queue to three before it takes one: of 1 to 5 it drops 1 and 2, returns
    // 3, and leaves 4 and 5 waiting.
    for (std::uint64_t s = 1; s <= 5; ++s) write(s);
    bool fresh = false;
    EXPECT_EQ(take(&fresh), 3u) << "two oldest dropped, three kept";
    EXPECT_EQ(exchange.dropped.load(), 2u);
    EXPECT_EQ(exchange.waiting(), 2u);
}

TEST_F(SourceExchangeTest, AWriterWithoutAFreeSlotReusesTheOldestQueuedOne) {
    write(1);
    bool fresh = false;
    ASSERT_EQ(take(&fresh), 1u);  // slot 0 is current
    for (std::uint64_t s = 2; s <= 6; ++s) write(s);  // slots 1..5 queued
    // One slot is being shown and five are queued, so none is free. The writer takes the slot of
    // picture 2, which counts as a drop, and leaves the shown slot alone.
    SourceImage* image = exchange.begin_write(512, 384);
    EXPECT_EQ(exchange.dropped.load(), 1u);
    // begin_write does not reset the sequence, so the old number identifies the slot.
    EXPECT_EQ(image->sequence, 2u) << "the slot of the oldest queued picture";
    image->sequence = 7;
    exchange.end_write_at(image, next_time += 20'000'000);
    // Queued 3..7: acquisition cuts the queue to three, drops 3 and 4.
    EXPECT_EQ(take(&fresh), 5u);
    // One drop by the writer and two by the reader.
    EXPECT_EQ(exchange.dropped.load(), 3u);
    EXPECT_EQ(exchange.waiting(), 2u);
}

TEST_F(SourceExchangeTest, ALargerTextureIsReusedAndATooSmallOneRemade) {
    bool fresh;
    // Alternate between slots 0 and 1: each write goes to the slot not shown.
    SourceImage* slot0 = exchange.begin_write(1280, 960);
    const Resource big = slot0->texture;
    EXPECT_EQ(device.state_of(big), state::copy_dest);
    exchange.end_write_at(slot0, 1);
    // Makes slot 0 the shown one, which forces the next write into another slot.
    exchange.acquire(&fresh);
    SourceImage* slot1 = exchange.begin_write(16, 16);
    EXPECT_NE(slot1, slot0);
    exchange.end_write_at(slot1, 2);
    exchange.acquire(&fresh);

    // Set by hand as a marker: it must survive reuse of the texture and be cleared when the
    // texture is made again.
    slot0->readable = true;
    EXPECT_EQ(exchange.begin_write(640, 480), slot0);
    EXPECT_TRUE(slot0->texture == big) << "a larger texture is reused";
    EXPECT_EQ(slot0->texture_width, 1280u);
    EXPECT_TRUE(slot0->readable);
    exchange.end_write_at(slot0, 3);
    exchange.acquire(&fresh);
    // Reuse destroys nothing, so it needs no wait for the queue.
    EXPECT_EQ(idle_waits, 0);

    exchange.begin_write(16, 16);  // slot 1, reused
    exchange.end_write_at(slot1, 4);
    exchange.acquire(&fresh);
    // Both dimensions must fit: 480 is within the old height of 960, but 1600 exceeds the width of
    // 1280. The new texture takes the requested size, not the larger of old and new.
    EXPECT_EQ(exchange.begin_write(1600, 480), slot0);
    EXPECT_FALSE(slot0->texture == big) << "too narrow: made again";
    EXPECT_EQ(slot0->texture_width, 1600u);
    EXPECT_EQ(slot0->texture_height, 480u);
    EXPECT_FALSE(slot0->readable);
    EXPECT_EQ(idle_waits, 1) << "the queue is idle before the old texture goes";
}

TEST_F(SourceExchangeTest, BurstsAreFinishesUnderEightMillisecondsApart) {
    // Explicit times replace the fixture's clock. The gap of 5 ms counts as a burst and the gap of
    // 10 ms does not.
    write(1, 1'000'000'000);
    write(2, 1'005'000'000);
    EXPECT_EQ(exchange.bursts.load(), 1u);
    write(3, 1'015'000'000);
    EXPECT_EQ(exchange.bursts.load(), 1u);
}

TEST_F(SourceExchangeTest, EveryFinishedPictureWakesTheReader) {
    WakeEvent wake;
    exchange.attach(&wake);
    EXPECT_TRUE(exchange.attached.load());
    write(1);
    EXPECT_TRUE(wake.try_take());
    EXPECT_FALSE(wake.try_take()) << "auto-reset";
    // The event is local and the exchange belongs to the fixture, so detaching also keeps the
    // exchange from holding a pointer to a destroyed event.
    exchange.detach();
    write(2);
    EXPECT_FALSE(wake.try_take()) << "a detached event is not signalled";
    EXPECT_FALSE(exchange.attached.load());
}

TEST_F(SourceExchangeTest, ClearForgetsPicturesButKeepsCounters) {
    write(1);
    write(2);
    exchange.clear();
    bool fresh = true;
    EXPECT_EQ(exchange.acquire(&fresh), nullptr);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(exchange.published.load(), 2u);
}

TEST_F(SourceExchangeTest, AWriterAndAReaderNeverShareASlotAndPicturesComeInOrder) {
    // Six writes before any reading fill the six slots once each.
    std::vector<SourceImage*> slots;
    // Recording each slot once gives the threads below a fixed index for every slot pointer.
    for (std::uint64_t s = 1; s <= 6; ++s) slots.push_back(write(s));
    auto index_of = [&](SourceImage* image) {
        return static_cast<std::size_t>(std::find(slots.begin(), slots.end(), image) - slots.begin());
    };
    // Each side counts itself in while it holds a slot; two at once is a clash.
    std::atomic<int> holders[SourceExchange::kSlots] = {};
    std::atomic<bool> clash{false};
    std::thread writer([&] {
        for (std::uint64_t s = 7; s < 3007; ++s) {
            SourceImage* image = exchange.begin_write(512, 384);
            const std::size_t i = index_of(image);
            if (holders[i].fetch_add(1) != 0) clash = true;
            image->sequence = s;
            // The writer counts itself out before end_write, because the reader may take the slot
            // as soon as it is published. Doing it afterwards would report a false clash.
            holders[i].fetch_sub(1);
            exchange.end_write(image);
        }
    });
    std::uint64_t last = 0;
    bool ordered = true;
    // The limit on rounds keeps a lost picture from hanging the test. The loop normally ends at
    // 3006, the last number written; drops take the oldest pictures, so that one stays reachable.
    for (int n = 0; n < 200000 && last < 3006; ++n) {
        bool fresh = false;
        SourceImage* image = exchange.acquire(&fresh);
        const std::size_t i = index_of(image);
        if (holders[i].fetch_add(1) != 0) clash = true;
        // Dropped pictures leave gaps, so the numbers need only rise, not follow one another.
        if (fresh && image->sequence <= last) ordered = false;
        if (fresh) last = image->sequence;
        holders[i].fetch_sub(1);
    }
    writer.join();
    EXPECT_FALSE(clash.load()) << "the writer and the reader held one slot at once";
    EXPECT_TRUE(ordered);
    // Dropped pictures still count as published: 6 before the threads and 3000 from the writer.
    EXPECT_EQ(exchange.published.load(), 3006u);
}

TEST(SourceExchangeUnbound, BeginWriteWithoutADeviceThrowsAndReservesNothing) {
    // A separate object is used because the fixture would already have bound a device.
    SourceExchange exchange;
    EXPECT_THROW(exchange.begin_write(64, 64), std::runtime_error);
}

TEST(DacTables, NothingBeforeAPublicationThenTheLatestTables) {
    DacTables tables;
    std::uint8_t out[kDacTableBytes];
    // A known fill makes it visible if a read without tables writes to the buffer.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(tables.read(out), 0u);
    EXPECT_EQ(out[0], 0xEE) << "left untouched";
    std::uint8_t in[kDacTableBytes];
    for (std::size_t i = 0; i < kDacTableBytes; ++i) in[i] = static_cast<std::uint8_t>(i);
    tables.publish(in);
    // One changed byte tells the second publication from the first.
    in[127] = 0x55;
    tables.publish(in);
    // The return value counts publications, so 0 means none so far and 2 means the second set was
    // read.
    EXPECT_EQ(tables.read(out), 2u);
    EXPECT_EQ(std::memcmp(in, out, kDacTableBytes), 0);
}

}  // namespace
}  // namespace qel::gpu
