// Passport block summaries, hero bytes and seat tables.
#include "runtime/profile/hero_bytes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/profile/profile_store.h"

namespace qel::profile {
namespace {

constexpr std::size_t kBlockBytes = 512;
// The 64 head bytes and 16 records of 20 bytes add up to exactly 384, so this must change together
// with kClassRecords and kClassStride.
constexpr std::size_t kSentBlockBytes = 384;  // the head and the 16 class records
constexpr std::size_t kMaxName = 6;
constexpr std::size_t kClassRecords = 64, kClassStride = 20;
constexpr char kTableMagic[4] = {'Q', 'S', 'T', '1'};

unsigned be16(const std::uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
// Record k starts at 64 + 20 * k, so class 3 is read at byte 124, high byte first and signed:
// 0xFFFF gives -1. Nothing is bounds-checked here; k must be 0..15 and the block must have passed
// valid_block.
int class_level(const std::vector<std::uint8_t>& block, int k) {
    return int(std::int16_t(be16(block.data() + kClassRecords + kClassStride * std::size_t(k))));
}

// The name as it arrived: first A..Z, then A..Z, 0..9 or spaces.
bool received_name(const std::string& name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
    // Length is not tested here, and spaces in a row or at the end pass; decode_hero limits the
    // length before it calls this.
    return std::all_of(name.begin(), name.end(), name_char);
}

}  // namespace

BlockSummary summarize(const std::vector<std::uint8_t>& block) {
    BlockSummary s;
    if (!valid_block(block)) return s;
    s.valid = true;
    s.gold = std::uint32_t(block[4]) << 24 | std::uint32_t(block[5]) << 16 | std::uint32_t(block[6]) << 8 | block[7];
    int best = class_level(block, 0), slot = 0;
    // A level of 0 or less in class 0 does not count as a find, so later classes have to beat 0
    // and the level cannot come out negative.
    if (best <= 0) best = 0, slot = -1;
    for (int k = 1; k < 16; ++k)
        if (class_level(block, k) > best) best = class_level(block, k), slot = k;
    s.level = best;
    s.class_slot = slot;
    const unsigned current = be16(block.data() + 2);
    // The scan keeps the lowest slot among equals, so the current class is compared afterwards.
    // With levels 5, 9, 9 and current class 2, the scan settles on slot 1 and this line changes it
    // to 2. When no class is above 0, a current class at level 0 is still reported instead of -1.
    if (current < 16 && class_level(block, int(current)) == best) s.class_slot = int(current);
    return s;
}

// A four-letter name with a valid block gives 01 04, the letters, 01 80 (384, high byte first) and
// the block bytes, 392 in all. Without a valid block the length is 00 00 and the record is 8
// bytes. A longer name is cut to 6 bytes.
std::vector<std::uint8_t> encode_hero(const Hero& hero) {
    const std::size_t n = std::min(hero.name.size(), kMaxName);
    const std::size_t c = valid_block(hero.block) ? kSentBlockBytes : 0;
    std::vector<std::uint8_t> out;
    out.reserve(4 + n + c);
    out.push_back(1);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), hero.name.begin(), hero.name.begin() + std::ptrdiff_t(n));
    out.push_back(std::uint8_t(c >> 8));
    out.push_back(std::uint8_t(c));
    out.insert(out.end(), hero.block.begin(), hero.block.begin() + std::ptrdiff_t(c));
    return out;
}

std::optional<Hero> decode_hero(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4 || bytes[0] != 1) return std::nullopt;
    const std::size_t n = bytes[1];
    // The 4 covers the version, the name length and the two block length bytes, so the be16 read
    // after the name stays inside the record.
    if (n > kMaxName || bytes.size() < n + 4) return std::nullopt;
    const std::string name(bytes.begin() + 2, bytes.begin() + 2 + std::ptrdiff_t(n));
    if (!received_name(name)) return std::nullopt;
    const std::size_t c = be16(bytes.data() + 2 + n);
    // The exact size match refuses both a cut record and extra bytes at the end. Up to 512 block
    // bytes are accepted, although encode_hero sends 384.
    if (c > kBlockBytes || bytes.size() != n + c + 4) return std::nullopt;
    Hero hero;
    hero.name = name;
    // Initials are derived again from the name because the record does not carry them; the code,
    // times and pending flag keep their defaults.
    hero.initials = initials_of(name);
    if (c > 0) {
        // A sender only sends a valid block: one that arrives otherwise was
        // damaged on the way, and the hero is not taken without it.
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        // The buffer is a full 512 bytes whatever arrived, so after the usual 384 the last 128
        // stay zero, and valid_block judges this padded form.
        std::copy(bytes.begin() + 4 + std::ptrdiff_t(n), bytes.end(), block.begin());
        if (!valid_block(block)) return std::nullopt;
        hero.block = std::move(block);
    }
    return hero;
}

