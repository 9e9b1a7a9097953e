// Picture banks: lookup and texel decoding.
#include "runtime/host/ui/theme/picture_bank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "runtime/disk/fsys_disk.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/ui_switches.h"

namespace qel::menu_theme {
namespace {

// Turns a picture name into RGBA pixels in two steps: the objects bytes lead to a texture record,
// and that record's format, size and offset say how to read the textures bytes. The decoder works
// on the two byte vectors held in the bank and checks record and texel offsets in 64-bit
// arithmetic before reading through them, so large 32-bit fields cannot wrap past a check. The
// disk reader loads the pair once, decodes each requested name from it and hands over only the
// successes.
constexpr std::size_t kHeaderBytes = 104;
// These records lie between the header and the texture records, so their count shifts every
// texture record: with 2 of them, record 3 starts at 104 + 2 * 140 + 3 * 80 = 624.
constexpr std::size_t kPrefaceRecordBytes = 140;
constexpr std::size_t kTextureRecordBytes = 80;
constexpr std::size_t kNameEntryBytes = 36;
constexpr std::size_t kNameBytes = 30;
constexpr std::uint32_t kMaxNameEntries = 4096;
constexpr std::uint32_t kMaxSide = 1024;

std::uint32_t u16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (u16(p + 2) << 16); }

// Fixed-point scaling of 0-31 to 0-255: 31 gives 255 and 16 gives 131. The argument must already
// be cut to 5 bits.
int expand5(std::uint32_t v) { return int((v * 2156535u) >> 18); }
int expand6(std::uint32_t v) { return int((v * 4244475u) >> 20); }

// A 9-bit two's-complement component of an NCC I or Q word.
int component(std::uint32_t word, int shift) {
    const int v = int((word >> shift) & 0x1FF);
    // 0x1FF gives 511 - 512 = -1 and 0x100 gives -256.
    return v >= 256 ? v - 512 : v;
}

struct Ncc {
    int y[16];
    int i[4][3];
    int q[4][3];
};

Ncc ncc_of(const std::uint8_t* record) {
    Ncc n{};
    for (int k = 0; k < 16; ++k) n.y[k] = record[32 + k];
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t iw = u32(record + 48 + 4 * k), qw = u32(record + 64 + 4 * k);
        for (int c = 0; c < 3; ++c) {
            n.i[k][c] = component(iw, 18 - 9 * c);
            n.q[k][c] = component(qw, 18 - 9 * c);
        }
    }
    return n;
}

std::uint32_t ncc_colour(const Ncc& n, std::uint32_t t, int alpha) {
    int rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(n.y[t >> 4] + n.i[(t >> 2) & 3][c] + n.q[t & 3][c], 0, 255);
    return ui::rgba(rgb[0], rgb[1], rgb[2], alpha);
}

bool supported(int format) {
    return format == 1 || format == 2 || format == 3 || format == 4 || (format >= 9 && format <= 13);
}

bool fail(std::string* why, const std::string& message) {
    if (why != nullptr) *why = message;
    return false;
}

}  // namespace

