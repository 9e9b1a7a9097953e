// Small hero files made at test time: an objects.rom with named objects, an
// anim.rom with one entry, its sequences, node tree, keys block and tracks,
// and a file source over files held in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/scene/assets/file_source.h"

namespace qel::select3d::test {

using Bytes = std::vector<uint8_t>;

// Little-endian fields, byte by byte.
inline void put32(Bytes& b, size_t at, uint32_t v) {
    // Writing past the end grows the image, with zeros in any gap, so callers can lay out fields
    // in any order.
    if (b.size() < at + 4) b.resize(at + 4);
    for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void putf(Bytes& b, size_t at, float v) {
    uint32_t u;
    // Copies the bits rather than converting the value: 1.0f is stored as 00 00 80 3F.
    std::memcpy(&u, &v, 4);
    put32(b, at, u);
}
inline void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Writes no terminator. The name ends only because the bytes after it in its row are zero, so the
// row must be wider than the name.
inline void puts_(Bytes& b, size_t at, const std::string& s) {
    if (b.size() < at + s.size()) b.resize(at + s.size());
    std::memcpy(b.data() + at, s.data(), s.size());
}

// Paths must match a key exactly, leading slash and letter case included. The transparent
// std::less<> lets find take a string_view without building a string.
class MemFiles : public scene::FileSource {
public:
    std::map<std::string, Bytes, std::less<>> files;
    int reads = 0;
    int64_t file_size(std::string_view path) override {
        auto it = files.find(path);
        // A missing file gives -1, which keeps it apart from an empty one, which gives 0.
        return it == files.end() ? -1 : int64_t(it->second.size());
    }
    uint64_t pread(std::string_view path, uint64_t offset, void* buffer, uint64_t size) override {
        // Counts calls before the lookup, so a read of a missing file counts too; file_size
        // doesn't count.
        ++reads;
        auto it = files.find(path);
        // Refusing an offset at or past the end also keeps the subtraction below from wrapping.
        if (it == files.end() || offset >= it->second.size()) return 0;
        // Reads are cut short at the end: 4 bytes asked at offset 8 of a 10-byte file give 2.
        const uint64_t n = std::min<uint64_t>(size, it->second.size() - offset);
        std::memcpy(buffer, it->second.data() + offset, n);
        return n;
    }
};

// objects.rom: every object a mesh of kind 1 with the given radius; the name
// table indexed by object number.
inline Bytes make_objects(const std::vector<std::string>& names, float radius = 1.0f) {
    const uint32_t n = uint32_t(names.size());
    // Header of 0x68 bytes, then 140 per object, then 24 per name: one object gives a table at 244
    // and a file of 268 bytes.
    Bytes b(0x68 + 140 * n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t r = 0x68 + 140 * i;
        putf(b, r + 4, radius);
        put32(b, r + 8, 1);
    }
    const uint32_t table = uint32_t(b.size());
    // Names are cut to 16 characters, so a 24-byte row keeps at least 8 zero bytes behind the
    // name.
    for (uint32_t i = 0; i < n; ++i) puts_(b, table + 24 * i, names[i].substr(0, 16));
    // The last name written ends before its row does; this pads the row out.
    b.resize(table + 24 * n, 0);
    put32(b, 0x50, 0);
    put32(b, 0x58, table);
    put32(b, 0x60, n);
    put32(b, 0x64, 0);
    return b;
}

struct Track {
    uint16_t flags = 0;
    uint16_t channels = 0;
    Bytes data;  // mask and keys
};

// Tests fill the leading fields by position (name, pivot, kind), so their order matters.
struct TreeNode {
    std::string name;
    float pivot[3] = {0, 0, 0};
    int16_t kind = 0;
    uint8_t flags = 0;
    uint32_t node_flags = 0;
    // All ones means no parent; such a node hangs under the rig's root.
    uint32_t parent = 0xFFFFFFFF;
    std::vector<Track> tracks{};  // one per sequence, empty = no track
};

struct Seq {
    std::string name;
    int16_t frames = 1;
    int16_t fps = 30;
};

struct Anim {
    std::string entry = "WAR";
    std::vector<Seq> seqs = {{"READY", 11, 30}};
    std::vector<TreeNode> nodes;
    std::vector<float> rotation_table, translation_table, scale_table;
};

// File layout: header 0, entry 16, set 56, sequences, tree, keys block,
// tables, track headers, track data.
struct AnimOffsets {
    // Counted from the file start, unlike the fields inside the set, which count from the set, and
    // the table and track offsets, which count from the keys block.
    uint32_t set = 56, seqs = 0, tree = 0, keys = 0, headers = 0;
};

inline Bytes make_anim(const Anim& a, AnimOffsets* where = nullptr) {
    Bytes b(56 + 56, 0);
    put32(b, 0, 1);
    put32(b, 4, 16);
    puts_(b, 16, a.entry);
    // The entry's set offset counts from the file start.
    put32(b, 16 + 0x20, 56);
    AnimOffsets o;
    o.seqs = uint32_t(b.size());
    for (size_t i = 0; i < a.seqs.size(); ++i) {
        const size_t r = o.seqs + 48 * i;
        b.resize(r + 48, 0);
        puts_(b, r, a.seqs[i].name);
        put16(b, r + 0x20, uint16_t(a.seqs[i].frames));
        put16(b, r + 0x22, uint16_t(a.seqs[i].fps));
    }
    o.tree = uint32_t(b.size());
    b.resize(o.tree + 60 * a.nodes.size(), 0);
    o.keys = uint32_t(b.size());
    b.resize(o.keys + 28, 0);
    const auto table = [&](const std::vector<float>& v) {
        const uint32_t at = uint32_t(b.size());
        for (size_t i = 0; i < v.size(); ++i) putf(b, at + 4 * i, v[i]);
        // The spare float gives even an empty table room and an offset of its own: three empty
        // tables land at 28, 32 and 36 from the keys block.
        b.resize(at + 4 * v.size() + 4, 0);
        return at - o.keys;
    };
    put32(b, o.keys + 0, table(a.rotation_table));
    put32(b, o.keys + 4, table(a.translation_table));
    put32(b, o.keys + 8, table(a.scale_table));
    const uint32_t data_base = uint32_t(b.size());
    put32(b, o.keys + 12, data_base - o.keys);
    put32(b, o.keys + 16, 0);
    // Data and headers are gathered apart because the headers follow all the data, so their place
    // is known only once the last track is added.
    Bytes data;
    std::vector<uint32_t> header_at(a.nodes.size(), 0xFFFFFFFF);
    Bytes headers;
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        if (a.nodes[i].tracks.empty()) continue;
        // A node stores just the offset of its first header; the others follow in sequence order,
        // 8 bytes each.
        header_at[i] = uint32_t(headers.size());
        for (const Track& t : a.nodes[i].tracks) {
            const size_t h = headers.size();
            put16(headers, h, t.flags);
            put16(headers, h + 2, t.channels);
            // Counts from the start of the track data, whose own place is in the keys block at
            // +12.
            put32(headers, h + 4, uint32_t(data.size()));
            data.insert(data.end(), t.data.begin(), t.data.end());
            while (data.size() % 4) data.push_back(0);
        }
    }
    b.insert(b.end(), data.begin(), data.end());
    o.headers = uint32_t(b.size());
    b.insert(b.end(), headers.begin(), headers.end());
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        const TreeNode& n = a.nodes[i];
        const size_t r = o.tree + 60 * i;
        puts_(b, r, n.name);
        for (int k = 0; k < 3; ++k) putf(b, r + 0x20 + 4 * k, n.pivot[k]);
        put16(b, r + 0x2C, uint16_t(n.kind));
        b[r + 0x2E] = n.flags;
        put32(b, r + 0x30, n.node_flags);
        // Turned into an offset from the keys block: 272 + 0 - 220 = 52 for a single node with one
        // track. A node without tracks keeps all ones.
        put32(b, r + 0x34, header_at[i] == 0xFFFFFFFF ? 0xFFFFFFFF : o.headers + header_at[i] - o.keys);
        put32(b, r + 0x38, n.parent);
    }
    const uint32_t set = 56;
    put32(b, set + 0x00, o.seqs - set);
    put32(b, set + 0x04, o.keys - set);
    // Zero for no flip table; a test that wants one appends it and patches this field.
    put32(b, set + 0x08, 0);
    put32(b, set + 0x0C, o.tree - set);
    put32(b, set + 0x10, uint32_t(a.nodes.size()));
    put16(b, set + 0x14, uint16_t(a.seqs.size()));
    puts_(b, set + 0x18, "SET");
    if (where) *where = o;
    return b;
}

// Track data of absolute keys at the given frames (frame 0 first) of one
// rotation-x channel in a sequence of `frames` frames.
inline Track rot_x_keys(int frames, const std::vector<std::pair<int, float>>& keys, uint16_t extra = 0) {
    Track t;
    t.flags = uint16_t(0x1 | extra);
    t.channels = 1;
    // One bit per frame, rounded up to whole 32-bit words: 11 frames take 4 bytes, 40 take 8.
    const uint32_t mask_bytes = (uint32_t(frames + 31) >> 3) & ~3u;
    t.data.assign(mask_bytes, 0);
    for (auto [f, v] : keys) {
        // Frame 0 has no bit, since its value is the base that comes first. Frame 10 sets bit 2 of
        // byte 1. Frames must lie inside the mask, or the write lands beyond it.
        if (f > 0) t.data[f >> 3] |= uint8_t(1u << (f & 7));
        // Values are appended in the order given while the mask holds only frame bits, so keys
        // must come in rising frame order.
        putf(t.data, t.data.size(), v);
    }
    return t;
}

}  // namespace qel::select3d::test
