// Tests of Voodoo2 FIFO draining and packet execution: word-FIFO order and
// stall accounting, command-FIFO packet types, the CPU release rule, and one
// triangle sent in every form the guest can use drawing identical bytes.
#include <functional>
#include <vector>

#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;

constexpr uint32_t kSwapWaitCycles = 9'000'000;  // swapbufferCMD 1: one retrace interval

// The address word of a FIFO entry that writes a register. Its top two bits, which give the entry
// kind, stay 0. For fbzColorPath, register 0x041, the result is 0x141.
uint32_t register_entry(const char* name) { return 0x100u | reg(name); }

TEST(WordFifoDrain, MemoryFifoEntriesRunBeforePciFifoEntries) {
    auto d = make_device();
    d->set_init_enable(3, kAll);
    put(*d, "fbiInit4", (401u << 18) | (400u << 8));
    put(*d, "fbiInit0", 1u << 13);
    Impl& s = d->impl();
    // Pushed first but expected to run last. Both queues write fbzMode, so the value that remains
    // tells the order: 1 if the memory FIFO was drained first, 2 if it was not.
    s.pci_fifo.push_pair(register_entry("fbzMode"), 1);
    s.memory_fifo.push_pair(register_entry("fbzMode"), 2);
    s.memory_fifo.push_pair(register_entry("alphaMode"), 7);
    // A deadline equal to the device time already counts as reached, so the flush below runs the
    // entries instead of waiting.
    s.stall_deadline = s.device_time;
    s.flush_fifos();
    EXPECT_EQ(fbi(*d, "fbzMode"), 1u);
    EXPECT_EQ(fbi(*d, "alphaMode"), 7u);
    // Draining everything without a new stall clears the deadline.
    EXPECT_FALSE(s.stall_deadline.has_value());
    EXPECT_TRUE(s.pci_fifo.empty() && s.memory_fifo.empty());
}

TEST(WordFifoDrain, EachStallPushesTheDeadlineFromTheOldOne) {
    auto d = make_device();
    Impl& s = d->impl();
    // Moves the device time past the old deadline of zero. A stall counted from the device time
    // instead of the old deadline would then give a later result and fail the check.
    d->advance(1000);
    s.pci_fifo.push_pair(register_entry("swapbufferCMD"), 1);
    s.pci_fifo.push_pair(register_entry("fbzMode"), 9);
    const Time old_deadline{0, 0};
    s.stall_deadline = old_deadline;
    // Kept to show that pushing the deadline also changes the event generation.
    const uint32_t generation = s.event_generation;
    s.flush_fifos();
    ASSERT_TRUE(s.stall_deadline.has_value());
    EXPECT_EQ(*s.stall_deadline, old_deadline.plus_core_cycles(kSwapWaitCycles));
    EXPECT_NE(s.event_generation, generation);
    // The entry behind the swap must wait for the new deadline, so its register is still
    // untouched.
    EXPECT_EQ(fbi(*d, "fbzMode"), 0u);

    // Once the device time lies beyond the pushed deadline, the rest runs.
    s.device_time = s.stall_deadline->plus(1);
    s.flush_fifos();
    EXPECT_EQ(fbi(*d, "fbzMode"), 9u);
    EXPECT_FALSE(s.stall_deadline.has_value());
}

TEST(WordFifoDrain, EntryKinds) {
    // An LFB entry with bit 29 writes only the lower half of the word.
    auto d = make_device();
    // The twin gets the same write directly through lfb_write, without the FIFO, and serves as the
    // reference.
    auto twin = make_device();
    small_layout(*d);
    small_layout(*twin);
    // Bit 30 marks a framebuffer entry and the low bits hold a word index: 10 here is byte offset
    // 40 in the twin's call. Bit 29 corresponds to the mask 0x0000FFFF.
    d->impl().pci_fifo.push_pair((1u << 30) | (1u << 29) | 10, 0xAAAA5555);
    d->impl().stall_deadline = d->impl().device_time;
    d->impl().flush_fifos();
    twin->impl().lfb_write(40, 0xAAAA5555, 0x0000FFFF);
    EXPECT_EQ(framebuffer(*d), framebuffer(*twin));
    // The full-width write must make the two differ; otherwise the equality above would say
    // nothing about the mask.
    twin->impl().lfb_write(40, 0xAAAA5555, kAll);
    EXPECT_NE(framebuffer(*d), framebuffer(*twin));

    // Kind 3 is refused and the drain can run again afterwards.
    d->impl().pci_fifo.push_pair(3u << 30, 0);
    d->impl().stall_deadline = d->impl().device_time;
    EXPECT_EQ(failure_of([&] { d->impl().flush_fifos(); }), "Voodoo2 device: invalid legacy FIFO type");
    // The flag has to be cleared even when the drain is left by an exception.
    EXPECT_FALSE(d->impl().draining);
}

