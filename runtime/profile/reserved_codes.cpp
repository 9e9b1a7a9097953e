// Passport codes of the game's code characters.
#include "runtime/profile/reserved_codes.h"

#include <array>
#include <mutex>

#include "runtime/profile/guest_view.h"

namespace qel::profile {
namespace {

using CodeSet = std::set<std::string>;

// Before the game's table is known, the codes players pick most readily for
// a secret (three of a kind, runs up and down) are held back: 26 of them.
const std::vector<std::string> kBuiltIn = {
    "000", "111", "222", "333", "444", "555", "666", "777", "888", "999", "012", "123", "234",
    "345", "456", "567", "678", "789", "210", "321", "432", "543", "654", "765", "876", "987",
};

struct Held {
    std::mutex mutex;
    std::shared_ptr<const CodeSet> codes = std::make_shared<const CodeSet>(kBuiltIn.begin(), kBuiltIn.end());
    // The table's code bytes as last read, so an unchanged table costs no work.
    std::array<char, 3 * kCodeCharacters> seen{};
    bool read = false;
};

Held& held() {
    // process-wide: the codes held for the process's one player profile store
    static Held h;
    return h;
}

bool three_digits(const char* c) {
    for (int i = 0; i < 3; ++i)
        if (c[i] < '0' || c[i] > '9') return false;
    return true;
}

}  // namespace

const std::vector<std::string>& built_in_reserved_codes() { return kBuiltIn; }

std::shared_ptr<const CodeSet> reserved_codes() {
    Held& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.codes;
}

bool reserved_code(const std::string& code) { return reserved_codes()->count(code) != 0; }

void set_reserved_codes(const std::vector<std::string>& codes) {
    Held& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.codes = std::make_shared<const CodeSet>(codes.begin(), codes.end());
    h.read = false;
}

void reset_reserved_codes() { set_reserved_codes(kBuiltIn); }

int read_reserved_codes(console::Ram ram) {
    std::array<char, 3 * kCodeCharacters> now{};
    for (int i = 0; i < kCodeCharacters; ++i) {
        const std::uint32_t at = kCodeCharacterTable + kCodeCharacterStride * std::uint32_t(i) + kCodeCharacterCodeAt;
        for (int k = 0; k < 3; ++k) now[std::size_t(3 * i + k)] = char(console::u8(ram, at + std::uint32_t(k)));
    }
    Held& h = held();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        if (h.read && now == h.seen) return -1;
    }
    CodeSet codes;
    for (int i = 0; i < kCodeCharacters; ++i)
        if (three_digits(&now[std::size_t(3 * i)])) codes.emplace(&now[std::size_t(3 * i)], 3);
    std::lock_guard<std::mutex> lock(h.mutex);
    if (codes.empty()) {
        if (h.read) h.seen = now;  // the game's codes stay held back
        return -1;
    }
    const bool changed = !h.read || *h.codes != codes;
    h.seen = now;
    h.read = true;
    if (!changed) return -1;
    h.codes = std::make_shared<const CodeSet>(std::move(codes));
    return int(h.codes->size());
}

}  // namespace qel::profile
