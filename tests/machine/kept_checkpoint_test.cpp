// Checkpoints a consumer keeps from save to save: a save over one, and a
// load of it back, copy only the memory pages written since it met the
// machine, whoever wrote them (the CPU side, a DMA transfer, the graphics
// device, the kernel, another consumer's load), and every byte is still
// what a fresh save makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_ports.h"
#include "runtime/board/hardware.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/memory/guest_ram.h"
#include "tests/support/checkpoint_fixture.h"

namespace qel {
namespace {

using test::failure_of;

constexpr uint64_t kRam = 8 << 20;
constexpr uint64_t kPage = 4096;

class KeptCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        qel_hardware_reset();
        test::vary_machine(m, 3);
        tracked = qel_guest_ram_kernel_tracked(m.ram.data());
        if (!tracked) std::printf("the kernel does not track writes here: every save and load copies all\n");
    }
    void TearDown() override { qel_hardware_reset(); }

    // Writes one byte in each of `pages` RAM pages from `first` on, every
    // `stride` pages, each time another value.
    void write_ram_pages(uint64_t first, uint64_t pages, uint64_t stride = 1) {
        ++value;
        for (uint64_t p = 0; p < pages; ++p) m.ram[(first + p * stride) * kPage + 100] = value;
    }

    // The kept checkpoint is what a fresh save makes, and loading it back
    // after `scribble` brings back exactly that state.
    void expect_exact(KeptCheckpoint& kept, const std::function<void()>& scribble, const std::string& what) {
        m.save_network_state(kept);
        const std::vector<uint8_t> fresh = m.save_network_state();
        EXPECT_TRUE(kept.bytes() == fresh) << what << ": the save";
        scribble();
        m.load_network_state(kept, false);
        EXPECT_TRUE(m.save_network_state() == fresh) << what << ": the load";
    }

    Machine m{kRam};
    bool tracked = false;
    uint8_t value = 0;
};

// The count that the consumer's next save or load copies: the pages written
// since it last met the machine, not the whole of each memory.
TEST_F(KeptCheckpointTest, ASaveOrLoadCopiesThePagesWrittenSince) {
    KeptCheckpoint kept;
    m.save_network_state(kept);
    EXPECT_GE(kept.copied_bytes(), kRam + (10u << 20)) << "the first save copies every memory whole";
    struct Case {
        const char* what;
        uint64_t first, pages, stride;
    };
    const Case cases[] = {{"nothing written", 0, 0, 1},
                          {"one page", 700, 1, 1},
                          {"a run of 64 pages", 100, 64, 1},
                          {"300 pages apart", 3, 300, 5},
                          {"the last page", kRam / kPage - 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t expected = tracked ? c.pages * kPage : kRam + (10u << 20);
        write_ram_pages(c.first, c.pages, c.stride);
        m.save_network_state(kept);
        EXPECT_EQ(kept.copied_bytes(), expected) << "the save";
        EXPECT_TRUE(kept.bytes() == m.save_network_state());
        write_ram_pages(c.first, c.pages, c.stride);
        m.load_network_state(kept, false);
        EXPECT_EQ(kept.copied_bytes(), expected) << "the load back";
        EXPECT_TRUE(kept.bytes() == m.save_network_state());
        m.load_network_state(kept, true);
        EXPECT_EQ(kept.copied_bytes(), 0u) << "nothing written since the load";
    }
}

// A save that finds a quarter of a memory or more written copies it whole
// for the next rounds, leaving its pages writable (no write fault each),
// then counts exactly again; every round is exact.
TEST_F(KeptCheckpointTest, AMostlyWrittenMemoryIsCopiedWholeForAWhile) {
    if (!tracked) GTEST_SKIP() << "every round copies all here";
    KeptCheckpoint kept;
    m.save_network_state(kept);
    write_ram_pages(0, kRam / kPage / 2);
    m.save_network_state(kept);
    EXPECT_EQ(kept.copied_bytes(), kRam / 2) << "the half written";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        write_ram_pages(5, 1);
        if (round % 2) {
            m.save_network_state(kept);
        } else {
            m.load_network_state(kept, false);
        }
        EXPECT_EQ(kept.copied_bytes(), kRam) << "whole";
        EXPECT_TRUE(kept.bytes() == m.save_network_state());
    }
    write_ram_pages(5, 1);
    m.save_network_state(kept);
    EXPECT_EQ(kept.copied_bytes(), kPage) << "counted again";
    EXPECT_TRUE(kept.bytes() == m.save_network_state());
}

