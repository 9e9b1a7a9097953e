// Attract demo specs: the RAM sample, the demo spec file's reader and writer and
// the listing of a demo folder.
#include "runtime/session/attract/attract_demo_spec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {

namespace {

constexpr std::uint32_t kStateWord = 0x8021CC00u;
constexpr std::uint32_t kPlayersWord = 0x8021CC44u;
constexpr std::uint32_t kClockWord = 0x80191DF8u;
constexpr std::uint32_t kPlayerA = 0x8021E424u;
constexpr std::uint32_t kPlayerB = 0x8021E42Cu;
// Each player's words lie one stride after the previous player's: player 2's status is at
// 0x8021E4B8 + 2 * 0x964 = 0x8021F780.
constexpr std::uint32_t kPlayerStatus = 0x8021E4B8u;
constexpr std::uint32_t kPlayerStride = 0x964u;
// The reader compares this many characters with the whole magic text, so the two lengths must
// agree or every file is refused.
constexpr std::size_t kMagicLength = 19;

// A guest float rounded to the nearest integer, halves away from zero; 0 when
// not finite, saturated at the ends of the 32-bit range.
std::int32_t rounded(std::uint32_t bits) {
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) return 0;
    // The limits are tested in double because float cannot hold 2147483647 exactly, and casting a
    // value outside the 32-bit range would be undefined.
    const double r = std::round(static_cast<double>(f));
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::string_view skip_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\v' || s[i] == '\f' || s[i] == '\r')) ++i;
    return s.substr(i);
}

// Reads one decimal integer at the front of `s` (leading spaces skipped).
template <class T>
bool take_number(std::string_view& s, T& value) {
    s = skip_space(s);
    // from_chars takes no leading plus sign, so it is removed here. Parsing stops at the first
    // character that doesn't fit: "12abc" gives 12 and leaves "abc" in the view. When no number is
    // found or it overflows, the value stays as it was.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{}) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return true;
}

// show_from / show_to: nothing after the key keeps the value; text that is
// not a number stores 0.
void read_cycle(std::string_view rest, std::uint64_t& value) {
    if (skip_space(rest).empty()) return;
    std::uint64_t v = 0;
    // A minus sign is not a number for an unsigned type, so "-5" stores 0 as well.
    value = take_number(rest, v) ? v : 0;
}

// Reads all 15 numbers before touching the sample, so a short or malformed line leaves it
// unchanged. The order is that of attract_demo_sample_text: three common values, then status, a
// and b for each player, which puts player 1 at w[6] to w[8].
bool read_sample(std::string_view rest, AttractDemoSample& s) {
    std::array<std::int32_t, 15> w{};
    for (std::int32_t& x : w)
        if (!take_number(rest, x)) return false;
    s.state = w[0];
    s.players = w[1];
    s.clock = w[2];
    for (int p = 0; p < 4; ++p) {
        s.status[p] = w[3 + 3 * p];
        s.a[p] = w[4 + 3 * p];
        s.b[p] = w[5 + 3 * p];
    }
    return true;
}

// The name and the inputs path are not written, because the reader derives both from the file's
// own path.
std::string spec_text(const AttractDemoSpec& spec) {
    std::ostringstream out;
    out << kAttractDemoMagic << '\n';
    if (!spec.title.empty()) out << "title " << spec.title << '\n';
    out << "show_from " << spec.show_from << '\n';
    out << "show_to " << spec.show_to << '\n';
    out << "axes " << (spec.axes ? 1 : 0) << '\n';
    for (const AttractDemoSample& s : spec.samples) out << "sample " << attract_demo_sample_text(s) << '\n';
    return out.str();
}

}  // namespace

AttractDemoSample attract_demo_sample(const std::function<std::uint32_t(std::uint32_t)>& read) {
    AttractDemoSample s;
    s.state = static_cast<std::int32_t>(read(kStateWord));
    // Only the low four bits are kept, one per player, and they decide whose status is read below.
    // A value of 5 reads the status of players 0 and 2 and stores -1 for players 1 and 3, while a
    // and b are read for all four.
    s.players = static_cast<std::int32_t>(read(kPlayersWord) & 0xFu);
    s.clock = static_cast<std::int32_t>(read(kClockWord));
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t at = p * kPlayerStride;
        s.status[p] = (s.players >> p & 1) ? static_cast<std::int32_t>(read(kPlayerStatus + at)) : -1;
        s.a[p] = rounded(read(kPlayerA + at));
        s.b[p] = rounded(read(kPlayerB + at));
    }
    return s;
}

