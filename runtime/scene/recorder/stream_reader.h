// SceneStreamReader: reads "QELSCENE" streams of version 1 and 2 for tools
// that inspect recordings. It trusts nothing it reads: sizes, counts and
// indices are checked against the file and against each other, and it never
// throws; open() says why it refused a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/recorder/stream_format.h"

namespace qel::scene {

class SceneStreamReader {
public:
    SceneStreamReader() = default;
    ~SceneStreamReader();
    SceneStreamReader(const SceneStreamReader&) = delete;
    SceneStreamReader& operator=(const SceneStreamReader&) = delete;

    bool open(const std::string& path);
    void close();
    // The next record's header; false at the end, after a short read, for a
    // record whose payload runs past the end of the file, or with no file.
    bool next(StreamRecordHeader& out);
    bool skip();
    bool read_frame(StreamFrameMeta& meta, SceneFrame& frame);
    bool read_ram(uint64_t& publish_seq, std::vector<uint8_t>& ram);
    bool read_end(StreamEnd& end);

    const std::string& error() const { return error_; }
    uint32_t version() const { return version_; }
    bool old_object_layout() const { return old_objects_; }

private:
    bool fail_open(const std::string& why);
    bool read_frame_payload(StreamFrameMeta& meta, SceneFrame& frame);
    bool to_payload_end();

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    StreamRecordHeader current_{};
    bool have_current_ = false;
    uint64_t payload_start_ = 0;
    uint64_t file_size_ = 0;
    std::string error_;
    uint32_t version_ = 0;
    bool old_objects_ = false;
};

}  // namespace qel::scene
