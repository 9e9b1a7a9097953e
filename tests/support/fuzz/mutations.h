// Seeded mutations of a small valid input, for the parsers' damaged-input
// tests: byte edits, truncations, little- or big-endian length and count
// fields set to 0, 1, the largest value and past the end, repeated chunks,
// and for text inputs numbers set to edge values and lines dropped or
// repeated. The same seed gives the same cases on every machine; each plan's
// fixed seed is joined by a few seeds new to each run (fuzz_run_seed).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::test::fuzz {

using Bytes = std::vector<std::uint8_t>;

// One case, made when the runner asks for it (a seed may be megabytes).
struct Mutation {
    std::string what;  // how the case was made, for failure messages
    std::function<Bytes()> make;
};

// A length or count field of the valid input.
struct Field {
    std::size_t offset = 0;
    unsigned width = 4;  // 1, 2, 4 or 8 bytes
};

struct Plan {
    std::uint64_t seed = 1;
    int edits = 200;        // cases of 1-4 byte edits (flip, random, 0x00, 0xFF)
    int truncations = 24;   // random cut lengths, besides 0, 1, the powers of two and size-1
    int repeats = 24;       // cases repeating a chunk 1-3 times in place
    // Every 2-aligned offset of the first `scan_head` and the last
    // `scan_tail` bytes is also tried as a 2- and a 4-byte field.
    std::size_t scan_head = 64;
    std::size_t scan_tail = 0;
    bool big_endian = false;  // byte order of the fields
    std::vector<Field> fields;
    // Further places (offset, length) that get half of the byte edits (the
    // first 128 bytes when none are given) and are scanned for fields.
    std::vector<std::pair<std::size_t, std::size_t>> regions;
};

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string to_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A case given byte for byte (a kept regression input).
inline Mutation exact(std::string what, Bytes bytes) {
    return {std::move(what), [b = std::move(bytes)] { return b; }};
}

namespace detail {

inline void put_field(Bytes& b, const Field& f, std::uint64_t value, bool big_endian) {
    for (unsigned i = 0; i < f.width && f.offset + i < b.size(); ++i) {
        const unsigned shift = 8 * (big_endian ? f.width - 1 - i : i);
        b[f.offset + i] = static_cast<std::uint8_t>(value >> shift);
    }
}

inline std::vector<std::uint64_t> field_values(const Field& f, std::size_t size) {
    const std::uint64_t max = f.width >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * f.width)) - 1;
    const std::uint64_t end = std::min<std::uint64_t>(size, max);
    std::vector<std::uint64_t> v = {0, 1, max, max / 2 + 1, end, std::min<std::uint64_t>(std::uint64_t(size) + 1, max),
                                    std::min<std::uint64_t>(std::uint64_t(size) * 2 + 7, max)};
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace detail

