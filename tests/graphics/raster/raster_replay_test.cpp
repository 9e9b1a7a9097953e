// Tests of command-packet replay: a packet draws what the same register,
// memory and setup accesses made one by one draw, and a failure carries the
// packet's diagnostic record.
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "tests/graphics/raster/raster_service_helpers.h"

namespace {

using namespace raster_service_test;
using qel::glide::Packet;
using qel::graphics::VoodooRaster;

using Writes = std::vector<std::pair<uint16_t, uint32_t>>;

// Fast fill of the back buffer, then a Gouraud triangle from the vertex and
// gradient registers.
Writes drawing_writes() {
    // The order matters: state is stored before the command that uses it, color1 and the clip
    // before fastfillCMD, vertices and gradients before triangleCMD. Vertices are 12.4, so 2 * 16
    // is 2.0, and colours carry 12 fraction bits. The red gradient of -3.0 is cut to 24-bit two's
    // complement: -0x3000 becomes 0xFFD000.
    return {
        {reg("fbzMode"), 1u << 0 | 1u << 9 | 1u << 14},
        {reg("clipLeftRight"), 64},
        {reg("clipLowYHighY"), 64},
        {reg("color1"), 0x00336699},
        {reg("fastfillCMD"), 0},
        {reg("vertexAx"), 2 * 16},
        {reg("vertexAy"), 2 * 16},
        {reg("vertexBx"), 40 * 16},
        {reg("vertexBy"), 5 * 16},
        {reg("vertexCx"), 6 * 16},
        {reg("vertexCy"), 44 * 16},
        {reg("startR"), 0xFF << 12},
        {reg("dRdX"), uint32_t(-(3 << 12)) & 0xFFFFFF},
        {reg("startG"), 0x40 << 12},
        {reg("dGdY"), 2 << 12},
        {reg("triangleCMD"), 0},
    };
}

qel::glide::RegisterWrite register_write(uint16_t target, uint32_t value) {
    // The low 8 bits of the target are the register index, and four times that is its byte offset;
    // chip-select bits above them are dropped. For target 0x0211 the offset is 0x11 * 4 = 0x44.
    return qel::glide::RegisterWrite{target, uint16_t((target & 0xFF) * 4), 7, value, value};
}

qel::glide::Vertex vertex(float x, float y, float r, float g, float b) {
    // Value initialisation zeroes the fields that are not assigned here, so two vertices built
    // from the same arguments are identical.
    qel::glide::Vertex v{};
    v.values[qel::glide::Vertex::x] = x;
    v.values[qel::glide::Vertex::y] = y;
    v.values[qel::glide::Vertex::r] = r;
    v.values[qel::glide::Vertex::g] = g;
    v.values[qel::glide::Vertex::b] = b;
    v.present = 0x1F;
    return v;
}

// Callers flush both services first, because queued drawing may still be writing. The compared
// length comes from the first service, so both need framebuffers of equal size, as two results of
// make_raster have. Texture memory is compared for the first unit.
bool same_memory(VoodooRaster& a, VoodooRaster& b) {
    const auto fa = a.framebuffer_storage(), fb = b.framebuffer_storage();
    return std::memcmp(fa.data(), fb.data(), fa.size()) == 0 && a.impl().tmu_memory[0] == b.impl().tmu_memory[0];
}

// One service gets the accesses as direct calls while the same accesses are collected into a
// packet for the other. Both lists have to stay in step: an access added to one side must be added
// to the other at the same position.
TEST(Replay, PacketDrawsWhatDirectWritesDraw) {
    auto direct = make_raster();
    auto replayed = make_raster();

    Packet packet;
    int64_t direct_cycles = 0;
    for (const auto& [target, value] : drawing_writes()) {
        direct_cycles += direct->write_register(target, value);
        packet.items.emplace_back(register_write(target, value));
    }
    // An LFB word, a raw frame-buffer word and a texture word.
    direct->write_register(reg("lfbMode"), 1u << 4);
    packet.items.emplace_back(register_write(reg("lfbMode"), 1u << 4));
    // The word carries two 16-bit pixels, 0x001F in the low half and 0xF800 in the high half. The
    // full mask lets both halves through.
    direct->write_lfb(4 * 600, 0xF800001F, 0xFFFFFFFF);
    direct->write_texture(8, 0xCAFEF00D);
    const uint32_t raw = 0x12345678;
    // The copy below bypasses the service, so queued drawing is finished first. Address 0x100000
    // also lies well beyond the three small buffers, which end at 0x6000.
    direct->flush();
    std::memcpy(direct->framebuffer_storage().data() + 0x100000, &raw, 4);
    // The first field selects the destination: 2 is the LFB path, 3 texture memory and 0 the raw
    // framebuffer. Each packet item here mirrors one of the direct writes above.
    packet.items.emplace_back(qel::glide::MemoryWrite{2, 4 * 600, {0xF800001F}});
    packet.items.emplace_back(qel::glide::MemoryWrite{3, 8, {0xCAFEF00D}});
    packet.items.emplace_back(qel::glide::MemoryWrite{0, 0x100000, {raw}});
    // A control item with false is accepted by replay; the failure test below shows that one with
    // true is refused.
    packet.items.emplace_back(qel::glide::Control{false, 0});

    // The direct sum covers the register writes in the loop but not the later LFB, texture and
    // lfbMode writes, so the equality also requires replay to charge nothing for those.
    EXPECT_EQ(replayed->replay(packet), direct_cycles);
    EXPECT_GT(direct_cycles, 100);
    replayed->flush();
    direct->flush();
    // The back buffer starts at 0x2000, and pixel (10,10) lies 10 + 64 * 10 = 650 pixels of 2
    // bytes into it.
    EXPECT_NE(fb_word(*direct, 0x2000 + 2 * (10 + 64 * 10)), 0);  // inside the triangle
    EXPECT_TRUE(same_memory(*direct, *replayed));
    EXPECT_EQ(direct->draws(), replayed->draws());
}

TEST(Replay, VertexBatchDrawsWhatTheSetupRegistersDraw) {
    auto direct = make_raster();
    auto replayed = make_raster();
    // Each corner has one pure colour, so swapped vertices or colour channels would change the
    // picture.
    const qel::glide::Vertex vs[3] = {vertex(3, 3, 255, 0, 0), vertex(50, 8, 0, 255, 0), vertex(9, 55, 0, 0, 255)};
    const Writes state = {{reg("fbzMode"), 1u << 0 | 1u << 9 | 1u << 14},
                          {reg("clipLeftRight"), 64},
                          {reg("clipLowYHighY"), 64},
                          {reg("sSetupMode"), 1}};
    for (const auto& [t, v] : state) direct->write_register(t, v);

    int64_t direct_cycles = 0;
    for (int i = 0; i < 3; ++i) {
        // The vertex registers are filled before the command, which takes the vertex from them.
        // The first command begins the triangle, and the third vertex completes it.
        direct->write_register(reg("sVx"), fbits(vs[i].values[qel::glide::Vertex::x]));
        direct->write_register(reg("sVy"), fbits(vs[i].values[qel::glide::Vertex::y]));
        direct->write_register(reg("sRed"), fbits(vs[i].values[qel::glide::Vertex::r]));
        direct->write_register(reg("sGreen"), fbits(vs[i].values[qel::glide::Vertex::g]));
        direct->write_register(reg("sBlue"), fbits(vs[i].values[qel::glide::Vertex::b]));
        direct_cycles += direct->write_register(reg(i == 0 ? "sBeginTriCMD" : "sDrawTriCMD"), 1);
    }

    Packet packet;
    for (const auto& [t, v] : state) packet.items.emplace_back(register_write(t, v));
    // The batch writes sSetupMode itself; the register copies of the vertex
    // are not part of the packet, so give them the direct path's values.
    for (const char* name : {"sVx", "sVy", "sRed", "sGreen", "sBlue"})
        packet.items.emplace_back(register_write(reg(name), direct->register_value(0, reg(name))));
    packet.items.emplace_back(qel::glide::VertexBatch{1, 1, {vs[0], vs[1], vs[2]}});

    // The batch alone has to cost what the three setup commands cost, since the cycles of the
    // state writes are not added to the direct sum.
    EXPECT_EQ(replayed->replay(packet), direct_cycles);
    EXPECT_GT(direct_cycles, 100);
    direct->flush();
    replayed->flush();
    EXPECT_TRUE(same_memory(*direct, *replayed));
    EXPECT_EQ(direct->draws(), 1u);
    EXPECT_EQ(replayed->draws(), 1u);
    // Bank 0 must agree in its first 48 registers, so a batch may not leave different register
    // contents there from those of the separate writes.
    for (uint8_t r = 0; r < 0x30; ++r)
        EXPECT_EQ(direct->register_value(0, r), replayed->register_value(0, r)) << int(r);
}

// Each item fails for its own reason, but the message always ends with the same record, because
// address, header and words stay fixed while the items are replaced.
TEST(Replay, FailuresCarryThePacketRecord) {
    auto raster = make_raster();
    Packet packet;
    packet.address = 0x100;
    packet.header = 0x0000ABCD;
    packet.words = {0x0000ABCD, 0xDEADBEEF};
    // Numbers in the record are lower-case hex padded to eight digits, so 0x100 appears as
    // 00000100.
    const std::string record =
        "; QEL_FIFO_PACKET_V1={\"address\":\"00000100\",\"header\":\"0000abcd\",\"words\":[\"0000abcd\",\"deadbeef\"]}";

    struct Case {
        Packet::Item item;
        std::string message;
    };
    // The framebuffer holds 0x200000 bytes. At 0x1FFFFC the first word fills the last four bytes
    // and the second falls outside. At 0xFFFFFFFC adding 4 would wrap a 32-bit address to 0, and
    // the bounds check has to refuse it all the same.
    const Case cases[] = {
        {register_write(reg("intrCtrl"), 1), "clocked or unimplemented register handler: intrctrl"},
        {qel::glide::Control{true, 0x40}, "FIFO control transfer must be resolved by the stream owner"},
        {qel::glide::MemoryWrite{0, 0x1FFFFC, {1, 2}}, "linear framebuffer packet out of bounds"},
        {qel::glide::MemoryWrite{0, 0xFFFFFFFC, {1, 2}}, "linear framebuffer packet out of bounds"},
        {qel::glide::MemoryWrite{2, 0x400000, {1}}, "out-of-range LFB write"},
    };
    // The service is shared between the cases, so it must remain usable after an exception, and
    // what an earlier case wrote can still be read after the loop.
    for (const Case& c : cases) {
        packet.items = {c.item};
        EXPECT_EQ(failure_of([&] { raster->replay(packet); }), "Voodoo raster service: " + c.message + record);
    }
    // The word before the failing one stays written.
    uint32_t last;
    // Replay does not roll back: the word 1 of the third case was stored before its successor
    // failed. The later cases write nothing to this address.
    std::memcpy(&last, raster->framebuffer_storage().data() + 0x1FFFFC, 4);
    EXPECT_EQ(last, 1u);
}

}  // namespace
