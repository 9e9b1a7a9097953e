// Synthetic guest RAM images that lay out a game scene the way the capture
// reads it: scene-graph nodes, models, sprites, particle rings, poly lists,
// blit lists, text, lights, a camera and a level. The 8 MiB image sits between
// two inaccessible pages, so any read outside guest RAM faults at once.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene::test {

class GuardedRam {
public:
    GuardedRam() {
        void* p = ::mmap(nullptr, kGuestRamSize + 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        block_ = static_cast<uint8_t*>(p);
        ::mprotect(block_, kPage, PROT_NONE);
        ::mprotect(block_ + kPage + kGuestRamSize, kPage, PROT_NONE);
    }
    ~GuardedRam() { ::munmap(block_, kGuestRamSize + 2 * kPage); }
    GuardedRam(const GuardedRam&) = delete;
    GuardedRam& operator=(const GuardedRam&) = delete;
    uint8_t* data() { return block_ + kPage; }
    const uint8_t* data() const { return block_ + kPage; }

private:
    static constexpr size_t kPage = 4096;
    uint8_t* block_ = nullptr;
};

constexpr uint32_t kseg0(uint32_t offset) { return 0x80000000u | offset; }

class SceneBuilder {
public:
    GuardedRam ram;
    uint32_t heap = 0x300000;   // free RAM above the game's fixed tables

    SceneBuilder() {
        // A camera looking down -Z from the origin, the identity root, one
        // enabled light and level 3.
        camera(kMatIdentity, kMatIdentity);
        put32(ram_layout::kLevel, 3);
    }

    uint8_t* bytes() { return ram.data(); }
    void put8(uint32_t a, uint8_t v) { ram.data()[a & 0x7FFFFFFF] = v; }
    void put16(uint32_t a, uint16_t v) { std::memcpy(ram.data() + (a & 0x7FFFFFFF), &v, 2); }
    void put32(uint32_t a, uint32_t v) { std::memcpy(ram.data() + (a & 0x7FFFFFFF), &v, 4); }
    void putf(uint32_t a, float v) { std::memcpy(ram.data() + (a & 0x7FFFFFFF), &v, 4); }
    void put_mat(uint32_t a, const Mat34& m) { std::memcpy(ram.data() + (a & 0x7FFFFFFF), m.data(), 48); }
    uint32_t get32(uint32_t a) const {
        uint32_t v;
        std::memcpy(&v, ram.data() + (a & 0x7FFFFFFF), 4);
        return v;
    }

    // Guest pointer to `size` fresh zero bytes.
    uint32_t alloc(uint32_t size, uint32_t align = 16) {
        heap = (heap + align - 1) & ~(align - 1);
        const uint32_t p = heap;
        heap += size;
        if (heap > kGuestRamSize) throw std::runtime_error("scene builder out of RAM");
        return kseg0(p);
    }

    static Mat34 translate(float x, float y, float z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }

    void camera(const Mat34& view, const Mat34& root) {
        put_mat(ram_layout::kCamera + 0x64, view);
        put_mat(ram_layout::kCamera + 0x94, root);
    }

    // A scene-graph node of `kind`; drawn objects carry node flag 0x10.
    uint32_t node(uint8_t kind, uint32_t flags, const Mat34& local, uint8_t node_flags = 0x10, uint32_t data = 0) {
        const uint32_t n = alloc(0x70);
        put8(n, kind);
        put8(n + 1, node_flags);
        put32(n + 4, flags);
        put32(n + 0x14, data);
        put_mat(n + 0x3C, local);
        return n;
    }
    // A model object with its model header of `parts` parts.
    uint32_t object(const Mat34& local, uint32_t flags = 0, uint32_t identity = 0x00020001u, uint32_t parts = 1) {
        const uint32_t n = node(2, flags, local, 0x10, model(parts));
        put32(n + 0x10, identity);
        return n;
    }
    uint32_t model(uint32_t parts, uint32_t part_flags = 0) {
        const uint32_t m = alloc(0x90);
        putf(m + 4, 2.5f);
        put32(m + 8, parts);
        for (uint32_t i = 0; i < 4; ++i) put32(m + 0x0C + 32 * i + 4, part_flags);
        return m;
    }
    void add_child(uint32_t parent, uint32_t child) {
        uint32_t& last = last_child_[parent];
        if (last == 0)
            put32(parent + 0x1C, child);
        else
            put32(last + 0x20, child);
        last = child;
    }
    void add_root(uint32_t n) {
        if (last_root_ == 0)
            put32(ram_layout::kSceneRoot, n);
        else
            put32(last_root_ + 0x20, n);
        last_root_ = n;
    }