// The binary cases of `seed` under `plan`, for its seed alone.
inline std::vector<Mutation> seeded_binary_mutations(const Bytes& seed_bytes, const Plan& plan) {
    const auto seed = std::make_shared<const Bytes>(seed_bytes);
    std::vector<Mutation> out;
    std::mt19937_64 rng(plan.seed);
    const std::size_t n = seed->size();
    auto pick = [&](std::size_t bound) { return bound ? static_cast<std::size_t>(rng() % bound) : 0; };

    for (int i = 0; i < plan.edits && n > 0; ++i) {
        struct Edit {
            std::size_t at;
            unsigned kind;
            std::uint8_t value;
        };
        std::vector<Edit> edits;
        std::string what = "edits";
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < count; ++e) {
            // Half the edits land in the head, where the tables and counts are.
            std::size_t at = pick(n);
            if (rng() & 1) {
                if (plan.regions.empty()) {
                    at = pick(std::min<std::size_t>(n, 128));
                } else {
                    const auto& r = plan.regions[pick(plan.regions.size())];
                    if (r.first < n) at = r.first + pick(std::min(r.second, n - r.first));
                }
            }
            const unsigned kind = static_cast<unsigned>(rng() % 4);
            edits.push_back({at, kind, static_cast<std::uint8_t>(rng())});
            what += " " + std::to_string(at);
        }
        out.push_back({what, [seed, edits] {
                           Bytes b = *seed;
                           for (const Edit& e : edits) {
                               switch (e.kind) {
                                   case 0: b[e.at] ^= static_cast<std::uint8_t>(1u << (e.value % 8)); break;
                                   case 1: b[e.at] = e.value; break;
                                   case 2: b[e.at] = 0x00; break;
                                   default: b[e.at] = 0xFF; break;
                               }
                           }
                           return b;
                       }});
    }

    std::vector<std::size_t> cuts = {0, 1};
    for (std::size_t p = 2; p < n; p *= 2) cuts.push_back(p);
    if (n > 1) cuts.push_back(n - 1);
    for (int i = 0; i < plan.truncations; ++i) cuts.push_back(pick(n));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t cut : cuts) {
        if (cut >= n) continue;
        out.push_back({"truncated to " + std::to_string(cut),
                       [seed, cut] { return Bytes(seed->begin(), seed->begin() + std::ptrdiff_t(cut)); }});
    }

    std::vector<Field> fields = plan.fields;
    for (std::size_t at = 0; at + 2 <= std::min(n, plan.scan_head); at += 2) {
        fields.push_back({at, 2});
        fields.push_back({at, 4});
    }
    for (std::size_t at = n > plan.scan_tail ? (n - plan.scan_tail) & ~std::size_t(1) : 0; plan.scan_tail && at + 2 <= n;
         at += 2) {
        fields.push_back({at, 2});
        fields.push_back({at, 4});
    }
    for (const auto& [start, length] : plan.regions) {
        for (std::size_t at = start & ~std::size_t(1); at + 2 <= std::min(n, start + length); at += 2) {
            fields.push_back({at, 2});
            fields.push_back({at, 4});
        }
    }
    for (const Field& f : fields) {
        if (f.offset + f.width > n) continue;
        for (std::uint64_t v : detail::field_values(f, n)) {
            const bool big = plan.big_endian;
            out.push_back({"field @" + std::to_string(f.offset) + "/" + std::to_string(f.width) + " = " + std::to_string(v),
                           [seed, f, v, big] {
                               Bytes b = *seed;
                               detail::put_field(b, f, v, big);
                               return b;
                           }});
        }
    }

    for (int i = 0; i < plan.repeats && n > 0; ++i) {
        const std::size_t at = pick(n);
        const std::size_t len = 1 + pick(std::min<std::size_t>(n - at, 64));
        const int times = 1 + static_cast<int>(rng() % 3);
        out.push_back({"chunk @" + std::to_string(at) + "+" + std::to_string(len) + " x" + std::to_string(times + 1),
                       [seed, at, len, times] {
                           Bytes b = *seed;
                           const Bytes chunk(seed->begin() + std::ptrdiff_t(at), seed->begin() + std::ptrdiff_t(at + len));
                           for (int t = 0; t < times; ++t)
                               b.insert(b.begin() + std::ptrdiff_t(at + len), chunk.begin(), chunk.end());
                           return b;
                       }});
    }
    return out;
}