// Keep this order in step with read_sample, which assigns the numbers by position.
std::string attract_demo_sample_text(const AttractDemoSample& s) {
    std::ostringstream out;
    out << s.state << ' ' << s.players << ' ' << s.clock;
    for (int p = 0; p < 4; ++p) out << ' ' << s.status[p] << ' ' << s.a[p] << ' ' << s.b[p];
    return out.str();
}

// The output path is checked before any text is built, with the run's guard when the caller passes
// none. That check stands outside the try block, so an exception from it reaches the caller
// unchanged, while a failed write is reported with the demo's path.
void attract_demo_spec_write(const AttractDemoSpec& spec, const std::filesystem::path& path,
                             const OutputPathGuard* guard) {
    (guard ? *guard : *run_guard()).validate_output(path.string(), "attract demo");
    const std::string text = spec_text(spec);
    try {
        write_file_durably(path, text.data(), text.size());
    } catch (const std::exception&) {
        throw std::runtime_error("cannot write attract demo " + path.string());
    }
}

// Returns true only for a demo with the right header, a non-empty show range and an inputs file
// beside it. Until the header matches, the caller's spec is untouched; after that it is
// overwritten even when the result is false. Unknown keys are skipped.
bool attract_demo_spec_read(const std::filesystem::path& path, AttractDemoSpec& spec) {
    // A header and a few keyed lines.
    constexpr std::uint64_t kSpecLimit = 64u << 10;
    std::string refusal;
    const std::optional<std::string> text = read_found_text(path, kSpecLimit, refusal, "attract demo");
    if (!refusal.empty()) std::fprintf(stderr, "Attract demo: %s; it is not played\n", refusal.c_str());
    if (!text) return false;
    std::istringstream in(*text);
    std::string line;
    if (!std::getline(in, line)) return false;
    // getline strips only the newline, so a file with CRLF line ends would otherwise keep the
    // carriage return in its title.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < kMagicLength || line.compare(0, kMagicLength, kAttractDemoMagic) != 0) return false;

    spec = AttractDemoSpec{};
    spec.path = path;
    spec.name = path.stem().string();
    // "intro.demo" pairs with "intro.inputs" in the same folder.
    spec.inputs = std::filesystem::path(path).replace_extension(".inputs");
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view rest = skip_space(line);
        // A key that runs to the end of the line gives npos, which is cut to the length because
        // remove_prefix must not go past the end.
        const std::size_t key_end = std::min(rest.find_first_of(" \t\v\f"), rest.size());
        const std::string_view key = rest.substr(0, key_end);
        rest.remove_prefix(key_end);
        if (key == "axes") {
            long long v = 0;
            spec.axes = take_number(rest, v) && v != 0;
        } else if (key == "title") {
            const std::string_view text = skip_space(rest);
            if (!text.empty()) spec.title = std::string(text);
        } else if (key == "sample") {
            AttractDemoSample s;
            // A sample line with fewer than 15 readable numbers is dropped and reading goes on.
            if (read_sample(rest, s)) spec.samples.push_back(s);
        } else if (key == "show_to") {
            read_cycle(rest, spec.show_to);
        } else if (key == "show_from") {
            read_cycle(rest, spec.show_from);
        }
    }
    std::error_code ec;
    // The error_code overload turns a failed file query into false instead of an exception.
    return spec.show_from < spec.show_to && std::filesystem::is_regular_file(spec.inputs, ec);
}

std::vector<AttractDemoSpec> attract_demo_specs(const std::filesystem::path& folder) {
    std::vector<AttractDemoSpec> specs;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return specs;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".demo") continue;
        AttractDemoSpec spec;
        // A demo without samples reads successfully but is left out of the list.
        if (attract_demo_spec_read(entry.path(), spec) && !spec.samples.empty()) specs.push_back(std::move(spec));
    }
    // Directory iteration has no specified order, so sorting by name keeps the list the same from
    // run to run.
    std::sort(specs.begin(), specs.end(),
              [](const AttractDemoSpec& x, const AttractDemoSpec& y) { return x.name < y.name; });
    return specs;
}

}  // namespace qel