// Every writer of the memories, each time followed by a save over the kept
// checkpoint and a load of it back: neither ever misses a page.
TEST_F(KeptCheckpointTest, APageWrittenByADeviceOrTheKernelIsNeverMissed) {
    test::SparseDisk disk;
    m.attach_disk(disk.path());
    KeptCheckpoint kept;
    IdeController& ide = *board::the_board().ide_device;
    VoodooPort& voodoo = *board::the_board().voodoo;
    std::vector<uint8_t> sector(512);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(i * 7 + 1);
    ide.write_bytes(uint64_t{20} * 512, sector.data(), sector.size());
    for (uint64_t e = 0; ide.pending_event() != IdeController::Event::none && e < 1000; ++e)
        ide.advance(ide.quiet_bus_ticks() + 1);

    // The IDE controller's bus-master DMA of sector 20 into RAM at 0x5000.
    const auto dma_read = [&] {
        const uint32_t prd = 0x300, target = 0x5000;
        const uint8_t entry[8] = {uint8_t(target), uint8_t(target >> 8), uint8_t(target >> 16), 0, 0x00, 0x02, 0, 0x80};
        std::memcpy(m.ram.data() + prd, entry, sizeof entry);
        m.save_network_state(kept);   // the table is in; only the transfer is left to write
        ide.busmaster_write(4, 4, prd);
        ide.taskfile_write(2, 1, 1);
        ide.taskfile_write(3, 1, 20);
        ide.taskfile_write(4, 1, 0);
        ide.taskfile_write(5, 1, 0);
        ide.taskfile_write(6, 1, 0x40);
        ide.taskfile_write(7, 1, 0xC8);
        ide.busmaster_write(0, 1, 0x09);
        for (uint64_t e = 0; ide.pending_event() != IdeController::Event::none && e < 1000; ++e)
            ide.advance(ide.quiet_bus_ticks() + 1);
        ASSERT_EQ(std::memcmp(m.ram.data() + target, sector.data(), sector.size()), 0) << "the transfer ran";
    };
    // Some other state, saved elsewhere, loaded over this one.
    Machine other(kRam);
    test::vary_machine(other, 11);
    const std::vector<uint8_t> other_state = other.save_network_state();
    KeptCheckpoint second;
    uint32_t overlaid = 100;

    struct Writer {
        const char* what;
        std::function<void()> write;
        bool whole = false;   // writes, or moves, all of a memory
    };
    const Writer writers[] = {
        {"the CPU side", [&] { m.ram[0x123456] ^= 0xFF; }},
        {"the IDE controller's DMA", dma_read},
        {"the graphics device's frame buffer, by the CPU's stores",
         [&] {
             for (uint32_t i = 0; i < 64; ++i) voodoo.write(0x400000 + i * 4096, 0xF81F07E0u + i, 0xFFFFFFFF);
         },
         },
        {"the graphics device's texture memory",
         [&] {
             for (uint32_t i = 0; i < 64; ++i) voodoo.write(0x800000 + i * 2048, 0x12345678u + i, 0xFFFFFFFF);
         },
         },
        {"the kernel, through read()",
         [&] {
             int fds[2];
             ASSERT_EQ(::pipe(fds), 0);
             const char text[] = "written by the kernel";
             ASSERT_EQ(::write(fds[1], text, sizeof text), ssize_t(sizeof text));
             ASSERT_EQ(::read(fds[0], m.ram.data() + 0x654320, sizeof text), ssize_t(sizeof text));
             ::close(fds[0]);
             ::close(fds[1]);
         },
         },
        {"a sector more in the disk's overlay, which moves the graphics memories along the checkpoint",
         [&] {
             ++overlaid;
             ide.write_bytes(uint64_t{overlaid} * 512, sector.data(), sector.size());
         },
         true},
        {"clearing RAM", [&] { qel_guest_ram_zero(m.ram.data() + 0x200000, 0x20000); }},
        {"another consumer's checkpoint loaded back",
         [&] {
             m.ram[0x7F0000] ^= 0x11;
             m.save_network_state(second);
             m.load_network_state(kept, true);   // the first consumer's, from before the write
             m.load_network_state(second, true);
         }},
        // Last: it writes every page, after which the kept checkpoint copies
        // whole for a while.
        {"another machine's checkpoint loaded", [&] { m.load_network_state(other_state, true); }, true},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        m.save_network_state(kept);
        const std::vector<uint8_t> before = m.save_network_state();
        w.write();
        EXPECT_FALSE(m.save_network_state() == before) << "the writer changed something";
        m.save_network_state(kept);
        EXPECT_TRUE(kept.bytes() == m.save_network_state()) << "a save over the kept checkpoint";
        if (tracked && !w.whole) {
            EXPECT_GT(kept.copied_bytes(), 0u);
            EXPECT_LT(kept.copied_bytes(), kRam) << "only what was written";
        }
        const std::vector<uint8_t> after = kept.bytes();
        w.write();
        m.load_network_state(kept, false);
        EXPECT_TRUE(m.save_network_state() == after) << "the load back";
        expect_exact(kept, w.write, w.what);
    }
}

