// Test fixture: the game's model sets twice over, as the texture source meets
// them: each set's objects.rom and textures.rom inside a Kestro fsys disk
// image built at test time, and the set's tables in a synthetic guest RAM
// image with its objects.rom loaded at the set's base word.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/disk/fsys_disk.h"
#include "runtime/scene/assets/fsys_file_source.h"
#include "runtime/scene/assets/model_sets.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene::test {

struct TextureRecord {
    uint8_t byte0 = 0, byte1 = 0, format = 0, byte3 = 0;
    uint16_t width = 0, height = 0;
    uint32_t offset = 0;
    std::array<uint32_t, 3> words = {};
    uint16_t alias = 0;
    int16_t aux = 0;
    uint32_t content = 0;
    std::array<uint32_t, 12> table = {};

    Bytes bytes() const {
        Bytes b;
        b.u8(byte0).u8(byte1).u8(format).u8(byte3).u16(width).u16(height).u32(offset);
        for (uint32_t w : words) b.u32(w);
        b.u16(alias).i16(aux).u32(content);
        for (uint32_t w : table) b.u32(w);
        return b;
    }
};

struct LightMapRecord {
    uint32_t offset = 0, mode = 0, lod = 0;
};

struct ModelSet {
    std::string ram_name;                 // the 48-byte name in RAM
    std::vector<std::string> disk_dirs;   // its folders on the disk, as the disk spells them
    std::vector<TextureRecord> records;
    std::vector<LightMapRecord> lightmaps;
    std::vector<std::pair<std::string, uint16_t>> names;
    uint32_t leading = 1;                  // 140-byte records before the texture records
    std::vector<uint8_t> texels;
    bool objects = true;
    bool textures = true;
    uint32_t name_table_padding = 0;       // bytes after the name entries

    uint32_t records_at() const { return 0x68 + 140 * leading; }
    uint32_t lightmaps_at() const { return records_at() + 80 * uint32_t(records.size()); }

    std::vector<uint8_t> objects_rom() const {
        Bytes b;
        b.data.resize(records_at());
        for (const TextureRecord& r : records) b.append(r.bytes());
        for (const LightMapRecord& l : lightmaps) b.u32(l.offset).u32(l.mode).u32(l.lod);
        const uint32_t names_at = b.size();
        for (const auto& [name, index] : names) {
            char raw[30] = {};
            std::memcpy(raw, name.data(), std::min<size_t>(30, name.size()));
            for (char c : raw) b.u8(uint8_t(c));
            b.u16(index).u32(0);
        }
        for (uint32_t i = 0; i < name_table_padding; ++i) b.u8(0);
        auto put = [&b](uint32_t at, uint32_t v) { std::memcpy(&b.data[at], &v, 4); };
        put(0x5C, names_at);
        put(0x60, leading);
        put(0x64, uint32_t(records.size()));
        return b.data;
    }
};

class ModelSetWorld {
public:
    // Lays out every set in RAM and on a disk image, and opens the disk.
    void build(const std::vector<ModelSet>& sets) {
        sets_ = sets;
        b.put32(ram_layout::kModelSetCount, uint32_t(sets.size()));
        qel::test::FsysImageBuilder disk;
        std::vector<std::pair<std::vector<std::string>, uint32_t>> made;
        auto folder = [&](const std::vector<std::string>& path) {
            uint32_t at = qel::test::FsysImageBuilder::kRoot;
            std::vector<std::string> prefix;
            for (const std::string& part : path) {
                prefix.push_back(part);
                uint32_t found = 0;
                for (const auto& [p, inode] : made)
                    if (p == prefix) found = inode;
                if (found == 0) {
                    found = disk.add_dir(at, part);
                    made.push_back({prefix, found});
                }
                at = found;
            }
            return at;
        };
        for (uint32_t s = 0; s < sets.size(); ++s) {
            const ModelSet& set = sets[s];
            std::memset(b.bytes() + model_sets::kNameTable + 48 * s, 0, 48);
            std::memcpy(b.bytes() + model_sets::kNameTable + 48 * s, set.ram_name.data(),
                        std::min<size_t>(48, set.ram_name.size()));
            const std::vector<uint8_t> objects = set.objects_rom();
            const uint32_t base = b.alloc(uint32_t(objects.size()) + 64);
            std::memcpy(b.bytes() + (base & 0x7FFFFFFF), objects.data(), objects.size());
            set_base(b, s, base);
            b.put32(ram_layout::kTextureRecordTable + 4 * s, base + set.records_at());
            const uint32_t dir = folder(set.disk_dirs);
            if (set.objects) disk.add_file(dir, "OBJECTS.ROM", objects);
            if (set.textures) disk.add_file(dir, "Textures.Rom", set.texels);
        }
        image_ = dir_.file("game.img");
        disk.build().write(image_);
        fsys_ = std::make_unique<FsysDisk>(image_, 0);
        files_ = std::make_unique<FsysFileSource>(*fsys_);
    }

    GuestRam ram() { return GuestRam{b.bytes()}; }
    FileSource* files() { return files_.get(); }
    uint32_t base(uint32_t set) const { return b.get32(ram_layout::kModelSetTable + 4 * set); }
    // The RAM copy of a texture record, which the game may rewrite.
    uint32_t ram_record(uint32_t set, uint32_t index) { return b.get32(ram_layout::kTextureRecordTable + 4 * set) + 80 * index; }
    uint32_t ram_lightmap(uint32_t set, uint32_t index) { return base(set) + sets_[set].lightmaps_at() + 12 * index; }

    SceneBuilder b;

private:
    std::vector<ModelSet> sets_;
    qel::test::TempDir dir_;
    std::string image_;
    std::unique_ptr<FsysDisk> fsys_;
    std::unique_ptr<FsysFileSource> files_;
};

}  // namespace qel::scene::test