TEST(CommandFifoDrain, IncompletePacketWaitsForItsWords) {
    auto d = make_device();
    command_fifo_on(*d);
    // The writer keeps its position between calls, so the three words sent later continue the same
    // packet.
    CommandWriter fifo{*d};
    // Type 1, incrementing from fbzColorPath, 8 words; 5 arrive.
    fifo({1u | (0x041u << 3) | (1u << 15) | (8u << 16), 1, 2, 3, 4, 5});
    // The header and five values are queued, and none has been applied: a packet runs only when
    // all of its words are there.
    EXPECT_EQ(d->impl().command_fifo.depth, 6u);
    EXPECT_EQ(fbi(*d, "fbzColorPath"), 0u);
    EXPECT_TRUE(d->impl().length_memo.valid);

    // A drain that finds it incomplete ends the stall.
    hold_fifos(*d);
    d->impl().stall_deadline = d->impl().device_time;
    d->impl().flush_fifos();
    EXPECT_FALSE(d->impl().stall_deadline.has_value());

    // Completes the nine words. The values land in consecutive registers from fbzColorPath on, so
    // 1 goes there, 2 to fogMode, 7 to clipLowYHighY and 8 to nopCMD.
    fifo({6, 7, 8});
    EXPECT_EQ(d->impl().command_fifo.depth, 0u);
    EXPECT_EQ(fbi(*d, "fbzColorPath"), 1u);
    EXPECT_EQ(fbi(*d, "fogMode"), 2u);
    EXPECT_EQ(fbi(*d, "clipLowYHighY"), 7u);
    EXPECT_EQ(fbi(*d, "nopCMD"), 0u);  // 8 & mask 3
    // Two deliveries and a drain in between still count as a single packet.
    EXPECT_EQ(d->diagnostic_state().packets, 1u);
}

TEST(CommandFifoDrain, PacketTypes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::function<void(VoodooDevice&)> check;
    };
    // The ring's start as a word index, because the read pointer counts words. The register shows
    // bytes instead: a jump to word 0x100 reads back as 0x400.
    const uint32_t ring_words = kCommandRing / 4;
    const std::vector<Case> cases = {
        {"no-op consumes its header", {0x00000000},
         [&](VoodooDevice& d) { EXPECT_EQ(d.impl().command_fifo.read_pointer, ring_words + 1); }},
        {"jump sets the read pointer", {(3u << 3) | (0x100u << 6)},
         [](VoodooDevice& d) {
             EXPECT_EQ(d.impl().command_fifo.read_pointer, 0x100u);
             EXPECT_EQ(d.read(at("cmdFifoRdPtr"), kAll), 0x400u);
         }},
        {"type 4 with mask bits 15 and 17 and two pads",
         {4u | (0x041u << 3) | (1u << 15) | (1u << 17) | (2u << 29), 0x11, 0x22, 0xEE, 0xEE},
         [&](VoodooDevice& d) {
             EXPECT_EQ(fbi(d, "fbzColorPath"), 0x11u);
             // Mask bit 15 stands for the base register and each higher bit for the next one. Bit
             // 16 is clear, so fogMode is skipped and takes no value from the packet.
             EXPECT_EQ(fbi(d, "fogMode"), 0u);
             EXPECT_EQ(fbi(d, "alphaMode"), 0x22u);
             // One header, two values and two pads: the pads are passed over too.
             EXPECT_EQ(d.impl().command_fifo.read_pointer, ring_words + 5);
         }},
        {"type 2 reaches the blitter registers", {2u | (1u << 3) | (1u << 5), 0x1000, 0x3000},
         [](VoodooDevice& d) {
             // Mask bits start at 3 for bltSrcBaseAddr. Bit 5 is two registers further, and the
             // clear bit 4 uses up no word.
             EXPECT_EQ(fbi(d, "bltSrcBaseAddr"), 0x1000u);
             EXPECT_EQ(fbi(d, "bltXYStrides"), 0x3000u);
         }},
        {"type 5 to raw memory wraps past the end", {5u | (2u << 3), 0x300000, 0xCAFEF00D, 0x12345678},
         [](VoodooDevice& d) {
             // The packet's address 0x300000 comes out at 0x100000, which is 0x200000 lower.
             const auto fb = d.raster().framebuffer_storage();
             uint32_t w[2];
             std::memcpy(w, fb.data() + 0x100000, 8);
             // The ring itself lives there, so the packet overwrote its own words.
             EXPECT_EQ(w[0], 0xCAFEF00Du);
             EXPECT_EQ(w[1], 0x12345678u);
         }},
        {"type 5 to texture memory", {5u | (1u << 3) | (3u << 30), 0x40, 0x00FF00FF},
         [](VoodooDevice& d) { EXPECT_EQ(d.diagnostic_state().packets, 1u); }},
    };
    for (const Case& c : cases) {
        // A new device for each case, so that read pointers and packet counts start from the same
        // state.
        auto d = make_device();
        command_fifo_on(*d);
        CommandWriter{*d}(c.words);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d->impl().command_fifo.depth, 0u);
        c.check(*d);
    }
}

