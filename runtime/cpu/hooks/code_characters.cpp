// Code characters: the select-screen hooks that let each seat browse the
// game's code-character table, and the hooks that write a code character's
// HUD name into the game's name buffer, chosen to fit the HUD's width.
#include "runtime/cpu/hooks/code_characters.h"

#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/hooks/game_hooks.h"

// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
uint8_t qel_code_characters = 0;

namespace qel {

// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
int32_t g_code_name_pending = -1;

namespace code_characters {

std::array<int32_t, 4>& state() {
    // process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
    static std::array<int32_t, 4> s = {-1, -1, -1, -1};
    return s;
}

namespace {

// Each code with its HUD names, longest first, the shortest fitting any HUD.
const char* const rows[kRecords][5] = {
    {"FRM", "Frost Marshal", "Frost Mrshl", "Frost", nullptr},
    {"BRV", "Brevin", "Brev", nullptr, nullptr},
    {"TWG", "Twig Man", "Twig", nullptr, nullptr},
    {"ASH", "Ash Warden", "Ashwarden", "Ash", nullptr},
    {"BOG", "Bog Hermit", "Bog Hrmt", "Bog", nullptr},
    {"CRW", "Crow Mother", "Crow Mthr", "Crow", nullptr},
    {"DUN", "Dune Reaver", "Dune Rvr", "Dune", nullptr},
    {"EMB", "Ember Child", "Ember", nullptr, nullptr},
    {"FEN", "Fen Walker", "Fenwalker", "Fen", nullptr},
    {"GRL", "Gravel Lord", "Gravel Ld", "Gravel", nullptr},
    {"HOL", "Hollow King", "Hollow Kg", "Hollow", nullptr},
    {"IVY", "Ivy Queen", "Ivy Qn", "Ivy", nullptr},
    {"JKL", "Jackal Priest", "Jackal Pst", "Jackal", nullptr},
    {"KIL", "Kiln Golem", "Kiln Glm", "Kiln", nullptr},
    {"LAN", "Lantern Jack", "Lantern J", "Lantern", nullptr},
    {"MTH", "Moth Widow", "Moth Wdw", "Moth", nullptr},
    {"NTL", "Nettle Imp", "Nettle", nullptr, nullptr},
    {"OAK", "Oaken Knight", "Oaken Kt", "Oaken", nullptr},
    {"PYR", "Pyre Monk", "Pyre Mnk", "Pyre", nullptr},
    {"QLL", "Quill Scribe", "Quill Scr", "Quill", nullptr},
    {"RST", "Rust Baron", "Rust Brn", "Rust", nullptr},
    {"SLT", "Salt Witch", "Salt Wch", "Salt", nullptr},
    {"TDE", "Tide Caller", "Tide Clr", "Tide", nullptr},
    {"UMB", "Umber Shade", "Umber Sh", "Umber", nullptr},
    {"VEX", "Vex Harrier", "Vex Hrr", "Vex", nullptr},
    {"WSP", "Wisp Lantern", "Wisp Ltn", "Wisp", nullptr},
};

}  // namespace

const char* const* hud_names(const char* code) {
    if (!code) return nullptr;
    for (const auto& row : rows)
        if (std::strcmp(row[0], code) == 0) return row;
    return nullptr;
}

void store_hud_name(uint8_t* ram, uint64_t ram_size, const char* name) {
    if (ram_size <= 0x22BB3F) return;
    size_t n = std::strlen(name);
    if (n > 79) n = 79;
    std::memcpy(ram + 0x22BAF0, name, n);
    ram[0x22BAF0 + n] = 0;
}

}  // namespace code_characters

namespace {

// The game's code-character table: 26 records of 36 bytes.
constexpr uint32_t kTable = 0x152F4C;
constexpr uint32_t kRecordSize = 36;
constexpr uint32_t kRecordField16 = 0x80152F5C;   // guest address of record 0's +16 field
constexpr uint32_t kSeatArgs = 0x152E0C;
constexpr uint32_t kPlayers = 0x21E4C0;
constexpr uint32_t kPlayerStride = 2404;

constexpr unsigned kV0 = 2, kV1 = 3, kA2 = 6, kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kS4 = 20, kS6 = 22,
                   kS7 = 23;
constexpr uint64_t kBit11 = 0x800;

inline uint32_t record(int i) { return kTable + kRecordSize * static_cast<uint32_t>(i); }
inline uint32_t id_of(const HookRam& ram, int i) { return ram.read32(record(i) + 4); }
inline uint32_t base_of(const HookRam& ram, int i) {
    uint32_t id = id_of(ram, i);
    return id < 8 ? id : 0;
}

// A player seat held in a register: 0..3, or -1 for anything else.
inline int seat_in(const recomp_context* ctx, unsigned reg) { return ctx->gpr[reg] <= 3 ? int(ctx->gpr[reg]) : -1; }
inline bool enabled(int seat) { return seat >= 0 && (qel_code_characters >> seat) & 1; }
inline bool selected(int32_t s) { return s >= 0 && s < code_characters::kRecords; }

// Texts of up to n bytes compared like C strings; bytes outside RAM read as 0.
bool texts_equal(const HookRam& ram, uint32_t a, uint32_t b, unsigned n) {
    for (unsigned k = 0; k < n; ++k) {
        uint8_t x = ram.read8(a + k), y = ram.read8(b + k);
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

// Select-cursor rules of seat p at the "past either end" test.
void browse(const HookRam& ram, recomp_context* ctx, int p) {
    int32_t& s = code_characters::state()[p];
    uint8_t& toggle = g_cheat_turbo[p];
    const bool cheat = qel_cheat_unlock_characters;
    const uint32_t input = ram.read32(hook_physical(ctx->gpr[kS7])) & 0xAA;
    int32_t cursor = static_cast<int32_t>(ctx->gpr[kS1]);
    if (s >= 0) {
        if (input == 0x80 || input == 0x20) {
            s += input == 0x80 ? 1 : -1;
            if (s >= code_characters::kRecords) {
                s = -1;
                cursor = 0;
                if (cheat) toggle = 0;
            } else if (s < 0) {
                s = -1;
                cursor = 7;
                if (cheat) toggle = 1;
            } else {
                cursor = static_cast<int32_t>(base_of(ram, s));
            }
        } else {
            s = -1;
        }
    } else if (s == -1 && cursor == -1) {
        if (!(cheat && toggle != 0)) {
            s = code_characters::kRecords - 1;
            cursor = static_cast<int32_t>(base_of(ram, s));
        }
    } else if (s == -1 && cursor == 8) {
        if (!cheat || toggle == 1) {
            if (cheat) toggle = 0;
            s = 0;
            cursor = static_cast<int32_t>(base_of(ram, 0));
        }
    }
    ctx->gpr[kS1] = static_cast<uint64_t>(static_cast<int64_t>(cursor));
}

// Width of character d in the HUD font, as the game lays text out.
struct HudFont {
    const HookRam& ram;
    uint32_t glyphs = 0;
    uint32_t glyph0 = 0;   // physical address of glyph record 0
    int32_t space = 0;

    explicit HudFont(const HookRam& r) : ram(r) {
        uint32_t f = hook_physical(ram.read32(0x204354));
        glyphs = ram.read32(uint64_t{f} + 8);
        glyph0 = hook_physical(ram.read32(uint64_t{f} + 4) + 12u);
        space = static_cast<int32_t>(ram.read32(0x2043A4));
    }
    int64_t width(uint8_t d) const {
        if (d >= glyphs) return 0;
        uint64_t g = uint64_t{glyph0} + 40u * d;
        int16_t w = ram.holds(g, 40) ? ram.read16s(g) : 0;
        if (w == 0) return d == 32 ? space : 0;
        return w;
    }
    int64_t width(const char* text) const {
        int64_t sum = 0;
        for (; *text; ++text) sum += width(static_cast<uint8_t>(*text));
        return sum;
    }
};

// The widest string of the game's HUD text list, 0 when there is none.
int64_t available_width(const HookRam& ram, const HudFont& font) {
    const uint32_t list = hook_physical(ram.read32(0x21CE00));
    const uint32_t offsets = hook_physical(ram.read32(0x21CE04));
    const uint32_t strings = ram.read32(0x21CE0C);
    uint32_t count = ram.read32(uint64_t{list} + 80);
    if (count > 16) count = 16;
    const uint32_t first = ram.read32(uint64_t{list} + 84);
    int64_t widest = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = hook_physical(strings + ram.read32(uint64_t{offsets} + 4ull * (uint64_t{first} + k)));
        if (!ram.holds(at, 80)) continue;
        int64_t sum = 0;
        for (uint32_t i = 0; i < 80 && ram.base[at + i]; ++i) sum += font.width(ram.base[at + i]);
        if (sum > widest) widest = sum;
    }
    return widest;
}

void write_hud_name(const HookRam& ram, int k) {
    char code[5] = {};
    for (int i = 0; i < 4; ++i) code[i] = static_cast<char>(ram.read8(record(k) + 16 + i));
    const char* const* row = code_characters::hud_names(code);
    if (!row || !row[1]) return;
    const HudFont font(ram);
    const int64_t w = available_width(ram, font);
    const char* name = row[1];
    if (w > 0) {
        const char* fit = nullptr;
        const char* last = row[1];
        for (int i = 1; i < 5 && row[i] && row[i][0]; ++i) {
            last = row[i];
            if (font.width(row[i]) <= w) {
                fit = row[i];
                break;
            }
        }
        name = fit ? fit : last;
    }
    code_characters::store_hud_name(ram.base, ram.size, name);
}

// The record of seat p's character id U whose two texts match the player's.
void search_table(const HookRam& ram, int p, uint32_t u) {
    if (ram.size < 0x21CC68) return;
    const int32_t n = static_cast<int32_t>(ram.read32(0x21CC64));
    const uint32_t player = kPlayers + kPlayerStride * static_cast<uint32_t>(p);
    if (n <= 0 || ram.size < uint64_t{player} + 0x153) return;
    for (int i = 0; i < code_characters::kRecords; ++i) {
        const uint32_t r = record(i);
        if (ram.read32(r + 4) != u || ram.read32(r) != static_cast<uint32_t>(p)) continue;
        if (!texts_equal(ram, r + 8, player + 0x138, 3) || !texts_equal(ram, r + 12, player + 0x150, 3)) continue;
        if (n == 1 && ram.read32(r + 32) != 0) continue;
        g_code_name_pending = i;
        return;
    }
}

}  // namespace

void code_characters_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word, bool before_cheats) {
    const uint32_t p = pc & ~0x20000000u;
    const HookRam ram{m.ram.data(), m.ram.size()};
    auto& s = code_characters::state();
    if (before_cheats) {
        if (word == 0x2A220008u && p == 0x80084174u) {
            int seat = seat_in(ctx, kS3);
            if (enabled(seat)) browse(ram, ctx, seat);
        }
        return;
    }
    switch (word) {
        case 0x0C046E88:   // jal: picking a code character that another seat owns
            if (p == 0x80022578u) {
                int seat = seat_in(ctx, kS4);
                if (seat < 0) break;
                uint32_t r = ram.read32(kPlayers + kPlayerStride * static_cast<uint32_t>(seat));
                uint32_t off = r - kRecordField16;
                if (off % kRecordSize != 0 || off > 935) break;
                uint32_t owner = ram.read32((r - 16) & 0x153FFFu);
                if (owner <= 3 && owner != static_cast<uint32_t>(seat))
                    ctx->gpr[kA2] = static_cast<uint64_t>(static_cast<int64_t>(
                        static_cast<int32_t>(ram.read32(kSeatArgs + 4 * owner))));
            }
            break;
        case 0x30630800:   // andi v1, v1, 0x800: no turbo toggle while browsing
            if (p == 0x8008418Cu) {
                int seat = seat_in(ctx, kS3);
                if (!enabled(seat)) break;
                uint32_t input = ram.read32(hook_physical(ctx->gpr[kS7])) & 0xAA;
                if (input == 0x08 || input == 0x02) s[seat] = -1;
                if (s[seat] >= 0) ctx->gpr[kV1] &= ~kBit11;
            }
            break;
        case 0x30420800:   // andi v0, v0, 0x800
            if (p == 0x8008425Cu) {
                int seat = seat_in(ctx, kS3);
                if (seat >= 0 && s[seat] >= 0) ctx->gpr[kV0] &= ~kBit11;
            }
            break;
        case 0x8E4700D0:   // lw a3, 0xD0(s2): the chosen character's record
            if (p == 0x8001D7E0u) {
                if (ram.size >= 0x21CC04 && (ram.read32(0x21CC00) & 0xF000) == 0x8000) {
                    s.fill(-1);
                    break;
                }
                int seat = seat_in(ctx, kS6);
                if (!enabled(seat) || !selected(s[seat])) break;
                if (id_of(ram, s[seat]) == ram.read32(hook_physical(ctx->gpr[kS2] + 8)))
                    ram.write32(hook_physical(ctx->gpr[kS2] + 0xD0),
                                kRecordField16 + kRecordSize * static_cast<uint32_t>(s[seat]));
            }
            break;
        default: break;
    }
}

// The step calls this only for the words of code_name_word.
void code_name_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    const uint32_t p = pc & ~0x20000000u;
    switch (word) {
        case hook_words::kNameLookupCall:
            if (p == 0x80083338u) {
                g_code_name_pending = -1;
                int seat = seat_in(ctx, kS0);
                if (seat < 0) break;
                const HookRam ram{m.ram.data(), m.ram.size()};
                const uint32_t u = static_cast<uint32_t>(ctx->gpr[kV0]);
                const int32_t sel = code_characters::state()[seat];
                if (enabled(seat) && selected(sel) && id_of(ram, sel) == u)
                    g_code_name_pending = sel;
                else
                    search_table(ram, seat, u);
            }
            break;
        case hook_words::kNameLookupReturn:
            if (p == 0x80083340u) g_code_name_pending = -1;
            break;
        case hook_words::kNameDrawCall:
            if (p == 0x8004C834u && g_code_name_pending >= 0) {
                int k = g_code_name_pending;
                g_code_name_pending = -1;
                write_hud_name(HookRam{m.ram.data(), m.ram.size()}, k);
            }
            break;
        default: break;
    }
}

}  // namespace qel
