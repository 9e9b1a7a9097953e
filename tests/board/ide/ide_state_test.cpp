// IDE controller checkpoint body: round trips mid-command and refused loads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/ide_fixture.h"

namespace qel {
namespace {

using test::IdeRig;
using test::pattern_byte;

// Offsets in the body: identity 0, bound flag 24, heads 69, overlay count 1101.
constexpr std::size_t kBoundAt = 24, kHeadsAt = 69, kOverlayCountAt = 1101, kFirstKeyAt = 1109;

// With false as its last argument, state() hands out its fields for reading, and they are appended
// in visiting order. That order is the body's whole layout, so the offset constants above hold
// only while it stays the same.
std::vector<std::uint8_t> save(IdeController& ide) {
    std::vector<std::uint8_t> out;
    ide.state([&](void* p, std::uint64_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }, false);
    return out;
}

// Feeds the body back through the same visitor that save() uses, so the fields come back in the
// order they were written.
void load(IdeController& ide, const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    ide.state([&](void* p, std::uint64_t n) {
        // `at` never passes bytes.size(), so this subtraction cannot wrap, while `at + n` could
        // for a huge n.
        if (bytes.size() - at < n) throw std::runtime_error("truncated checkpoint");
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }, true);
    if (at != bytes.size()) throw std::runtime_error("checkpoint trailing bytes");
}

// Success yields the text "loaded", so a body that is accepted by mistake shows up as a readable
// string mismatch.
std::string load_error(IdeController& ide, const std::vector<std::uint8_t>& bytes) {
    try {
        load(ide, bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "loaded";
}

// Stores x low byte first: 65537 becomes 01 00 01 00. at() throws when the offset runs past the
// end.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(at + i) = std::uint8_t(x >> (8 * i));
}

TEST(IdeState, ResumesAReadMidSector) {
    IdeRig rig;
    rig.settle();
    rig.write_sector(41, 0x99);
    rig.lba(40, 3);
    rig.command(0x20);
    rig.run_events();
    // 100 of the 256 words are taken, so the checkpoint falls inside sector 40. Sector 41, written
    // above, is still to come and has to be delivered from the restored state.
    for (int i = 0; i < 100; ++i) rig.ide->taskfile_read(0, 2);
    const auto body = save(*rig.ide);

    auto other = rig.second_controller();
    // Gives the second controller a different past, which the load has to replace.
    other->advance(400'000);
    load(*other, body);
    EXPECT_EQ(other->transfer(), IdeController::Transfer::read);
    EXPECT_EQ(other->overlay(), rig.ide->overlay());
    // Both controllers now deliver the same words to the end of the command.
    for (int s = 0; s < 3; ++s) {
        const int first = s == 0 ? 100 : 0;
        for (int i = first; i < 256; ++i) ASSERT_EQ(other->taskfile_read(0, 2), rig.ide->taskfile_read(0, 2));
        while (rig.ide->pending_event() != IdeController::Event::none) {
            // Both controllers must be equally far from their next event before they move on
            // together.
            const auto step = rig.ide->quiet_bus_ticks() + 1;
            ASSERT_EQ(other->quiet_bus_ticks() + 1, step);
            rig.ide->advance(step);
            other->advance(step);
        }
    }
    EXPECT_EQ(other->transfer(), IdeController::Transfer::none);
}

TEST(IdeState, SavedBodyIsCanonical) {
    IdeRig a, b;
    a.settle();
    b.settle();
    for (std::uint32_t s : {7u, 3u, 5u}) a.write_sector(s, std::uint8_t(s));
    for (std::uint32_t s : {3u, 7u, 5u}) b.write_sector(s, std::uint8_t(s));
    const auto body = save(*a.ide);
    EXPECT_EQ(body[kFirstKeyAt], 3);
    // An overlay entry is a 4-byte key and 512 data bytes, so the keys sit at 1109, 1625 and 2141.
    // They ascend whatever the order of the writes.
    EXPECT_EQ(body[kFirstKeyAt + 516], 5);
    EXPECT_EQ(body[kFirstKeyAt + 2 * 516], 7);
    auto ours = body, theirs = save(*b.ide);
    // Revision counters differ with the history; the rest is identical.
    std::fill(ours.begin() + 8, ours.begin() + 24, 0);
    std::fill(theirs.begin() + 8, theirs.begin() + 24, 0);
    EXPECT_EQ(ours, theirs);
}

TEST(IdeState, LoadClearsTheSavedFileFlag) {
    IdeRig rig;
    rig.settle();
    const std::string path = rig.dir.file("disk.qelovl");
    rig.write_sector(2, 2);
    rig.ide->save_overlay(path);
    const auto body = save(*rig.ide);
    EXPECT_EQ(body[kBoundAt], 1);
    load(*rig.ide, body);
    auto again = save(*rig.ide);
    EXPECT_EQ(again[kBoundAt], 0);
    // With the flag put back the bodies match, so the load altered nothing else, revision counters
    // included.
    again[kBoundAt] = 1;
    EXPECT_EQ(again, body);
    // With the flag cleared the next save writes the file again.
    std::filesystem::remove(path);
    rig.ide->save_overlay(path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(IdeState, RefusedLoadsChangeNothing) {
    IdeRig rig;
    rig.settle();
    rig.write_sector(3, 3);
    rig.write_sector(4, 4);
    const auto good = save(*rig.ide);
    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        std::string error;
    };
    // The expected texts also pin the order of checks. The map row must fail on its count, because
    // reading 65537 entries would run out of bytes first.
    const std::vector<Row> rows = {
        {"identity", [](auto& v) { v[0] ^= 1; }, "checkpoint disk identity mismatch"},
        {"17 heads", [](auto& v) { put32(v, kHeadsAt, 17); }, "invalid IDE checkpoint"},
        {"boolean 2", [](auto& v) { v[kBoundAt] = 2; }, "invalid checkpoint boolean"},
        {"map above limit", [](auto& v) { put32(v, kOverlayCountAt, 65537); }, "checkpoint map exceeds limit"},
        {"duplicate key", [](auto& v) { put32(v, kFirstKeyAt + 516, 3); }, "duplicate checkpoint key"},
        {"sector past the disk", [](auto& v) { put32(v, kFirstKeyAt, 512); }, "invalid IDE checkpoint"},
        {"truncated", [](auto& v) { v.resize(v.size() - 1); }, "truncated checkpoint"},
        {"odd DMA count",
         [](auto& v) {
             // The 32-bit count starts five bytes before the end, with one more byte after it.
             put32(v, v.size() - 5, 3);
         },
         "invalid IDE checkpoint"},
        {"DMA beyond RAM",
         [](auto& v) {
             // The address sits just before the count. 0xFFFF0 + 0x100 ends at 0x1000F0, past the
             // 1 MiB mark.
             put32(v, v.size() - 9, 0xFFFF0);
             put32(v, v.size() - 5, 0x100);
         },
         "invalid IDE checkpoint"},
    };
    IdeRig target;
    target.settle();
    // Sector 9 is absent from the good body, so a partly applied load would show in the
    // comparison.
    target.write_sector(9, 9);
    const auto before = save(*target.ide);
    for (const Row& row : rows) {
        auto bytes = good;
        row.edit(bytes);
        EXPECT_EQ(load_error(*target.ide, bytes), row.error) << row.name;
        EXPECT_EQ(save(*target.ide), before) << row.name;
    }
    // A controller on another disk refuses the body outright.
    auto changed = rig.image;
    changed[0] ^= 1;
    const std::string other_image = rig.dir.file("other.img");
    test::write_file(other_image, changed);
    IdeController other(100'000'000);
    other.attach(other_image, rig.ram.data(), rig.ram.size(), rig.geometry);
    EXPECT_EQ(load_error(other, good), "checkpoint disk identity mismatch");
}

}  // namespace
}  // namespace qel
