// Reading scene streams: header checks, record walking and frame records
// validated field by field before a caller sees them.
#include "runtime/scene/recorder/stream_reader.h"

#include <cstring>
#include <new>

#include <sys/stat.h>

namespace qel::scene {

namespace {

// Byte size of the older SceneObject record. The current one has 312 bytes, and old_objects()
// widens the old form while reading.
constexpr uint32_t kOldObjectSize = 296;
// Positions in the list from stream_struct_sizes(): entry 5 is SceneObject and entry 14 is
// SceneLight. Reordering that list means changing both.
constexpr size_t kObjectSizeEntry = 5;
constexpr size_t kLightSizeEntry = 14;
constexpr uint32_t kMaxSizeEntries = 64;

// Reads within one record's payload, never past it.
class PayloadReader {
public:
    PayloadReader(std::FILE* f, uint64_t size) : f_(f), left_(size) {}
    // left_ shrinks only after a full read, so it is the exact number of payload bytes not yet
    // consumed. A zero-length read succeeds without touching the file, which covers empty vectors
    // whose data() may be null.
    bool read(void* out, uint64_t n) {
        if (n > left_) return false;
        if (n != 0 && std::fread(out, 1, n, f_) != n) return false;
        left_ -= n;
        return true;
    }
    template <class T>
    bool array(std::vector<T>& v) {
        uint32_t count;
        // The count is checked against the remaining payload before the resize, so a damaged count
        // cannot ask for more memory than the record has bytes. The product is taken in 64 bits
        // because a 32-bit one could wrap and pass.
        if (!read(&count, 4) || uint64_t{count} * sizeof(T) > left_) return false;
        v.resize(count);
        return read(v.data(), uint64_t{count} * sizeof(T));
    }
    // Reads 296-byte objects into the 312-byte layout. Bytes 0 to 57 stay in place, 18 new bytes
    // at 58 become zero, old 58 to 61 move to 76, and old 64 to 295 move to 80, ending at 312. Old
    // bytes 62 and 63 are dropped. The offsets asserted for SceneObject in scene_frame.cpp must
    // agree with these copies.
    bool old_objects(std::vector<SceneObject>& v) {
        uint32_t count;
        if (!read(&count, 4) || uint64_t{count} * kOldObjectSize > left_) return false;
        v.resize(count);
        for (SceneObject& o : v) {
            uint8_t old[kOldObjectSize];
            if (!read(old, sizeof old)) return false;
            uint8_t* out = reinterpret_cast<uint8_t*>(&o);
            std::memcpy(out, old, 58);
            std::memset(out + 58, 0, 18);   // blend_age to blend_weight
            std::memcpy(out + 76, old + 58, 4);   // depth, alpha_index
            std::memcpy(out + 80, old + 64, 232);
        }
        return true;
    }
    uint64_t left() const { return left_; }

private:
    std::FILE* f_;
    uint64_t left_;
};

// Checks the indices that link one array to another, so it can run only after all arrays are
// loaded. A negative alpha_index is accepted as no link. Ranges may end exactly at the array's
// size: first_vertex 10 with 4 vertices needs at least 14 entries. The sums are 64-bit so that a
// large first index cannot wrap around.
bool frame_is_consistent(const SceneFrame& f) {
    for (uint16_t i : f.draw_order)
        if (i >= f.objects.size()) return false;
    for (const SceneObject& o : f.objects)
        if (o.alpha_index >= 0 && size_t(o.alpha_index) >= f.alpha.size()) return false;
    for (const Poly& p : f.polys)
        if (p.vertex_count > 127 || uint64_t{p.first_vertex} + p.vertex_count > f.poly_vertices.size()) return false;
    for (const ParticleSystem& ps : f.particle_systems)
        if (uint64_t{ps.first_particle} + ps.particle_count > f.particles.size()) return false;
    return true;
}

}  // namespace

SceneStreamReader::~SceneStreamReader() { close(); }

void SceneStreamReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    have_current_ = false;
}

// close() leaves error_ alone, so the message survives for error().
bool SceneStreamReader::fail_open(const std::string& why) {
    error_ = why;
    close();
    return false;
}

