// Synthetic picture banks for the theme's tests: an objects.rom with one
// preface record, a texture record and a name entry per picture, and the
// texels back to back in textures.rom. Every record carries the same NCC
// table (Y = 16 k, I0 = (10, -20, 5), I1 = (-44, 0, 0), Q0 = (0, 30, -7)).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/ui/theme/picture_bank.h"

namespace qel::menu_theme::test {


inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline std::uint32_t ncc_word(int r, int g, int b) {
    return (std::uint32_t(r & 0x1FF) << 18) | (std::uint32_t(g & 0x1FF) << 9) | std::uint32_t(b & 0x1FF);
}

struct Picture {
    std::string name;
    int format;
    std::uint32_t w, h;
    std::vector<std::uint8_t> texels;
};

// A bank of one preface record and the given pictures, each named.
inline Bank make_bank(const std::vector<Picture>& pictures) {
    Bank bank;
    const std::size_t records_at = 104 + 140;
    const std::size_t names_at = records_at + 80 * pictures.size();
    bank.objects.assign(names_at + 36 * pictures.size(), 0);
    put32(bank.objects, 68, std::uint32_t(pictures.size()));
    put32(bank.objects, 92, std::uint32_t(names_at));
    put32(bank.objects, 96, 1);
    put32(bank.objects, 100, std::uint32_t(pictures.size()));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const std::size_t r = records_at + 80 * i;
        bank.objects[r + 2] = std::uint8_t(p.format);
        put16(bank.objects, r + 4, p.w);
        put16(bank.objects, r + 6, p.h);
        put32(bank.objects, r + 8, std::uint32_t(bank.textures.size()));
        for (int k = 0; k < 16; ++k) bank.objects[r + 32 + std::size_t(k)] = std::uint8_t(k * 16);
        put32(bank.objects, r + 48, ncc_word(10, -20, 5));
        put32(bank.objects, r + 48 + 4, ncc_word(-44, 0, 0));  // a negative component
        put32(bank.objects, r + 64, ncc_word(0, 30, -7));
        bank.textures.insert(bank.textures.end(), p.texels.begin(), p.texels.end());
        const std::size_t n = names_at + 36 * i;
        std::memcpy(&bank.objects[n], p.name.data(), std::min<std::size_t>(p.name.size(), 30));
        put16(bank.objects, n + 30, std::uint32_t(i));
        put16(bank.objects, n + 32, p.w);
        put16(bank.objects, n + 34, p.h);
    }
    return bank;
}

}  // namespace qel::menu_theme::test
