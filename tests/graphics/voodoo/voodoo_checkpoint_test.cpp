// Tests of the Voodoo2 device checkpoint: a round trip, a checkpoint taken
// mid-frame with a swap waiting giving the same later frames, refusals of
// damaged checkpoints leaving the device as it was, and the restore records.
#include <cstdio>
#include <functional>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/state/state_archive.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;
using qel::StateArchive;

// Most tests here pass a device's state through save() and load(), which drive the same
// VoodooDevice::state() with an archive in saving or loading mode. Equal byte vectors then stand
// for equal device state, both after a good restore and after a refused one.
std::vector<uint8_t> save(VoodooDevice& d) {
    std::vector<uint8_t> bytes;
    StateArchive ar = StateArchive::saving(bytes);
    d.state(ar);
    return bytes;
}

void load(VoodooDevice& d, const std::vector<uint8_t>& bytes) {
    StateArchive ar = StateArchive::loading(bytes);
    d.state(ar);
    ar.finish();
}

// The callback captures this, so a Frames must stay in place and outlive its device; the tests
// declare it first so that it is destroyed last.
struct Frames {
    std::vector<VoodooDevice::Frame> seen;
    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        c.frame = [this](const VoodooDevice::Frame& f) { seen.push_back(f); };
        return c;
    }
};

// A 64 x 48 picture in a 72 x 60 raster (about 3.8 ms a frame), two
// 64-pixel-wide colour buffers.
void program_video(VoodooDevice& d) {
    small_layout(d, 3);
    put(d, "hSync", (60u << 16) | 10);
    put(d, "vSync", (4u << 16) | 56);
    put(d, "backPorch", (4u << 16) | 2);
    put(d, "videoDimensions", (48u << 16) | 64);
}

// The fill colour tells one call's picture from another's. The swap stays pending until retrace,
// so a second call before then queues up behind it.
void draw_and_swap(VoodooDevice& d, uint32_t colour) {
    put(d, "fbzMode", 1u << 0 | 1u << 9 | 1u << 14);
    put(d, "color1", colour);
    put(d, "fastfillCMD", 0);
    for (const Write& w : raw_triangle()) put(d, w.name, w.value);
    put(d, "swapbufferCMD", 1);  // waits for the next vertical retrace
}

TEST(Checkpoint, RoundTripOfAFreshDevice) {
    auto a = make_device();
    const auto bytes = save(*a);
    EXPECT_EQ(a->impl().frame.width, 0u);
    auto b = make_device();
    // Makes the target differ from the saved state, so the final check for 0 proves that load()
    // overwrote the register.
    put(*b, "fbzMode", 5);
    load(*b, bytes);
    EXPECT_EQ(save(*b), bytes);
    EXPECT_EQ(fbi(*b, "fbzMode"), 0u);
}

