// The game's picture banks: a pair of files on the disk image, objects.rom
// (header, name table, texture records) and textures.rom (the texels), with
// pictures looked up by name (or "#n" for texture record n) and expanded
// from their Voodoo texel format into RGBA. A damaged bank is refused
// without reading past its ends. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::menu_theme {

struct BankPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // packed RGBA (red in the low byte), row by row; empty when not found
};

struct Bank {
    std::vector<std::uint8_t> objects;
    std::vector<std::uint8_t> textures;

    // Decodes the named picture; `mask` (optional) receives the alpha of an
    // ALPHA_8 picture, zeros otherwise. False, with `why` saying what was
    // wrong, when the bank lacks it, is damaged or the format is unknown.
    bool decode(const std::string& name, BankPicture& out, std::vector<std::uint8_t>* mask = nullptr,
                std::string* why = nullptr) const;
};

// Reads the named pictures of the bank in `bank_dir` of the disk image: one
// record per name, empty where it was not decoded. True when any was.
bool read_bank_pictures(const std::string& disk_path, const std::string& bank_dir,
                        const std::vector<std::string>& names, std::vector<BankPicture>& out);

}  // namespace qel::menu_theme
