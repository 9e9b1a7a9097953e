// The "QELSCENE" scene stream: a binary recording of captured frames and of
// guest RAM images. Every record is written as the raw bytes of the scene
// frame's structures, so the structure sizes belong to the format and travel
// in the header. All values are little-endian.
//
//   header: "QELSCENE", version 2, header size 92, RAM size, 17 structure sizes
//   records: 16-byte header (tag, 0, payload size) + payload
//     "FRAM": StreamFrameMeta, state, camera, level, counters, then eleven
//             arrays (uint32 count + records): objects, draw order, alpha,
//             others, sprites, polys, poly vertices, particle systems,
//             particles, lights (not in version 1), blits
//     "RAM ": uint64 publication number + the 8 MiB image
//     "END ": StreamEnd
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/scene/scene_frame.h"

namespace qel::scene {

constexpr uint32_t kStreamVersion = 2;
constexpr uint32_t kStreamHeaderSize = 92;
constexpr uint32_t kTagFrame = 0x4D415246u;   // "FRAM"
constexpr uint32_t kTagRam = 0x204D4152u;     // "RAM "
constexpr uint32_t kTagEnd = 0x20444E45u;     // "END "
constexpr uint64_t kStreamRamPayload = 8 + uint64_t{kGuestRamSize};
// Metadata and the four fixed blocks of a frame record.
constexpr uint64_t kFrameFixedBytes = 48 + 596 + 196 + 100 + 20;

struct StreamFrameMeta {
    uint64_t publish_seq = 0;
    uint64_t capture_seq = 0;
    uint64_t capture_end = 0;      // nanoseconds since the recorder started
    uint32_t vblank = 0;
    uint32_t gaps = 0;
    uint32_t capture_time = 0;     // nanoseconds
    int32_t blit_frame_override = -1;
    uint32_t dropped_before = 0;   // frames the recorder dropped since the previous stored one
    uint32_t present_vblank = 0;
};
static_assert(sizeof(StreamFrameMeta) == 48);

struct StreamEnd {
    uint64_t frames_written = 0;
    uint64_t frames_dropped = 0;
    uint64_t ram_written = 0;
    uint64_t ram_postponed = 0;
};
static_assert(sizeof(StreamEnd) == 32);

struct StreamRecordHeader {
    uint32_t tag = 0;
    uint32_t reserved = 0;
    uint64_t size = 0;
};
static_assert(sizeof(StreamRecordHeader) == 16);

// Where a stream goes; write returns false when not every byte was taken.
class StreamOut {
public:
    virtual ~StreamOut() = default;
    virtual bool write(const void* data, size_t size) = 0;
};

// A stream over an open stdio file.
class FileStreamOut : public StreamOut {
public:
    explicit FileStreamOut(std::FILE* file) : file_(file) {}
    bool write(const void* data, size_t size) override {
        return size == 0 || std::fwrite(data, 1, size, file_) == size;
    }

private:
    std::FILE* file_;
};

std::vector<uint32_t> stream_struct_sizes();
bool stream_write_header(StreamOut& out);
bool stream_write_frame(StreamOut& out, const StreamFrameMeta& meta, const SceneFrame& frame);
bool stream_write_ram(StreamOut& out, uint64_t publish_seq, const uint8_t* ram);
bool stream_write_end(StreamOut& out, const StreamEnd& end);

}  // namespace qel::scene
