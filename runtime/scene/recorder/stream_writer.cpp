// Writing scene streams: the header and the frame, RAM and end records.
#include <cstring>

#include "runtime/scene/recorder/stream_format.h"

namespace qel::scene {

// The order is part of the format: the reader compares the list entry by entry and addresses two
// entries by index. The 17 entries also fix the header size, 24 + 4 * 17 = 92, so a new entry
// needs a new kStreamHeaderSize.
std::vector<uint32_t> stream_struct_sizes() {
    return {sizeof(StreamFrameMeta), sizeof(FrameState),   sizeof(CameraState),    sizeof(LevelState),
            sizeof(CaptureCounters), sizeof(SceneObject),  sizeof(uint16_t),       sizeof(AlphaEntry),
            sizeof(OtherNode),       sizeof(SpriteNode),   sizeof(Poly),           sizeof(PolyVertex),
            sizeof(ParticleSystem),  sizeof(Particle),     sizeof(SceneLight),     sizeof(BlitRecord),
            sizeof(StreamEnd)};
}

bool stream_write_header(StreamOut& out) {
    const std::vector<uint32_t> sizes = stream_struct_sizes();
    uint8_t header[kStreamHeaderSize];
    std::memcpy(header, "QELSCENE", 8);
    const uint32_t words[4] = {kStreamVersion, kStreamHeaderSize, kGuestRamSize, uint32_t(sizes.size())};
    std::memcpy(header + 8, words, 16);
    std::memcpy(header + 24, sizes.data(), 4 * sizes.size());
    return out.write(header, sizeof header);
}

namespace {

// Must count exactly what write_array() emits. Three draw order indices give 4 + 2 * 3 = 10 bytes.
template <class T>
uint64_t array_bytes(const std::vector<T>& v) {
    return 4 + sizeof(T) * uint64_t{v.size()};
}

// An empty array is stored as its zero count alone; the second write then has size 0, which
// FileStreamOut accepts.
template <class T>
bool write_array(StreamOut& out, const std::vector<T>& v) {
    const uint32_t count = static_cast<uint32_t>(v.size());
    return out.write(&count, 4) && out.write(v.data(), sizeof(T) * v.size());
}

// The size covers the payload only, without these 16 bytes.
bool write_record_header(StreamOut& out, uint32_t tag, uint64_t size) {
    const StreamRecordHeader h{tag, 0, size};
    return out.write(&h, sizeof h);
}

}  // namespace

// The payload size is computed first because the record header precedes the data and is never
// patched. The sum and the chain of writes must list the same arrays, and the reader expects them
// in this order. With all eleven arrays empty the size is 960 + 11 * 4 = 1004. The chain stops at
// the first failed write, which leaves a partial record in the output.
bool stream_write_frame(StreamOut& out, const StreamFrameMeta& meta, const SceneFrame& f) {
    const uint64_t size = kFrameFixedBytes + array_bytes(f.objects) + array_bytes(f.draw_order) +
                          array_bytes(f.alpha) + array_bytes(f.others) + array_bytes(f.sprites) +
                          array_bytes(f.polys) + array_bytes(f.poly_vertices) + array_bytes(f.particle_systems) +
                          array_bytes(f.particles) + array_bytes(f.lights) + array_bytes(f.blits);
    return write_record_header(out, kTagFrame, size) && out.write(&meta, sizeof meta) &&
           out.write(&f.state, sizeof f.state) && out.write(&f.camera, sizeof f.camera) &&
           out.write(&f.level, sizeof f.level) && out.write(&f.counters, sizeof f.counters) &&
           write_array(out, f.objects) && write_array(out, f.draw_order) && write_array(out, f.alpha) &&
           write_array(out, f.others) && write_array(out, f.sprites) && write_array(out, f.polys) &&
           write_array(out, f.poly_vertices) && write_array(out, f.particle_systems) &&
           write_array(out, f.particles) && write_array(out, f.lights) && write_array(out, f.blits);
}

// ram must point to kGuestRamSize readable bytes. The reader accepts a RAM record only with
// exactly this payload size.
bool stream_write_ram(StreamOut& out, uint64_t publish_seq, const uint8_t* ram) {
    return write_record_header(out, kTagRam, kStreamRamPayload) && out.write(&publish_seq, 8) &&
           out.write(ram, kGuestRamSize);
}

bool stream_write_end(StreamOut& out, const StreamEnd& end) {
    return write_record_header(out, kTagEnd, sizeof end) && out.write(&end, sizeof end);
}

}  // namespace qel::scene