// The seed this run's new seeds come from: QEL_FUZZ_RUN_SEED when set (to
// repeat a run whose case failed), otherwise a new one each run, printed
// once so that a failure can be repeated.
inline std::uint64_t fuzz_run_seed() {
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0;
        if (const char* v = std::getenv("QEL_FUZZ_RUN_SEED"); v != nullptr && *v != '\0') {
            s = std::strtoull(v, nullptr, 0);
        } else {
            std::random_device device;
            s = std::uint64_t(device()) << 32 | device();
        }
        std::printf("fuzz: the new seeds of this run come from run seed %llu (QEL_FUZZ_RUN_SEED=%llu repeats them)\n",
                    static_cast<unsigned long long>(s), static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}

// How many new seeds each plan gets beside its fixed one.
inline constexpr int kNewSeedsPerRun = 2;

// The plan's fixed seed, then kNewSeedsPerRun seeds new to this run.
inline std::vector<std::uint64_t> seeds_of_run(std::uint64_t fixed) {
    std::vector<std::uint64_t> seeds = {fixed};
    std::uint64_t x = fuzz_run_seed() ^ (fixed * 0x9E3779B97F4A7C15ull);
    for (int i = 0; i < kNewSeedsPerRun; ++i) {
        // splitmix64
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        seeds.push_back(z ^ (z >> 31));
    }
    return seeds;
}

// The binary cases of `seed` under `plan` for the plan's fixed seed, and
// the random ones (edits, cuts, repeats) for this run's new seeds as well;
// every case's text names the seed it came from, so a failure says which.
inline std::vector<Mutation> binary_mutations(const Bytes& seed_bytes, const Plan& plan) {
    std::vector<Mutation> out;
    for (const std::uint64_t seed : seeds_of_run(plan.seed)) {
        Plan p = plan;
        p.seed = seed;
        if (seed != plan.seed) {
            // The field scan gives the same cases whatever the seed.
            p.scan_head = p.scan_tail = 0;
            p.fields.clear();
        }
        for (Mutation& m : seeded_binary_mutations(seed_bytes, p)) {
            m.what = "seed " + std::to_string(seed) + ", " + m.what;
            out.push_back(std::move(m));
        }
    }
    return out;
}

// The text cases of `seed`: the byte edits, truncations and repeats of
// binary_mutations (no field scan), every number (up to `numbers` of them)
// set to edge values, and lines dropped, repeated and joined.
inline std::vector<Mutation> text_mutations(const std::string& seed, Plan plan, std::size_t numbers = 64) {
    plan.scan_head = 0;
    plan.scan_tail = 0;
    plan.fields.clear();
    std::vector<Mutation> out = binary_mutations(to_bytes(seed), plan);
    auto fixed = [](std::string what, std::string text) {
        return Mutation{std::move(what), [t = std::move(text)] { return to_bytes(t); }};
    };

    static const char* const edges[] = {"0", "1", "-1", "4294967295", "4294967296", "18446744073709551616",
                                        "99999999999999999999999999", "1e308", "nan", ""};
    std::size_t seen = 0;
    for (std::size_t i = 0; i < seed.size() && seen < numbers;) {
        if (!(seed[i] >= '0' && seed[i] <= '9')) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < seed.size() && seed[end] >= '0' && seed[end] <= '9') ++end;
        for (const char* e : edges) {
            std::string t = seed.substr(0, i) + e + seed.substr(end);
            out.push_back(fixed("number @" + std::to_string(i) + " = '" + e + "'", t));
        }
        ++seen;
        i = end;
    }

    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= seed.size();) {
        const std::size_t nl = seed.find('\n', at);
        lines.push_back(seed.substr(at, nl == std::string::npos ? std::string::npos : nl + 1 - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    auto joined = [&](std::size_t skip, std::size_t repeat, int times, bool join) {
        std::string t;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (l == skip) continue;
            std::string line = lines[l];
            if (join && l == repeat && !line.empty() && line.back() == '\n') line.pop_back();
            t += line;
            if (l == repeat)
                for (int k = 0; k < times; ++k) t += lines[l];
        }
        return t;
    };
    for (std::size_t l = 0; l < lines.size() && l < 64; ++l) {
        out.push_back(fixed("line " + std::to_string(l + 1) + " dropped", joined(l, ~std::size_t(0), 0, false)));
        out.push_back(fixed("line " + std::to_string(l + 1) + " x3", joined(~std::size_t(0), l, 2, false)));
        out.push_back(fixed("line " + std::to_string(l + 1) + " joined", joined(~std::size_t(0), l, 0, true)));
    }
    out.push_back(fixed("long line", seed + std::string(70000, 'x') + "\n"));
    out.push_back(fixed("no final newline",
                        seed.empty() || seed.back() != '\n' ? seed + "\n" : seed.substr(0, seed.size() - 1)));
    std::string crlf;
    for (char c : seed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out.push_back(fixed("CR line ends", crlf));
    return out;
}

}  // namespace qel::test::fuzz