bool Bank::decode(const std::string& name, BankPicture& out, std::vector<std::uint8_t>* mask, std::string* why) const {
    if (objects.size() < kHeaderBytes) return fail(why, "objects.rom is too short");
    const std::uint8_t* o = objects.data();
    const std::uint32_t entries = u32(o + 68), names_at = u32(o + 92), preface = u32(o + 96), records = u32(o + 100);
    std::uint64_t index = 0;
    if (name.size() > 1 && name[0] == '#' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Ten digits at most, leading zeros included, so the conversion below cannot overflow 64
        // bits.
        if (name.size() > 11) return fail(why, "texture record " + name + " is out of range");
        index = std::strtoull(name.c_str() + 1, nullptr, 10);
        if (index >= records) return fail(why, "texture record " + name + " is out of range");
    } else {
        bool found = false;
        const std::uint32_t n = std::min(entries, kMaxNameEntries);
        for (std::uint32_t k = 0; k < n && !found; ++k) {
            const std::uint64_t at = std::uint64_t(names_at) + std::uint64_t(k) * kNameEntryBytes;
            // A table cut short ends the search, which then reports the name as missing.
            if (at + kNameEntryBytes > objects.size()) break;
            const char* entry = reinterpret_cast<const char*>(o + at);
            // A name that fills all 30 bytes has no terminator, so the length is bounded here and
            // compared before the bytes.
            const std::size_t len = strnlen(entry, kNameBytes);
            if (name.size() != len || std::memcmp(entry, name.data(), len) != 0) continue;
            index = u16(o + at + 30);
            if (index >= records) return fail(why, "name " + name + " points past the texture records");
            const std::uint64_t rec = kHeaderBytes + std::uint64_t(preface) * kPrefaceRecordBytes + index * kTextureRecordBytes;
            if (rec + kTextureRecordBytes > objects.size()) return fail(why, "texture record of " + name + " lies outside objects.rom");
            // The name entry repeats the width and height; a mismatch means the entry and its
            // index cannot both be right. The first matching name decides, with no search for a
            // later duplicate.
            if (u16(o + at + 32) != u16(o + rec + 4) || u16(o + at + 34) != u16(o + rec + 6))
                return fail(why, "name " + name + " disagrees with its texture record's size");
            found = true;
        }
        if (!found) return fail(why, "no picture named " + name);
    }
    const std::uint64_t rec = kHeaderBytes + std::uint64_t(preface) * kPrefaceRecordBytes + index * kTextureRecordBytes;
    // The "#n" route has only compared its number with the record count, so this is its first
    // check against the real file size.
    if (rec + kTextureRecordBytes > objects.size()) return fail(why, "texture record of " + name + " lies outside objects.rom");
    const std::uint8_t* r = o + rec;
    const int format = r[2];
    const std::uint32_t w = u16(r + 4), h = u16(r + 6), texels_at = u32(r + 8);
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return fail(why, "picture " + name + " has a bad size");
    // Formats above 7 take two bytes a texel, so a 64 x 32 picture needs 4096 bytes there and 2048
    // otherwise.
    const std::uint64_t bytes = std::uint64_t(w) * h * (format > 7 ? 2 : 1);
    if (std::uint64_t(texels_at) + bytes > textures.size()) return fail(why, "texels of " + name + " lie outside textures.rom");
    out.width = w;
    out.height = h;
    out.pixels.assign(std::size_t(w) * h, 0u);
    if (mask != nullptr) mask->assign(std::size_t(w) * h, 0);
    // Comes after the outputs are sized: an undecoded format returns false but leaves the
    // picture's size and zeroed pixels behind, while the earlier failures leave the outputs
    // untouched.
    if (!supported(format)) return fail(why, "picture " + name + " has texel format " + std::to_string(format) + ", which is not decoded");
    const Ncc ncc = ncc_of(r);
    const std::uint8_t* t = textures.data() + texels_at;
    for (std::size_t k = 0; k < out.pixels.size(); ++k) {
        const std::uint32_t v = format > 7 ? u16(t + 2 * k) : t[k];
        std::uint32_t& px = out.pixels[k];
        switch (format) {
        case 1: px = ncc_colour(ncc, v, 255); break;
        case 2:
            px = ui::rgba(255, 255, 255, int(v));
            if (mask != nullptr) (*mask)[k] = std::uint8_t(v);
            break;
        case 3: px = ui::rgba(int(v), int(v), int(v)); break;
        // Low nibble is grey, high nibble alpha; times 17 stretches 0-15 to exactly 0-255.
        case 4: px = ui::rgba(int(v & 15) * 17, int(v & 15) * 17, int(v & 15) * 17, int(v >> 4) * 17); break;
        case 9: px = ncc_colour(ncc, v & 0xFF, int(v >> 8)); break;
        case 10: px = ui::rgba(expand5(v >> 11), expand6((v >> 5) & 63), expand5(v & 31)); break;
        case 11: px = ui::rgba(expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31), (v & 0x8000) ? 255 : 0); break;
        case 12: px = ui::rgba(int((v >> 8) & 15) * 17, int((v >> 4) & 15) * 17, int(v & 15) * 17, int(v >> 12) * 17); break;
        case 13: px = ui::rgba(int(v & 0xFF), int(v & 0xFF), int(v & 0xFF), int(v >> 8)); break;
        default: break;
        }
    }
    return true;
}

bool read_bank_pictures(const std::string& disk_path, const std::string& bank_dir,
                        const std::vector<std::string>& names, std::vector<BankPicture>& out) {
    // Done before any early return, so the caller can index the result by name position even after
    // a failure.
    out.assign(names.size(), BankPicture{});
    if (ui::ui_switches().menu_art_off || disk_path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(disk_path, ec)) return false;
    try {
        FsysDisk disk(disk_path, 0);
        Bank bank;
        // Both files are read before anything is decoded, so a read that throws leaves every slot
        // empty.
        bank.objects = disk.read_file(bank_dir + "/objects.rom", 0, std::numeric_limits<std::uint64_t>::max());
        bank.textures = disk.read_file(bank_dir + "/textures.rom", 0, std::numeric_limits<std::uint64_t>::max());
        bool any = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A fresh picture for each name keeps the half-filled result of a failed decode out of
            // the list.
            BankPicture p;
            if (bank.decode(names[i], p)) {
                out[i] = std::move(p);
                any = true;
            }
        }
        return any;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qel::menu_theme