TEST(Checkpoint, MidStreamCheckpointGivesTheSameLaterFrames) {
    Frames frames_a;
    auto a = make_device(frames_a.callbacks());
    program_video(*a);
    a->advance(500'000);
    draw_and_swap(*a, 0x00112233);
    // Mid-frame, with the swap waiting and later writes queued behind it.
    a->advance(70'000);
    // Queued behind the waiting swap, so reading 0x10 from the restored device at the end shows
    // that the checkpoint carried the FIFO contents.
    put(*a, "fbzColorPath", 0x10);
    draw_and_swap(*a, 0x00445566);
    ASSERT_TRUE(a->impl().swap_waiting);
    ASSERT_TRUE(a->impl().stall_deadline.has_value());
    ASSERT_GT(a->impl().pci_fifo.items(), 0u);
    const auto checkpoint = save(*a);
    // The second device only sees frames delivered after the restore, so its frame i pairs with
    // frame frames_before + i of the first.
    const size_t frames_before = frames_a.seen.size();

    Frames frames_b;
    auto b = make_device(frames_b.callbacks());
    load(*b, checkpoint);
    EXPECT_TRUE(b->impl().swap_waiting);
    // An 80 x 60 raster takes 380,953 ticks in the replay test, so 72 x 60 takes about 342,900.
    // The 40 steps cover 4,938,280 ticks, about 14 frames, well over the 8 required below.
    for (int step = 0; step < 40; ++step) {
        a->advance(123'457);
        b->advance(123'457);
        EXPECT_EQ(a->raster().swaps(), b->raster().swaps()) << step;
    }
    ASSERT_GT(frames_a.seen.size() - frames_before, 8u);
    ASSERT_EQ(frames_b.seen.size(), frames_a.seen.size() - frames_before);
    for (size_t i = 0; i < frames_b.seen.size(); ++i) {
        const auto& fa = frames_a.seen[frames_before + i];
        const auto& fb = frames_b.seen[i];
        EXPECT_EQ(fa.sequence, fb.sequence);
        EXPECT_EQ(fa.time, fb.time);
        EXPECT_EQ(fa.pixels, fb.pixels) << "frame " << fa.sequence;
    }
    EXPECT_EQ(a->raster().swaps(), 2u);
    EXPECT_EQ(fbi(*b, "fbzColorPath"), 0x10u);
    EXPECT_EQ(save(*a), save(*b));
}

// Offsets of fields counted from the device's own part (after the raster
// section) or from the end (a fresh device's frame has no pixels).
struct Damage {
    const char* what;
    bool from_end;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* message;
};

TEST(Checkpoint, DamagedCheckpointsAreRefusedAndChangeNothing) {
    auto source = make_device();
    const auto good = save(*source);
    std::vector<uint8_t> raster_part;
    {
        StateArchive ar = StateArchive::saving(raster_part);
        source->raster().state(ar);
    }
    // The raster section comes first and its length is measured, not written down, so the forward
    // offsets survive a change in the raster's layout. A change in the device's own fields means
    // updating the constants below.
    const size_t device = raster_part.size();
    // Counted forwards: clut_stale comes to 446 and stall_present to 451.
    const size_t flags = 132, clut_stale = flags + 5 + 16 + 132 + 32 + 128 + 1, stall_present = clut_stale + 5;
    // Counted back from the end, giving 40, 564, 1088 and 1120, each the start of its section.
    // Adding moves towards the start of the file, so memory_fifo + 4 lies in the last bytes of the
    // PCI FIFO section, and frame + 8 in those of the memory FIFO section.
    const size_t frame = 40, memory_fifo = frame + 524, pci_fifo = memory_fifo + 524, command_fifo = pci_fifo + 32;

    // The bytes overwrite a field from its low end and leave the rest as saved: {1, 0, 0, 1} makes
    // the pixel count 0x01000001, while {1} asks for one pixel where no input remains.
    const Damage cases[] = {
        {"stalled flag 2", false, flags, {2}, "invalid checkpoint boolean"},
        {"timing-valid flag 2", false, flags + 4, {2}, "invalid checkpoint boolean"},
        {"CLUT stale flag 2", false, clut_stale, {2}, "invalid checkpoint boolean"},
        {"stall present flag 2", false, stall_present, {2}, "invalid checkpoint boolean"},
        {"frame period 0", false, 48, {0, 0, 0, 0, 0, 0, 0, 0}, "invalid video checkpoint"},
        {"frame size without pixels", true, frame, {1, 0, 0, 0, 1}, "invalid video checkpoint"},
        {"pixel count over the limit", true, 8, {1, 0, 0, 1}, "checkpoint array exceeds limit"},
        {"pixel count past the input", true, 8, {1}, "truncated checkpoint"},
        {"PCI FIFO read index at capacity", true, memory_fifo + 4, {128}, "Voodoo word FIFO state does not match bound storage"},
        {"PCI FIFO capacity", true, memory_fifo + 12, {64}, "Voodoo word FIFO state does not match bound storage"},
        {"memory FIFO without storage", true, frame + 8, {2}, "Voodoo word FIFO state does not match bound storage"},
        {"command FIFO depth past memory", true, command_fifo - 24, {1, 0, 8, 0}, "invalid command FIFO checkpoint"},
    };
    for (const Damage& c : cases) {
        auto bytes = good;
        const size_t at = c.from_end ? bytes.size() - c.offset : device + c.offset;
        ASSERT_LE(at + c.bytes.size(), bytes.size()) << c.what;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + ptrdiff_t(at));

        auto target = make_device();
        // The target has its own video timing, drawing and pending swap, so a partly applied
        // restore would show up in the comparison with before.
        program_video(*target);
        target->advance(700'000);
        draw_and_swap(*target, 0x00778899);
        const auto before = save(*target);
        EXPECT_EQ(failure_of([&] { load(*target, bytes); }), c.message) << c.what;
        // failure_of() accepts any std::exception, so a second attempt pins the type. The
        // comparison that follows covers both attempts.
        EXPECT_THROW(load(*target, bytes), std::runtime_error) << c.what << ": refused as a damaged checkpoint";
        EXPECT_EQ(save(*target), before) << c.what;
    }

    auto truncated = good;
    truncated.pop_back();
    auto target = make_device();
    EXPECT_EQ(failure_of([&] { load(*target, truncated); }), "truncated checkpoint");
}

TEST(Checkpoint, SavingAnInconsistentFrameIsRefused) {
    auto d = make_device();
    // A 3 x 2 frame needs six pixels and this one has none, so the size check must also run when
    // saving.
    d->impl().frame.width = 3;
    d->impl().frame.height = 2;
    EXPECT_EQ(failure_of([&] { save(*d); }), "invalid video checkpoint");
}

TEST(Checkpoint, RestoreRecordsTheNewStateForTheRecorder) {
    auto source = make_device();
    program_video(*source);
    const auto bytes = save(*source);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    qel::graphics::VoodooDump dump(file, "tmpfile");
    auto d = make_device();
    // Attached only after construction, so the file holds just what the restore records.
    d->impl().dump = &dump;
    load(*d, bytes);
    d->impl().dump = nullptr;
    EXPECT_TRUE(d->impl().clut_stale);
    std::fflush(file);
    std::rewind(file);
    std::vector<uint32_t> words;
    uint32_t w;
    while (std::fread(&w, 4, 1, file) == 1) words.push_back(w);
    std::vector<uint32_t> kinds;
    // Skips the four-word file header. Each record header has the kind in its low 8 bits and the
    // payload length in words above them: 0x20D would be kind 13 with two words, a step of three.
    for (size_t i = 4; i < words.size(); i += 1 + (words[i] >> 8)) kinds.push_back(words[i] & 0xFF);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{13, 8, 11, 14}));
}

}  // namespace