TEST(CommandFifoDrain, RefusedPacketsStopBeforeTheirWordsAreConsumed) {
    struct Case {
        std::vector<uint32_t> words;
        const char* message;
    };
    const Case cases[] = {
        // Bit 10 names the reserved blitter row at 0x2dc.
        {{2u | (1u << 3) | (1u << 10), 1, 2}, "Voodoo2 device: write to reserved/read-only Voodoo register 0x2dc"},
        {{6u}, "Voodoo2 device: unsupported FIFO packet type 6"},
        {{0x20000000u}, "Voodoo2 device: reserved bits in control packet"},
    };
    for (const Case& c : cases) {
        auto d = make_device();
        command_fifo_on(*d);
        CommandWriter fifo{*d};
        std::string failure;
        // Words go in one at a time, since a packet may be refused before all of it has arrived.
        // The loop stops at the first failure, so a later word cannot replace the message.
        for (uint32_t w : c.words) {
            failure = failure_of([&] { fifo({w}); });
            if (!failure.empty()) break;
        }
        EXPECT_EQ(failure, c.message);
        // The pointer still stands on the refused header at the start of the ring.
        EXPECT_EQ(d->impl().command_fifo.read_pointer, kCommandRing / 4);
        EXPECT_FALSE(d->impl().draining);
        // In the first case bit 3 selects this register ahead of the reserved one. It stays 0, so
        // the packet is refused before its first write is made.
        EXPECT_EQ(fbi(*d, "bltSrcBaseAddr"), 0u);
    }
}

TEST(FifoRelease, HeldCpuRunsOnceThePciFifoHasRoom) {
    struct Case {
        uint32_t words;
        bool deadline_due;
        bool stays_held;
    };
    // Low-water mark 10 pairs: more than 20 free words release the CPU.
    for (const Case c : {Case{100, false, false}, Case{110, false, true}, Case{110, true, false}}) {
        auto d = make_device();
        d->set_init_enable(3, kAll);
        put(*d, "fbiInit0", (1u << 4) | (10u << 6));
        Impl& s = d->impl();
        // An entry is two words, so half as many pairs are pushed.
        for (uint32_t i = 0; i < c.words / 2; ++i) s.pci_fifo.push_pair(register_entry("fogMode"), i);
        s.stalled = true;
        if (c.deadline_due)
            s.stall_deadline = s.device_time;
        else
            hold_fifos(*d);
        s.flush_fifos();
        EXPECT_EQ(d->stalled(), c.stays_held) << c.words << " " << c.deadline_due;
    }
}

// ---- One triangle, every way of sending it ---------------------------------

using Sender = std::function<void(VoodooDevice&)>;

// Keeps the order of the list, which matters because the last write of a triangle is the command
// that draws it.
void send_writes(VoodooDevice& d, const std::vector<Write>& writes) {
    for (const Write& w : writes) put(d, w.name, w.value);
}

std::vector<Write> float_triangle() {
    return {{"fvertexAx", fbits(2)},   {"fvertexAy", fbits(2)},  {"fvertexBx", fbits(40)},
            {"fvertexBy", fbits(5)},   {"fvertexCx", fbits(6)},  {"fvertexCy", fbits(44)},
            {"fstartR", fbits(255)},   {"fdRdX", fbits(-3)},     {"fstartG", fbits(64)},
            {"fdGdY", fbits(2)},       {"ftriangleCMD", 0}};
}

// The setup unit with flat colour: its start values are the vertex colour.
struct SetupVertex {
    float x, y;
};
constexpr SetupVertex kSetupVertices[3] = {{3, 3}, {50, 8}, {9, 55}};
constexpr float kSetupColour[3] = {200, 100, 50};

void send_setup_registers(VoodooDevice& d) {
    put(d, "sSetupMode", 1);
    for (int i = 0; i < 3; ++i) {
        put(d, "sVx", fbits(kSetupVertices[i].x));
        put(d, "sVy", fbits(kSetupVertices[i].y));
        put(d, "sRed", fbits(kSetupColour[0]));
        put(d, "sGreen", fbits(kSetupColour[1]));
        put(d, "sBlue", fbits(kSetupColour[2]));
        // A vertex's position and colour must be written before its command. The first command
        // begins a new triangle, and the third vertex completes it.
        put(d, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 1);
    }
}

