// The scene stream: a round trip of captured frames and RAM, the older
// versions and object layout, and a reader that refuses every truncation and
// damaged structure cleanly (never a crash, never an inconsistent frame).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/scene/recorder/stream_reader.h"
#include "tests/scene/scene_builder.h"
#include "tests/scene/recorder/scene_stream_fixture.h"

namespace qel::scene {
namespace {

using test::SceneBuilder;
using test::MemoryOut;
using test::read_all;
using test::rich_frame;
using test::sample_stream;

// Builds stream bytes in memory, with the real writer or by hand in legacy_stream, changes chosen
// bytes, saves them and checks what SceneStreamReader makes of the file. Tests that need single
// fields or error texts drive the reader directly; those that only ask whether a stream is
// accepted use read_all. File names carry the process id and a name of their own, so tests running
// in parallel processes do not overwrite each other. Several offsets and sizes are written out as
// numbers, such as 24 for the start of the size table and 312 for an object, and must follow any
// change of the format.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qel_scene_stream_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Compares raw memory, padding included, so a NaN equals itself and 0.0 differs from -0.0. The
// sizes are compared first, which keeps memcmp from running past the shorter array.
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

// Lists the parts of a frame that the stream carries; an array added to the format needs a line
// here, or its loss would go unnoticed. The texts are left out because they are not stored.
void expect_same_records(const SceneFrame& a, const SceneFrame& b) {
    EXPECT_EQ(a.capture_seq, b.capture_seq);
    EXPECT_EQ(a.blit_frame_override, b.blit_frame_override);
    EXPECT_EQ(std::memcmp(&a.state, &b.state, sizeof a.state), 0);
    EXPECT_EQ(std::memcmp(&a.camera, &b.camera, sizeof a.camera), 0);
    EXPECT_EQ(std::memcmp(&a.level, &b.level, sizeof a.level), 0);
    EXPECT_EQ(std::memcmp(&a.counters, &b.counters, sizeof a.counters), 0);
    EXPECT_TRUE(same_bytes(a.objects, b.objects));
    EXPECT_TRUE(same_bytes(a.draw_order, b.draw_order));
    EXPECT_TRUE(same_bytes(a.alpha, b.alpha));
    EXPECT_TRUE(same_bytes(a.others, b.others));
    EXPECT_TRUE(same_bytes(a.sprites, b.sprites));
    EXPECT_TRUE(same_bytes(a.polys, b.polys));
    EXPECT_TRUE(same_bytes(a.poly_vertices, b.poly_vertices));
    EXPECT_TRUE(same_bytes(a.particle_systems, b.particle_systems));
    EXPECT_TRUE(same_bytes(a.particles, b.particles));
    EXPECT_TRUE(same_bytes(a.lights, b.lights));
    EXPECT_TRUE(same_bytes(a.blits, b.blits));
}

TEST(SceneStream, RoundTripOfFramesRamAndEnd) {
    SceneFrame f = rich_frame();
    ASSERT_EQ(f.objects.size(), 6u);
    // A limb part set by limb tracking travels with its object.
    f.objects[2].limb = 3;
    f.objects[2].limb_material = 2;
    // Two empty arrays would compare equal and prove nothing, so the frame must really hold these
    // records.
    ASSERT_EQ(f.lights.size(), 2u);
    ASSERT_FALSE(f.particles.empty());
    ASSERT_FALSE(f.polys.empty());
    ASSERT_FALSE(f.alpha.empty());
    std::vector<uint8_t> ram;
    const std::string path = temp_path("round_trip");
    const std::vector<uint8_t> bytes = sample_stream(f, &ram);
    save(path, bytes);
    // The size table follows the 8-byte signature and four 32-bit words, 8 + 16 = 24, and holds 17
    // sizes of 4 bytes, 68 in all.
    EXPECT_EQ(std::memcmp(bytes.data() + 24, stream_struct_sizes().data(), 68), 0);

    SceneStreamReader r;
    ASSERT_TRUE(r.open(path)) << r.error();
    EXPECT_EQ(r.version(), 2u);
    StreamRecordHeader h;
    ASSERT_TRUE(r.next(h));
    EXPECT_EQ(h.tag, kTagFrame);
    SceneFrame back;
    // Put in before the read to show that read_frame fills the frame it is given without resetting
    // the rest of it.
    back.texts.push_back({1, 1, true, "kept"});
    StreamFrameMeta meta;
    ASSERT_TRUE(r.read_frame(meta, back));
    EXPECT_EQ(meta.vblank, 9u);
    expect_same_records(f, back);
    EXPECT_EQ(back.texts.size(), 1u) << "members not in the stream are left alone";

    ASSERT_TRUE(r.next(h));
    // The refusal must leave the record unread, since read_ram takes the same one just below.
    EXPECT_FALSE(r.read_frame(meta, back)) << "a RAM record is not a frame";
    uint64_t seq = 0;
    std::vector<uint8_t> ram_back;
    ASSERT_TRUE(r.read_ram(seq, ram_back));
    EXPECT_EQ(seq, 2u);
    EXPECT_TRUE(ram_back == ram);

    ASSERT_TRUE(r.next(h));
    // Starts as a full copy, so an array that the reader failed to empty would still show its old
    // elements.
    SceneFrame empty_back = f;
    ASSERT_TRUE(r.read_frame(meta, empty_back));
    EXPECT_TRUE(empty_back.blits.empty()) << "an empty array is its count alone";
    EXPECT_TRUE(empty_back.objects.empty());
    // 44 is eleven arrays with a 4-byte count each and no elements.
    EXPECT_EQ(h.size, kFrameFixedBytes + 44);

    ASSERT_TRUE(r.next(h));
    StreamEnd end;
    ASSERT_TRUE(r.read_end(end));
    EXPECT_EQ(end.frames_dropped, 3u);
    EXPECT_EQ(end.ram_postponed, 4u);
    EXPECT_FALSE(r.next(h));
    std::filesystem::remove(path);
}

TEST(SceneStream, OpenRefusalsSayWhy) {
    const std::string path = temp_path("refusals");
    // One reader serves all the cases, so each failed open has to replace the error text of the
    // one before.
    SceneStreamReader r;
    EXPECT_FALSE(r.open(path + ".missing"));
    EXPECT_EQ(r.error(), "cannot open " + path + ".missing");
    // Regression: a FIFO in place of the stream held the open until a writer came.
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero opens at once and never runs out of bytes, so it tests the check of the file type
    // without the wait that a FIFO brings.
    for (const std::string& refused : {fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(r.open(refused)) << refused;
        EXPECT_EQ(r.error(), refused + " is not a regular file");
    }
    std::filesystem::remove(fifo);
    std::vector<uint8_t> bytes = sample_stream(SceneFrame{}, nullptr, false);
    // Each case overwrites one 32-bit word of a good header: the signature at 0, the version at 8,
    // the header length at 12, the RAM size at 16, the number of structure sizes at 20, and size i
    // at 24 + 4 * i. The count of 18 is one more than the 17 expected.
    struct Case {
        size_t offset;
        uint32_t value;
        const char* error;
    } cases[] = {
        {0, 0x454C4551, ": not a scene stream"},   // "QELE"
        {8, 3, ": unsupported stream version"},
        {16, 0x400000, ": unsupported stream version"},
        {20, 18, ": written with different structure sizes (rebuild the reader from the sources of the recorder)"},
        {24 + 4 * 7, 69, ": written with different structure sizes (rebuild the reader from the sources of the recorder)"},
        {12, 0x7FFFFFFF, ": damaged stream header"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + c.offset, &c.value, 4);
        save(path, damaged);
        EXPECT_FALSE(r.open(path)) << c.offset;
        EXPECT_EQ(r.error(), path + c.error);
        StreamRecordHeader h;
        // After a failed open there is no record to step to.
        EXPECT_FALSE(r.next(h));
    }
    // The signature is intact here, but 20 bytes are fewer than the 24 that come before the size
    // table.
    save(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
    EXPECT_FALSE(r.open(path));
    EXPECT_EQ(r.error(), path + ": not a scene stream");
    std::filesystem::remove(path);
}

// Writes a file in an older form: version 1 (no lights) or 296-byte objects.
std::vector<uint8_t> legacy_stream(uint32_t version, uint32_t object_size, const SceneFrame& f) {
    std::vector<uint32_t> sizes = stream_struct_sizes();
    // Entry 14 is the size of a light, which version 1 lacks. Removing it does not move entry 5,
    // the object size set next.
    if (version == 1) sizes.erase(sizes.begin() + 14);
    sizes[5] = object_size;
    MemoryOut out;
    out.write("QELSCENE", 8);
    // The second word is the length of the whole header: 24 + 4 * 16 = 88 bytes for version 1 and
    // 24 + 4 * 17 = 92 for version 2.
    const uint32_t words[4] = {version, uint32_t(24 + 4 * sizes.size()), kGuestRamSize, uint32_t(sizes.size())};
    out.write(words, 16);
    out.write(sizes.data(), 4 * sizes.size());
    // Collected apart from the output because the record header, which comes first, needs the
    // final payload size.
    MemoryOut payload;
    StreamFrameMeta meta;
    meta.capture_seq = f.capture_seq;
    payload.write(&meta, sizeof meta);
    payload.write(&f.state, sizeof f.state);
    payload.write(&f.camera, sizeof f.camera);
    payload.write(&f.level, sizeof f.level);
    payload.write(&f.counters, sizeof f.counters);
    // Each array is a 32-bit count followed by its raw elements. Nothing in the payload names an
    // array, so the order of the calls below is part of the format.
    auto arr = [&](const auto& v) {
        const uint32_t n = uint32_t(v.size());
        payload.write(&n, 4);
        payload.write(v.data(), sizeof(v[0]) * v.size());
    };
    if (object_size == 296) {
        const uint32_t n = uint32_t(f.objects.size());
        payload.write(&n, 4);
        for (const SceneObject& o : f.objects) {
            const uint8_t* src = reinterpret_cast<const uint8_t*>(&o);
            uint8_t old[296] = {};
            // Bytes 0 to 57 keep their place, 76 to 79 move to 58, and 80 to 311 move to 64, which
            // ends at 64 + 232 = 296. Bytes 58 to 75 of the present object have no place in the
            // old one, and old bytes 62 and 63 stay zero.
            std::memcpy(old, src, 58);
            std::memcpy(old + 58, src + 76, 4);
            std::memcpy(old + 64, src + 80, 232);
            payload.write(old, 296);
        }
    } else {
        arr(f.objects);
    }
    arr(f.draw_order);
    arr(f.alpha);
    arr(f.others);
    arr(f.sprites);
    arr(f.polys);
    arr(f.poly_vertices);
    arr(f.particle_systems);
    arr(f.particles);
    if (version == 2) arr(f.lights);
    arr(f.blits);
    const StreamRecordHeader h{kTagFrame, 0, payload.bytes.size()};
    out.write(&h, sizeof h);
    out.write(payload.bytes.data(), payload.bytes.size());
    return out.bytes;
}

TEST(SceneStream, OlderVersionAndObjectLayout) {
    SceneFrame f = rich_frame();
    // Values other than zero, so that a field the old layout cannot carry is seen to come back as
    // zero.
    for (SceneObject& o : f.objects) {
        o.blend_age = 3;   // not in the older layout
        o.blend_weight = 0.5f;
        o.limb = 4;        // neither is the limb part
        o.limb_material = 1;
    }
    const std::string path = temp_path("legacy");
    // Version and object size vary independently: version 1 occurs with both object sizes, and
    // version 2 also with the old one.
    struct Case {
        uint32_t version, object_size;
    } cases[] = {{1, 312}, {1, 296}, {2, 296}};
    for (const Case& c : cases) {
        save(path, legacy_stream(c.version, c.object_size, f));
        SceneStreamReader r;
        ASSERT_TRUE(r.open(path)) << r.error();
        EXPECT_EQ(r.version(), c.version);
        EXPECT_EQ(r.old_object_layout(), c.object_size == 296);
        StreamRecordHeader h;
        ASSERT_TRUE(r.next(h));
        // Filled beforehand with lights and nonzero blend and limb values, so the reader has to
        // clear what the older file does not hold; leaving them alone would fail the checks below.
        SceneFrame back = f;
        StreamFrameMeta meta;
        ASSERT_TRUE(r.read_frame(meta, back)) << c.version << " " << c.object_size;
        EXPECT_EQ(back.lights.empty(), c.version == 1);
        ASSERT_EQ(back.objects.size(), f.objects.size());
        for (size_t i = 0; i < f.objects.size(); ++i) {
            EXPECT_EQ(back.objects[i].depth, f.objects[i].depth);
            EXPECT_EQ(back.objects[i].alpha_index, f.objects[i].alpha_index);
            EXPECT_EQ(back.objects[i].view, f.objects[i].view);
            EXPECT_EQ(back.objects[i].blend_age, c.object_size == 296 ? 0 : 3);
            EXPECT_EQ(back.objects[i].blend_weight, c.object_size == 296 ? 0.0f : 0.5f);
            EXPECT_EQ(back.objects[i].limb, c.object_size == 296 ? 0 : 4);
            EXPECT_EQ(back.objects[i].limb_material, c.object_size == 296 ? 0 : 1);
        }
        EXPECT_TRUE(same_bytes(back.blits, f.blits));
    }
    std::filesystem::remove(path);
}

// Offsets of one frame record's fields, for targeted damage.
struct FrameOffsets {
    size_t record;            // record header
    size_t objects_count;
    size_t draw_count;
};

TEST(SceneStream, DamagedFramesAreRefused) {
    SceneFrame f = rich_frame();
    const std::string path = temp_path("damaged");
    MemoryOut base;
    stream_write_header(base);
    const size_t record = base.bytes.size();
    stream_write_frame(base, {}, f);
    stream_write_end(base, {});
    // 16 bytes of record header, then the fixed blocks, then the first array count. With six
    // objects the draw-order count lies 4 + 6 * 312 = 1876 bytes further on. These offsets hold
    // only for the frame written above.
    const size_t objects_count = record + 16 + kFrameFixedBytes;
    const size_t draw_count = objects_count + 4 + 312 * f.objects.size();
    const size_t first_draw = draw_count + 4;
    const size_t alpha_count = first_draw + 2 * f.draw_order.size();
    const size_t first_object = objects_count + 4;
    auto put = [](std::vector<uint8_t>& b, size_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); };
    auto refused = [&](std::vector<uint8_t> bytes) {
        save(path, bytes);
        return !read_all(path);
    };
    // The undamaged stream must pass first; otherwise the refusals below would say nothing about
    // the damage.
    ASSERT_FALSE(refused(base.bytes));

    {   // arrays that end one byte before the payload size
        std::vector<uint8_t> b = base.bytes;
        uint64_t size;
        std::memcpy(&size, b.data() + record + 8, 8);
        size += 1;
        put(b, record + 8, &size, 8);
        // The extra byte goes in at the old end of the payload: a size of 1000 becomes 1001 and
        // the byte lands at payload offset 1000. The end record is still found where the new size
        // points, so only the leftover byte can cause the refusal.
        b.insert(b.begin() + long(record + 16 + size - 1), 0);
        EXPECT_TRUE(refused(b));
    }
    {   // a draw-order entry past the objects
        std::vector<uint8_t> b = base.bytes;
        // The lowest index that is out of range: with six objects, 0 to 5 are valid and 6 is not.
        const uint16_t bad = uint16_t(f.objects.size());
        put(b, first_draw, &bad, 2);
        EXPECT_TRUE(refused(b));
    }
    {   // an alpha index past the alpha list
        std::vector<uint8_t> b = base.bytes;
        const int16_t bad = int16_t(f.alpha.size());
        // The alpha index is the signed 16-bit field at byte 78 of an object.
        put(b, first_object + 78, &bad, 2);
        EXPECT_TRUE(refused(b));
    }
    {   // counts larger than the payload
        std::vector<uint8_t> b = base.bytes;
        // As a count of 312-byte objects this claims about 1.3 TB, far beyond the payload, and the
        // product does not fit in 32 bits.
        const uint32_t huge = 0xFFFFFFFF;
        put(b, objects_count, &huge, 4);
        EXPECT_TRUE(refused(b));
        // Starts again from the good bytes, so the alpha count is the only damage.
        b = base.bytes;
        put(b, alpha_count, &huge, 4);
        EXPECT_TRUE(refused(b));
    }
    {   // a payload size beyond the file and below the fixed blocks
        std::vector<uint8_t> b = base.bytes;
        const uint64_t huge = uint64_t(1) << 60;
        put(b, record + 8, &huge, 8);
        EXPECT_TRUE(refused(b));
        const uint64_t tiny = 100;
        b = base.bytes;
        put(b, record + 8, &tiny, 8);
        EXPECT_TRUE(refused(b));
    }
    {   // a polygon of 128 vertices, with enough vertices present
        SceneFrame g = f;
        // With 200 vertices present, the range from 0 to 128 lies inside the array, and only the
        // limit on the vertex count can refuse it. The same frame with 127 is accepted below.
        g.poly_vertices.resize(200);
        g.polys[0].first_vertex = 0;
        g.polys[0].vertex_count = 128;
        MemoryOut out;
        stream_write_header(out);
        stream_write_frame(out, {}, g);
        stream_write_end(out, {});
        EXPECT_TRUE(refused(out.bytes));
        g.polys[0].vertex_count = 127;
        MemoryOut ok;
        stream_write_header(ok);
        stream_write_frame(ok, {}, g);
        stream_write_end(ok, {});
        EXPECT_FALSE(refused(ok.bytes));
        // The frame was accepted just before with 127 vertices, so this count, one more than all
        // the particles present, is the only cause of the refusal.
        g.particle_systems[0].particle_count = uint32_t(g.particles.size()) + 1;
        MemoryOut ps;
        stream_write_header(ps);
        stream_write_frame(ps, {}, g);
        stream_write_end(ps, {});
        EXPECT_TRUE(refused(ps.bytes));
    }
    {   // a RAM record without its publication number
        MemoryOut out;
        stream_write_header(out);
        const StreamRecordHeader h{kTagRam, 0, kGuestRamSize};
        out.write(&h, sizeof h);
        // Grows the output by a zero-filled image, so the payload has just the size its header
        // states and lacks only the room for the number.
        out.bytes.resize(out.bytes.size() + kGuestRamSize);
        save(path, out.bytes);
        SceneStreamReader r;
        ASSERT_TRUE(r.open(path));
        StreamRecordHeader got;
        ASSERT_TRUE(r.next(got));
        uint64_t seq;
        std::vector<uint8_t> ram;
        EXPECT_FALSE(r.read_ram(seq, ram));
        // A refused read leaves the reader usable: skip passes over the record, and next then
        // finds the end of the file.
        EXPECT_TRUE(r.skip());
        EXPECT_FALSE(r.next(got));
    }
    std::filesystem::remove(path);
}

TEST(SceneStream, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = sample_stream(rich_frame(), nullptr, false);
    const std::string path = temp_path("truncated");
    save(path, bytes);
    // Runs from one byte short of the full length down to 0; the test comes before the decrement,
    // so the unsigned length never wraps inside the body. Going downwards lets one file be cut
    // shorter each time, where growing it would fill it with zeros.
    for (size_t length = bytes.size(); length-- > 0;) {
        std::filesystem::resize_file(path, length);
        EXPECT_FALSE(read_all(path)) << "cut at " << length;
    }
    // The loop left the file empty, so the whole stream is saved again to show that it is accepted
    // uncut.
    save(path, bytes);
    int frames = 0;
    EXPECT_TRUE(read_all(path, &frames));
    EXPECT_EQ(frames, 2);
    std::filesystem::remove(path);
}

TEST(SceneStream, SeededMutationsNeverCrashOrYieldInconsistentFrames) {
    const std::vector<uint8_t> bytes = sample_stream(rich_frame(), nullptr, false);
    const std::string path = temp_path("mutated");
    // A fixed seed, and remainders instead of library distributions, give the same edits on each
    // run, so a failing round can be repeated.
    std::mt19937 rng(2026);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> b = bytes;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
                case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: b[at] = uint8_t(rng()); break;
                case 2: {   // a wild word where counts and sizes live
                    const uint32_t v = (rng() & 1) ? rng() : rng() % 1024;
                    // Keeps the four bytes inside the stream: with 100 bytes, position 98 becomes
                    // 96. This needs at least 4 bytes, which the check after the switch ensures
                    // for the next edit.
                    std::memcpy(b.data() + std::min(at, b.size() - 4), &v, 4);
                    break;
                }
                default: b.resize(at); break;
            }
            // A cut can leave nothing at all, and the next edit would then take a remainder by
            // zero. This leaves the loop over the edits, and the short stream is still saved and
            // read.
            if (b.size() < 4) break;
        }
        save(path, b);
        // A damaged stream may also be accepted, for instance when an edit only changes a
        // coordinate; read_all then checks that its frames are consistent.
        refused += read_all(path) ? 0 : 1;
    }
    EXPECT_GT(refused, 100) << "most damage must be noticed";
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace qel::scene