bool SceneStreamReader::open(const std::string& path) {
    close();
    error_.clear();
    version_ = 0;
    old_objects_ = false;
    // Only a regular file: a FIFO would hold the open until a writer came,
    // and a stream is read with seeks.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail_open(path + " is not a regular file");
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return fail_open("cannot open " + path);
    constexpr size_t kBuffer = 1 << 20;
    // The buffer is kept across open() calls and must outlive the FILE that uses it; the
    // destructor closes the file before the members go. setvbuf has to come before any other
    // operation on the stream.
    if (!buffer_) buffer_.reset(new char[kBuffer]);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
    if (fseeko(file_, 0, SEEK_END) != 0) return fail_open("cannot open " + path);
    file_size_ = static_cast<uint64_t>(ftello(file_));
    std::rewind(file_);

    char magic[8];
    uint32_t words[4];
    if (std::fread(magic, 1, 8, file_) != 8 || std::memcmp(magic, "QELSCENE", 8) != 0 ||
        std::fread(words, 4, 4, file_) != 4)
        return fail_open(path + ": not a scene stream");
    const uint32_t version = words[0], header_size = words[1], ram_size = words[2], count = words[3];
    if ((version != 1 && version != 2) || ram_size != kGuestRamSize)
        return fail_open(path + ": unsupported stream version");

    std::vector<uint32_t> expected = stream_struct_sizes();
    // Version 1 has no lights, so its size list is one entry shorter. The erased entry lies after
    // the object entry, whose index therefore still holds below.
    if (version == 1) expected.erase(expected.begin() + kLightSizeEntry);
    const std::string sizes_differ =
        path + ": written with different structure sizes (rebuild the reader from the sources of the recorder)";
    if (count != expected.size() || count > kMaxSizeEntries) return fail_open(sizes_differ);
    std::vector<uint32_t> sizes(count);
    if (std::fread(sizes.data(), 4, count, file_) != count) return fail_open(sizes_differ);
    // One difference is tolerated: the object size may be the old 296. Every other entry must
    // match, since records are read straight into the structures.
    if (sizes != expected) {
        expected[kObjectSizeEntry] = kOldObjectSize;
        if (sizes != expected) return fail_open(sizes_differ);
        old_objects_ = true;
    }
    version_ = version;
    // The header must at least hold its 24 fixed bytes and the size list, 92 bytes for 17 entries.
    // A longer one is accepted and its extra bytes are skipped by the seek.
    if (header_size < 24 + 4 * count || header_size > file_size_ || fseeko(file_, header_size, SEEK_SET) != 0)
        return fail_open(path + ": damaged stream header");
    return true;
}

// Reads at the current file position, so the previous payload must have been passed first, by
// skip() or by a read call that matched its tag. A read call refused for the wrong tag does not
// move the file.
bool SceneStreamReader::next(StreamRecordHeader& out) {
    have_current_ = false;
    if (!file_) return false;
    StreamRecordHeader h;
    if (std::fread(&h, sizeof h, 1, file_) != 1) return false;
    const uint64_t start = static_cast<uint64_t>(ftello(file_));
    // Compared by subtraction, because start + h.size could overflow with a damaged size.
    if (h.size > file_size_ - start) return false;
    current_ = h;
    payload_start_ = start;
    have_current_ = true;
    out = h;
    return true;
}

bool SceneStreamReader::to_payload_end() {
    return fseeko(file_, static_cast<off_t>(payload_start_ + current_.size), SEEK_SET) == 0;
}

bool SceneStreamReader::skip() { return file_ && have_current_ && to_payload_end(); }

bool SceneStreamReader::read_frame(StreamFrameMeta& meta, SceneFrame& frame) {
    if (!file_ || !have_current_ || current_.tag != kTagFrame || current_.size < kFrameFixedBytes) return false;
    bool ok;
    // A count that fits a very large payload can still exceed the available memory; this turns the
    // failed allocation into a false return.
    try {
        ok = read_frame_payload(meta, frame);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Whatever happened, the next record starts after this payload.
    return to_payload_end() && ok;
}

bool SceneStreamReader::read_frame_payload(StreamFrameMeta& meta, SceneFrame& f) {
    // Starting from the stored position lets the same record be read again.
    if (fseeko(file_, static_cast<off_t>(payload_start_), SEEK_SET) != 0) return false;
    PayloadReader r(file_, current_.size);
    if (!r.read(&meta, sizeof meta) || !r.read(&f.state, sizeof f.state) || !r.read(&f.camera, sizeof f.camera) ||
        !r.read(&f.level, sizeof f.level) || !r.read(&f.counters, sizeof f.counters))
        return false;
    f.capture_seq = meta.capture_seq;
    f.blit_frame_override = meta.blit_frame_override;
    const bool objects = old_objects_ ? r.old_objects(f.objects) : r.array(f.objects);
    if (!objects || !r.array(f.draw_order) || !r.array(f.alpha) || !r.array(f.others) || !r.array(f.sprites) ||
        !r.array(f.polys) || !r.array(f.poly_vertices) || !r.array(f.particle_systems) || !r.array(f.particles))
        return false;
    // Cleared explicitly so that a reused frame does not keep the lights of an earlier one.
    if (version_ == 1)
        f.lights.clear();
    else if (!r.array(f.lights))
        return false;
    // The arrays must use up the payload exactly; leftover bytes mean that the counts and the
    // record size disagree.
    if (!r.array(f.blits) || r.left() != 0) return false;
    return frame_is_consistent(f);
}

bool SceneStreamReader::read_ram(uint64_t& publish_seq, std::vector<uint8_t>& ram) {
    if (!file_ || !have_current_ || current_.tag != kTagRam || current_.size != kStreamRamPayload) return false;
    if (fseeko(file_, static_cast<off_t>(payload_start_), SEEK_SET) != 0) return false;
    ram.resize(kGuestRamSize);
    const bool ok = std::fread(&publish_seq, 8, 1, file_) == 1 && std::fread(ram.data(), 1, kGuestRamSize, file_) == kGuestRamSize;
    return to_payload_end() && ok;
}

bool SceneStreamReader::read_end(StreamEnd& end) {
    if (!file_ || !have_current_ || current_.tag != kTagEnd || current_.size != sizeof end) return false;
    if (fseeko(file_, static_cast<off_t>(payload_start_), SEEK_SET) != 0) return false;
    const bool ok = std::fread(&end, sizeof end, 1, file_) == 1;
    return to_payload_end() && ok;
}

}  // namespace qel::scene
