// Voodoo2 register-stream recorder end to end: a short session (a triangle
// through the setup unit, a texture download, linear-frame-buffer stores, a
// vertex packet and a raw memory packet through the command FIFO, a swap and
// a few frame ends) is recorded to a QELVDMP1 file, read back and replayed
// into a fresh device, which must deliver the same frames.
//
// The register, memory and packet records carry no device time; the replay
// applies each one right after the frame end that precedes it in the stream.
// That reproduces a session whose writes only have to land before the next
// retrace (as here), not one whose picture depends on where the beam was when
// a write arrived (an immediate swap or a colour-table change mid-frame).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/platform/files/output_path_guard.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;
using qel::graphics::VoodooDump;
using qel::graphics::VoodooDumpSettings;
namespace dump_kind = qel::graphics::dump_kind;
namespace fs = std::filesystem;

constexpr uint64_t kFrameTicks = 380'953;  // 64 x 48 in a 80 x 60 raster
constexpr uint32_t kTextureWindow = 0x800000;
constexpr uint32_t kLfbWindow = 0x400000;

uint64_t digest_of(const std::vector<uint32_t>& pixels) {
    uint64_t d = 0x14650FB0739D0383ull;
    for (uint32_t w : pixels) d = (d ^ w) * 0x100000001B3ull;
    return d;
}

struct Record {
    unsigned kind;
    std::vector<uint32_t> words;
    bool operator==(const Record&) const = default;
};

