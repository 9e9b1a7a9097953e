// Scene stream fixtures: a captured frame with every kind of record, a small
// stream around it written in memory, and a reader of every record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/capture/scene_capture.h"
#include "runtime/scene/recorder/stream_format.h"
#include "runtime/scene/recorder/stream_reader.h"
#include "tests/scene/scene_builder.h"

namespace qel::scene::test {

// Produces scene recordings in memory for the stream tests and checks them when read back.
// rich_frame lays out a synthetic guest scene and captures it; sample_stream serialises a frame
// through MemoryOut, adding a RAM image when asked, an empty frame and an end record. The caller
// puts those bytes in a file, and read_all walks it record by record. It returns true only when
// each record was accepted and an end record was among them.
class MemoryOut : public StreamOut {
public:
    std::vector<uint8_t> bytes;
    bool write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
};

// A captured frame with every kind of record.
inline SceneFrame rich_frame() {
    auto b = std::make_unique<SceneBuilder>();
    const uint32_t group = b->node(10, 0, kMatIdentity, 0);
    b->add_root(group);
    // These five children and the object added as a root below make the six objects that the round
    // trip test counts.
    for (int i = 0; i < 5; ++i) b->add_child(group, b->object(SceneBuilder::translate(float(i), 1, 2), 0x800));
    b->add_root(b->object(SceneBuilder::translate(3, 3, 3)));
    b->alpha_entry(0, b->get32(group + 0x1C));
    const uint32_t sprite = b->alloc(80);
    b->add_root(b->node(8, 0, kMatIdentity, 0, sprite));
    const uint32_t h = b->particle_header(2, 4, 2, 0x800C01ACu);
    b->put32(h + 0x70, b->get32(h + 8));
    b->put32(h + 0x74, b->get32(h + 8) + 2);
    b->add_root(b->node(12, 0, kMatIdentity, 0, h));
    const uint32_t verts = b->alloc(24 * 4), header = b->alloc(16), rec = b->alloc(0x24);
    b->put32(header, rec);
    b->put32(header + 4, verts);
    b->put8(rec, 3);
    b->add_root(b->node(6, 0, kMatIdentity, 0, header));
    const uint32_t blit = b->alloc(80);
    b->add_root(b->node(9, 0, kMatIdentity, 0, blit));
    b->light(0, 1, 1, 2, 3);
    b->light(1, 3, 4, 5, 6);
    SceneCapture capture;
    SceneFrame f;
    capture.capture(b->bytes(), f, false);
    return f;
}

// A stream of two frames around a RAM image and an end record.
inline std::vector<uint8_t> sample_stream(const SceneFrame& f, std::vector<uint8_t>* ram_out = nullptr, bool with_ram = true) {
    MemoryOut out;
    EXPECT_TRUE(stream_write_header(out));
    StreamFrameMeta meta;
    meta.publish_seq = 1;
    meta.capture_seq = f.capture_seq;
    meta.blit_frame_override = f.blit_frame_override;
    meta.vblank = 9;
    EXPECT_TRUE(stream_write_frame(out, meta, f));
    if (with_ram) {
        std::vector<uint8_t> ram(kGuestRamSize);
        // The step of 4093 is just under 4096, so the marks drift through the pages and their
        // values follow the address: index 8186 holds 1, index 12279 holds 2. A shifted or
        // shortened image therefore compares unequal.
        for (size_t i = 0; i < ram.size(); i += 4093) ram[i] = uint8_t(i >> 12);
        EXPECT_TRUE(stream_write_ram(out, 2, ram.data()));
        if (ram_out) *ram_out = ram;
    }
    // Only the publication number changes; the second frame repeats the capture number and vblank
    // of the first.
    meta.publish_seq = 2;
    SceneFrame empty;
    EXPECT_TRUE(stream_write_frame(out, meta, empty));
    EXPECT_TRUE(stream_write_end(out, {2, 3, 1, 4}));
    return out.bytes;
}

// Reads every record of a file; false when the reader refused anything.
// Any frame it accepts must be self-consistent.
inline bool read_all(const std::string& path, int* frames = nullptr) {
    SceneStreamReader r;
    if (!r.open(path)) return false;
    StreamRecordHeader h;
    SceneFrame f;
    StreamFrameMeta meta;
    std::vector<uint8_t> ram;
    uint64_t seq;
    StreamEnd end;
    bool ended = false;
    int count = 0;
    while (r.next(h)) {
        // Starts false so that a record with an unknown tag counts as refused.
        bool ok = false;
        if (h.tag == kTagFrame) {
            ok = r.read_frame(meta, f);
            if (ok) {
                ++count;
                // These checks fail the running test by themselves, even where the caller expects
                // a refusal and looks only at the result.
                for (uint16_t i : f.draw_order) EXPECT_LT(i, f.objects.size());
                for (const Poly& p : f.polys) EXPECT_LE(p.first_vertex + p.vertex_count, f.poly_vertices.size());
            }
        } else if (h.tag == kTagRam) {
            ok = r.read_ram(seq, ram);
        } else if (h.tag == kTagEnd) {
            ok = r.read_end(end);
            ended = ok;
        }
        if (!ok) return false;
    }
    if (frames) *frames = count;
    // next also returns false where a file is cut between two records, so only the end record
    // shows that the stream is whole.
    return ended;
}

}  // namespace qel::scene::test