std::vector<uint32_t> setup_packet() {
    // Type 3, independent triangles, 3 vertices, red/green/blue present.
    std::vector<uint32_t> words = {3u | (3u << 6) | (1u << 10)};
    // Each vertex gives x, y, red, green and blue, in the order the register version writes them,
    // so the packet is one header and 15 values.
    for (const SetupVertex& v : kSetupVertices)
        for (float f : {v.x, v.y, kSetupColour[0], kSetupColour[1], kSetupColour[2]}) words.push_back(fbits(f));
    return words;
}

// The writes as type-1 packets of one register each, the vertices as one
// incrementing run.
std::vector<uint32_t> register_packets(const std::vector<Write>& writes) {
    std::vector<uint32_t> words;
    // Each write, vertices included, becomes two words: a header with the register from bit 3 and
    // a count of 1 from bit 16, then the value.
    for (const Write& w : writes) {
        words.push_back(1u | (uint32_t(reg(w.name)) << 3) | (1u << 16));
        words.push_back(w.value);
    }
    return words;
}

std::vector<uint32_t> grouped_register_packets(const std::vector<Write>& raw) {
    // vertexAx..vertexCy as one incrementing run, the rest as one type-4 group
    // each (base target, one mask bit).
    std::vector<uint32_t> words = {1u | (uint32_t(reg("vertexAx")) << 3) | (1u << 15) | (6u << 16)};
    // The names are not checked, so the first six writes of the list must be the vertex registers
    // in ascending order, starting at vertexAx.
    for (int i = 0; i < 6; ++i) words.push_back(raw[size_t(i)].value);
    for (size_t i = 6; i < raw.size(); ++i) {
        // Bit 15 selects the base register itself and the 1 at bit 29 announces one pad word. If
        // the pad were not skipped, it would be read as the next packet's header.
        words.push_back(4u | (uint32_t(reg(raw[i].name)) << 3) | (1u << 15) | (1u << 29));
        words.push_back(raw[i].value);
        words.push_back(0xDEADBEEF);  // pad
    }
    return words;
}

std::vector<uint8_t> draw(const Sender& send, bool command_fifo) {
    auto d = make_device();
    small_layout(*d, 3);
    send_writes(*d, drawing_state());
    // Let the fast fill's stall pass before the triangle arrives.
    d->advance(1'000'000);
    d->read(0, kAll);
    // Switched on only after the drawing state has been written through the registers, so the
    // forms differ just in how the triangle is sent.
    if (command_fifo) command_fifo_on(*d);
    send(*d);
    d->advance(10'000'000);
    d->read(0, kAll);
    // Nothing may be left waiting, or the bytes returned could show an unfinished triangle.
    EXPECT_FALSE(d->impl().stall_deadline.has_value());
    EXPECT_TRUE(d->impl().pci_fifo.empty());
    EXPECT_EQ(d->impl().command_fifo.depth, 0u);
    return framebuffer(*d, 0x6000);
}

TEST(SameTriangle, EveryFormDrawsTheSameBytes) {
    // The same preparation with no triangle. Comparing against it shows that the references really
    // drew something, without which equal results would prove nothing.
    const std::vector<uint8_t> blank = draw([](VoodooDevice&) {}, false);

    const std::vector<uint8_t> raw = draw([](VoodooDevice& d) { send_writes(d, raw_triangle()); }, false);
    EXPECT_NE(raw, blank);
    EXPECT_EQ(draw([](VoodooDevice& d) { send_writes(d, float_triangle()); }, false), raw) << "float registers";
    EXPECT_EQ(draw(
                  [](VoodooDevice& d) {
                      // Queued behind a stall, drained later in order.
                      hold_fifos(d);
                      send_writes(d, raw_triangle());
                      // Two words per write confirm that the writes were queued and not carried
                      // out at once.
                      EXPECT_EQ(d.impl().pci_fifo.items(), 2 * raw_triangle().size());
                      d.impl().stall_deadline = d.impl().device_time;
                  },
                  false),
              raw)
        << "queued registers";
    EXPECT_EQ(draw([](VoodooDevice& d) { CommandWriter{d}(register_packets(raw_triangle())); }, true), raw)
        << "type-1 packets";
    EXPECT_EQ(draw([](VoodooDevice& d) { CommandWriter{d}(register_packets(float_triangle())); }, true), raw)
        << "type-1 packets of float registers";
    EXPECT_EQ(draw([](VoodooDevice& d) { CommandWriter{d}(grouped_register_packets(raw_triangle())); }, true), raw)
        << "type-1 run and type-4 groups";

    // The setup unit draws a different triangle with flat colour, so it has its own reference, and
    // the packet form is compared with that one.
    const std::vector<uint8_t> setup = draw(send_setup_registers, false);
    EXPECT_NE(setup, blank);
    EXPECT_NE(setup, raw);
    EXPECT_EQ(draw([](VoodooDevice& d) { CommandWriter{d}(setup_packet()); }, true), setup) << "type-3 packet";
}

}  // namespace