std::vector<std::uint8_t> encode_seat_table(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& seats) {
    std::vector<std::uint8_t> out(kTableMagic, kTableMagic + 4);
    // The count starts at 0 and grows with each entry written, so it stays right when pairs are
    // skipped. A 392-byte hero in slot 2 is framed as 02 01 88. Two pairs with the same slot are
    // both written.
    out.push_back(0);
    for (const auto& [slot, hero] : seats) {
        if (slot < 0 || slot > 3 || hero.empty() || hero.size() > 65535) continue;
        if (out[4] == 255) break;  // the count byte is full
        out.push_back(std::uint8_t(slot));
        out.push_back(std::uint8_t(hero.size() >> 8));
        out.push_back(std::uint8_t(hero.size()));
        out.insert(out.end(), hero.begin(), hero.end());
        ++out[4];
    }
    return out;
}

std::optional<std::vector<std::pair<int, Hero>>> decode_seat_table(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 5 || std::memcmp(bytes.data(), kTableMagic, 4) != 0) return std::nullopt;
    std::vector<std::pair<int, Hero>> out;
    std::size_t p = 5;
    for (unsigned i = 0; i < bytes[4]; ++i) {
        // The three framing bytes are checked before the length is read from them, and the length
        // before the hero bytes are copied.
        if (bytes.size() < p + 3 || bytes[p] > 3) return std::nullopt;
        const std::size_t length = be16(bytes.data() + p + 1);
        if (bytes.size() < p + 3 + length) return std::nullopt;
        const std::vector<std::uint8_t> hero(bytes.begin() + std::ptrdiff_t(p + 3),
                                             bytes.begin() + std::ptrdiff_t(p + 3 + length));
        std::optional<Hero> h = decode_hero(hero);
        if (!h) return std::nullopt;  // a party is not seated without one of its heroes
        out.emplace_back(int(bytes[p]), std::move(*h));
        p += 3 + length;
    }
    // Bytes left after the last counted entry mean the count and the content disagree, so the
    // table is refused.
    if (p != bytes.size()) return std::nullopt;
    return out;
}

// The length and tag come last so that take_seat_table can find the table from the end of the
// buffer without knowing what precedes it.
void append_seat_table(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& table) {
    buffer.insert(buffer.end(), table.begin(), table.end());
    const std::uint32_t length = std::uint32_t(table.size());
    for (int i = 0; i < 4; ++i) buffer.push_back(std::uint8_t(length >> (8 * i)));
    buffer.insert(buffer.end(), kSeatTag, kSeatTag + 8);
}

std::optional<std::vector<std::uint8_t>> take_seat_table(std::vector<std::uint8_t>& buffer) {
    const std::size_t size = buffer.size();
    if (size < 12 || std::memcmp(buffer.data() + size - 8, kSeatTag, 8) != 0) return std::nullopt;
    const std::uint8_t* l = buffer.data() + size - 12;
    const std::uint64_t length = std::uint64_t(l[0]) | std::uint64_t(l[1]) << 8 | std::uint64_t(l[2]) << 16 |
                                 std::uint64_t(l[3]) << 24;
    // The length is held in 64 bits, so adding 12 cannot wrap, and passing this test keeps the
    // start below from going under zero. A 1000-byte buffer with a 200-byte table is 1212 long,
    // and the table starts at 1000.
    if (length + 12 > size) return std::nullopt;
    const std::size_t start = size - 12 - std::size_t(length);
    std::vector<std::uint8_t> table(buffer.begin() + std::ptrdiff_t(start), buffer.begin() + std::ptrdiff_t(size - 12));
    // The table is copied out first, because this cuts off table, length and tag together. Its
    // contents are not checked here; decode_seat_table does that.
    buffer.resize(start);
    return table;
}

}  // namespace qel::profile