// Each consumer keeps its own count: a page one has taken is still to be
// taken by the other.
TEST_F(KeptCheckpointTest, EachConsumerCopiesWhatWasWrittenSinceItsOwnSave) {
    KeptCheckpoint party, demos;
    m.save_network_state(party);
    m.save_network_state(demos);
    write_ram_pages(10, 5);
    m.save_network_state(party);
    write_ram_pages(400, 2);
    m.save_network_state(demos);
    m.save_network_state(party);
    const std::vector<uint8_t> fresh = m.save_network_state();
    EXPECT_TRUE(party.bytes() == fresh);
    EXPECT_TRUE(demos.bytes() == fresh);
    if (tracked) {
        EXPECT_EQ(demos.copied_bytes(), 7 * kPage) << "both rounds of writes";
        EXPECT_EQ(party.copied_bytes(), 2 * kPage) << "the second round only";
    }
}

// A save that fails empties the kept checkpoint and a refused load leaves
// it as it was: either way the next save and load are exact.
TEST_F(KeptCheckpointTest, FailuresLeaveNothingHalfKept) {
    struct Failure {
        const char* what;
        std::function<void(bool)> set;
        const char* text;
    };
    const Failure saves[] = {
        {"before any byte", [&](bool on) { m.ctx.in_delay_slot = on; },
         "checkpoint requires an unwound instruction boundary"},
        {"after the memories' room", [&](bool on) { code_characters::state()[1] = on ? 26 : 3; },
         "checkpoint code character out of range"},
    };
    for (const Failure& f : saves) {
        SCOPED_TRACE(f.what);
        KeptCheckpoint kept;
        m.save_network_state(kept);
        write_ram_pages(50, 3);
        f.set(true);
        EXPECT_EQ(failure_of([&] { m.save_network_state(kept); }), f.text);
        f.set(false);
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(failure_of([&] { m.load_network_state(kept, true); }), "truncated checkpoint");
        expect_exact(kept, [&] { write_ram_pages(52, 3); }, "the next save");
    }

    // A refused load leaves the memories untouched, and the kept checkpoint
    // still knows what the machine holds of it.
    KeptCheckpoint kept;
    m.save_network_state(kept);
    const std::vector<uint8_t> saved = kept.bytes();
    write_ram_pages(60, 4);
    m.options.diagnostic_clock = true;
    EXPECT_EQ(failure_of([&] { m.load_network_state(kept, true); }), "checkpoint CPU execution profile mismatch");
    m.options.diagnostic_clock = false;
    m.load_network_state(kept, false);
    EXPECT_TRUE(m.save_network_state() == saved);
    if (tracked) {
        EXPECT_EQ(kept.copied_bytes(), 4 * kPage);
    }
    kept.clear();
    expect_exact(kept, [&] { write_ram_pages(70, 2); }, "after clear");
}

}  // namespace
}  // namespace qel