std::vector<Record> read_dump(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Record> records;
    if (bytes.size() < 16 || bytes.size() % 4 != 0 || std::memcmp(bytes.data(), "QELVDMP1", 8) != 0) {
        ADD_FAILURE() << "not a dump file: " << path;
        return records;
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    EXPECT_EQ(words[2], 1u);
    for (size_t i = 4; i < words.size();) {
        const uint32_t header = words[i++];
        const size_t count = header >> 8;
        if (count > words.size() - i) {
            ADD_FAILURE() << "record cut short at word " << i;
            break;
        }
        records.push_back({header & 0xFF, std::vector<uint32_t>(words.begin() + long(i), words.begin() + long(i + count))});
        i += count;
    }
    return records;
}

// What the device produced on its own from the stream: swaps, frame ends,
// scan-out ranges, layouts and gamma tables.
std::vector<Record> derived(const std::vector<Record>& records) {
    std::vector<Record> out;
    for (const Record& r : records)
        if (r.kind >= dump_kind::swap && r.kind <= dump_kind::gamma) out.push_back(r);
    return out;
}

struct Session {
    std::vector<uint64_t> digests;
    std::unique_ptr<VoodooDevice> device;
    std::unique_ptr<VoodooDump> recorder;

    explicit Session(const fs::path& dump_path, const qel::OutputPathGuard& guard) {
        VoodooDevice::Callbacks callbacks;
        callbacks.frame = [this](const VoodooDevice::Frame& f) { digests.push_back(digest_of(f.pixels)); };
        device = make_device(std::move(callbacks));
        recorder = VoodooDump::create(VoodooDumpSettings{dump_path.string()}, qel::graphics::raster_work::RenderConfig{},
                                      guard);
        // What the device's construction sends to a process recorder.
        device->impl().dump = recorder.get();
        recorder->device_created();
        device->impl().dump_layout();
    }
    // Closes the file.
    void finish() {
        device->impl().dump = nullptr;
        recorder.reset();
    }
};

struct SetupVertex {
    float x, y, r, g, b;
};

void record_session(VoodooDevice& d) {
    small_layout(d, 1);
    put(d, "hSync", 8 | (70u << 16));
    put(d, "vSync", 8 | (52u << 16));
    put(d, "backPorch", 4 | (4u << 16));
    put(d, "videoDimensions", 64 | (48u << 16));
    for (const Write& w : drawing_state()) put(d, w.name, w.value);

    // A Gouraud triangle through the setup unit.
    constexpr SetupVertex first[3] = {{3.25f, 2.5f, 250, 10, 40}, {57.75f, 9, 20, 230, 90}, {8.5f, 45.5f, 60, 80, 240}};
    put(d, "sSetupMode", 1);
    for (int i = 0; i < 3; ++i) {
        put(d, "sVx", fbits(first[i].x));
        put(d, "sVy", fbits(first[i].y));
        put(d, "sRed", fbits(first[i].r));
        put(d, "sGreen", fbits(first[i].g));
        put(d, "sBlue", fbits(first[i].b));
        put(d, i == 0 ? "sBeginTriCMD" : "sDrawTriCMD", 1);
    }

    // A texture download: two runs into texture memory.
    for (uint32_t i = 0; i < 64; ++i) d.write(kTextureWindow + 0x1000 + 4 * i, 0x01010101u * i ^ 0xA5C3E187u, kAll);
    for (uint32_t i = 0; i < 8; ++i) d.write(kTextureWindow + 0x8000 + 4 * i, 0xF00D0000u | i, kAll);

    // A bar through the linear frame buffer into the back buffer.
    put(d, "lfbMode", 1u << 4);
    for (uint32_t y = 30; y < 34; ++y)
        for (uint32_t x = 40; x < 60; x += 2) d.write(kLfbWindow + ((y << 10) | x) * 2, 0xF800F800u, kAll);

    // The command FIFO: a second triangle as a vertex packet, a raw store of
    // two white pixels pairs into the back buffer, then a swap at retrace.
    command_fifo_on(d);
    CommandWriter fifo{d};
    std::vector<uint32_t> packet = {3u | (3u << 6) | (1u << 10)};
    constexpr SetupVertex second[3] = {{40, 36, 255, 255, 0}, {62, 40, 0, 255, 255}, {44, 47, 255, 0, 255}};
    for (const SetupVertex& v : second)
        for (float f : {v.x, v.y, v.r, v.g, v.b}) packet.push_back(fbits(f));
    fifo(packet);
    fifo({5u | (2u << 3), 0x2000 + 128 * 20 + 8, 0xFFFFFFFF, 0xFFFFFFFF});
    fifo({1u | (uint32_t(reg("swapbufferCMD")) << 3) | (1u << 16), 1});

    d.advance(4 * kFrameTicks);
    d.read(0, kAll);
}

// Feeds the recorded inputs to `d`; the records the device derives itself
// (swaps, frames, scan-out, layout, gamma) are left to it.
void replay(VoodooDevice& d, const std::vector<Record>& records) {
    Impl& s = d.impl();
    const qel::glide::Decoder decoder(qel::glide::Limits{0x10000, 7});
    qel::glide::Packet packet;
    bool started = false;
    for (const Record& r : records) {
        const std::vector<uint32_t>& w = r.words;
        switch (r.kind) {
            case dump_kind::device_state:
                ASSERT_FALSE(started) << "a second device state in a stream replayed from one";
                started = true;
                break;
            case dump_kind::register_write:
                for (size_t i = 0; i + 1 < w.size(); i += 2) s.execute_register(uint16_t(w[i]), w[i + 1], true);
                break;
            case dump_kind::vertex_packet: {
                const auto result = decoder.decode_into(packet, w.data(), w.size(), 0);
                ASSERT_EQ(result.status, qel::glide::DecodeStatus::ok) << result.error;
                s.raster.replay(packet);
                break;
            }
            case dump_kind::texture_run:
                for (size_t i = 1; i < w.size(); ++i) s.raster.write_texture(w[0] + uint32_t(4 * (i - 1)), w[i]);
                break;
            case dump_kind::lfb_write:
                for (size_t i = 0; i + 2 < w.size(); i += 3) s.lfb_write(w[i], w[i + 1], w[i + 2]);
                break;
            case dump_kind::fifo_run: {
                s.raster.flush();
                const auto fb = s.raster.framebuffer_storage();
                ASSERT_LE(uint64_t(w[0]) + 4 * (w.size() - 1), fb.size());
                std::memcpy(fb.data() + w[0], w.data() + 1, 4 * (w.size() - 1));
                break;
            }
            case dump_kind::init_enable:
                ASSERT_EQ(w.size(), 1u);
                s.init_enable = w[0];
                break;
            case dump_kind::frame_end: {
                ASSERT_EQ(w.size(), 7u);
                const uint64_t time = w[2] | uint64_t(w[3]) << 32;
                const uint64_t now = s.device_time.bus_ticks();
                if (time + 1 > now) d.advance(time + 1 - now);
                break;
            }
            case dump_kind::lfb_read:
            case dump_kind::swap:
            case dump_kind::scanout:
            case dump_kind::layout:
            case dump_kind::gamma:
                break;
            default:
                FAIL() << "record kind " << r.kind << " cannot be replayed";
        }
    }
}

struct DumpReplay : ::testing::Test {
    fs::path dir;
    qel::OutputPathGuard guard;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qel_voodoo_replay_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(DumpReplay, ReplayedStreamDeliversTheSameFrames) {
    Session original(dir / "original.vdmp", guard);
    ASSERT_NE(original.recorder, nullptr);
    record_session(*original.device);
    const std::vector<uint8_t> original_fb = framebuffer(*original.device, 0x4000);
    const auto original_tmu0 = original.device->raster().impl().tmu_memory[0];
    const auto original_tmu1 = original.device->raster().impl().tmu_memory[1];
    original.finish();

    const std::vector<Record> records = read_dump(dir / "original.vdmp");
    ASSERT_GE(original.digests.size(), 4u);
    EXPECT_NE(original.digests.front(), original.digests.back()) << "the swap showed the drawing";
    bool seen[15] = {};
    for (const Record& r : records) seen[r.kind < 15 ? r.kind : 0] = true;
    for (unsigned kind : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 13u})
        EXPECT_TRUE(seen[kind]) << "the session produced no record of kind " << kind;

    // The replaying device records too, so that what it derived on its own
    // can be compared record for record.
    Session replayed(dir / "replayed.vdmp", guard);
    replay(*replayed.device, records);
    const std::vector<uint8_t> replayed_fb = framebuffer(*replayed.device, 0x4000);
    EXPECT_TRUE(replayed.device->raster().impl().tmu_memory[0] == original_tmu0) << "texture memory 0";
    EXPECT_TRUE(replayed.device->raster().impl().tmu_memory[1] == original_tmu1) << "texture memory 1";
    replayed.finish();

    EXPECT_EQ(replayed.digests, original.digests);
    EXPECT_TRUE(replayed_fb == original_fb) << "frame-buffer bytes";
    EXPECT_TRUE(derived(read_dump(dir / "replayed.vdmp")) == derived(records))
        << "swaps, frame ends, scan-out ranges, layouts and gamma tables";

    // Each drawing input kind shows in the picture: a replay without it differs.
    for (unsigned dropped : {dump_kind::register_write, dump_kind::vertex_packet, dump_kind::lfb_write,
                             dump_kind::fifo_run}) {
        std::vector<Record> partial;
        for (const Record& r : records)
            if (r.kind != dropped) partial.push_back(r);
        std::vector<uint64_t> digests;
        VoodooDevice::Callbacks callbacks;
        callbacks.frame = [&digests](const VoodooDevice::Frame& f) { digests.push_back(digest_of(f.pixels)); };
        auto d = make_device(std::move(callbacks));
        replay(*d, partial);
        EXPECT_TRUE(digests.empty() || digests.back() != original.digests.back()) << "without kind " << dropped;
    }
}

}  // namespace