    void light(uint32_t index, uint32_t flags, float x, float y, float z) {
        const uint32_t g = ram_layout::kLightTable + 64 * index;
        put32(g, flags);
        put_mat(g + 4, translate(x, y, z));
        if (get32(ram_layout::kLightCount) <= index) put32(ram_layout::kLightCount, index + 1);
    }

    void alpha_entry(uint32_t list, uint32_t node_pointer) {
        const uint32_t count_at = list ? ram_layout::kAlphaCount1 : ram_layout::kAlphaCount0;
        const uint32_t n = get32(count_at);
        put32((list ? ram_layout::kAlphaList1 : ram_layout::kAlphaList0) + 64 * n + 0x38, node_pointer);
        put32(count_at, n + 1);
    }

    // A particle system with a ring of `ring_words` (newest first is the last
    // listed word of `live` slots), velocity and origin tables of 4 records.
    uint32_t particle_header(uint16_t capacity, uint8_t age_bits, uint8_t index_bits, uint32_t update) {
        const uint32_t h = alloc(0x130);
        put16(h + 0x2E, capacity);
        put8(h + 0x34, age_bits);
        put8(h + 0x35, index_bits);
        put32(h + 0x6C, update);
        const uint32_t ring = alloc(2 * capacity);
        put32(h + 0x08, ring);
        const uint32_t vel = alloc(12 * 16), org = alloc(12 * 16);
        for (uint32_t i = 0; i < 16; ++i) {
            putf(vel + 12 * i, float(i));
            putf(org + 12 * i + 4, float(100 + i));
        }
        put32(h + 0x0C, vel);
        put32(h + 0x10, org);
        return h;
    }

    // A font with glyphs of width 8 (blank: width 0) for the printable range.
    void font(uint32_t index, uint32_t glyph_count = 128, int32_t blank_advance = 5) {
        const uint32_t f = alloc(12);
        const uint32_t table = alloc(40 * glyph_count);
        for (uint32_t c = 0x21; c < glyph_count; ++c) {
            put32(table + 40 * c, 0x00050000u | c);
            put32(table + 40 * c + 0x0C, 8);
            put32(table + 40 * c + 0x10, 12);
        }
        put32(f + 4, table);
        put32(f + 8, glyph_count);
        put32(ram_layout::kFontTable + 4 * index, f);
        put32(ram_layout::kFontBlankAdvance + 4 * index, uint32_t(blank_advance));
    }
    // A text record; `terminate` false leaves the string without its 0 byte.
    void text(uint32_t index, uint32_t font_index, const std::string& s, int32_t x, int32_t y, uint16_t flags = 0,
              bool terminate = true) {
        const uint32_t str = alloc(uint32_t(s.size()) + 1);
        std::memcpy(ram.data() + (str & 0x7FFFFFFF), s.data(), s.size());
        put8(str + uint32_t(s.size()), terminate ? 0 : '!');
        const uint32_t t = ram_layout::kTextRecords + 44 * index;
        put32(t, uint32_t(x));
        put32(t + 4, uint32_t(y));
        put32(t + 0x0C, str);
        putf(t + 0x10, 1.0f);
        putf(t + 0x14, 1.0f);
        putf(t + 0x18, 1.0f);
        put32(t + 0x20, font_index);
        put16(t + 0x2A, flags);
        if (int32_t(get32(ram_layout::kTextCountA)) <= int32_t(index)) put32(ram_layout::kTextCountA, index + 1);
    }

private:
    std::unordered_map<uint32_t, uint32_t> last_child_;
    uint32_t last_root_ = 0;
};

}  // namespace qel::scene::test
