// Route environment: reading the device routes' switches and their lists.
#include "runtime/app/routes/route_environment.h"

#include <algorithm>
#include <stdexcept>

namespace qel {
namespace {

// Reads the device routes' variables into a plain record and parses two of its texts into lists.
// Reading validates only the delay; the role and checkpoint lists stay text until their parsers
// run, so a malformed checkpoint is reported then. The parsers differ in strictness: an unknown
// role is skipped, a malformed checkpoint throws. A role's number is its index in this table, so
// reordering the names changes what every number means.
constexpr const char* kRoleNames[kStemRoleCount] = {"identity", "music", "voice", "rest"};

std::string value_of(const ProcessEnvironment& env, const char* name) {
    std::optional<std::string> value = env.get(name);
    return value ? *value : std::string();
}

uint32_t delay_blocks(const std::string& text) {
    // Ten digits are enough for 32 bits and keep stoull from overflowing: 4294967295 passes,
    // 4294967296 is refused by the range test.
    const bool digits = !text.empty() && text.size() <= 10 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoull(text) > 0xFFFFFFFFull)
        throw std::runtime_error("QEL_STEM_DELAY_BLOCKS must be a decimal number of PCM blocks: " + text);
    return static_cast<uint32_t>(std::stoull(text));
}

// Splits at `separator`, keeping empty items.
std::vector<std::string> split(const std::string& text, char separator) {
    // "a||b" gives "a", "" and "b", and an empty text gives one empty item, not none.
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return items;
        from = at + 1;
    }
}

}  // namespace

RouteEnvironment read_route_environment(const ProcessEnvironment& env) {
    RouteEnvironment out;
    out.stem_capture = value_of(env, "QEL_STEM_CAPTURE");
    // Set but empty replaces the default "music,voice" with an empty list, which selects no role.
    if (std::optional<std::string> roles = env.get("QEL_STEM_ROLES")) out.stem_roles = *roles;
    const std::string delay = value_of(env, "QEL_STEM_DELAY_BLOCKS");
    if (!delay.empty()) out.stem_delay_blocks = delay_blocks(delay);
    // Presence alone counts; the value is not looked at.
    out.no_fast_boot = env.get("QEL_NO_FAST_BOOT").has_value();
    out.replay_checkpoint = value_of(env, "QEL_REPLAY_CHECKPOINT");
    return out;
}

std::string stem_role_name(uint8_t role) { return role < kStemRoleCount ? kRoleNames[role] : std::string(); }

std::vector<uint8_t> parse_stem_roles(const std::string& list) {
    std::vector<uint8_t> roles;
    for (const std::string& item : split(list, ',')) {
        for (uint8_t role = 0; role < kStemRoleCount; ++role) {
            // The match is exact, so " voice" with a space is skipped. "voice,music,voice" gives
            // 2, 1.
            if (item != kRoleNames[role]) continue;
            // A role listed twice would open its capture file twice.
            if (std::find(roles.begin(), roles.end(), role) == roles.end()) roles.push_back(role);
        }
    }
    return roles;
}

std::vector<ReplayCheckpoint> parse_replay_checkpoints(const std::string& text) {
    std::vector<ReplayCheckpoint> checkpoints;
    for (const std::string& item : split(text, '|')) {
        // Only the first colon separates, so the path may hold more: "5000:C:/a.bin" gives 5000
        // and "C:/a.bin".
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) throw std::runtime_error("QEL_REPLAY_CHECKPOINT needs CYCLES:FILE");
        const std::string cycles = item.substr(0, colon);
        // Nineteen digits always fit 64 bits (the largest is just under 10^19), so stoull below
        // cannot overflow.
        if (cycles.empty() || cycles.size() > 19 ||
            !std::all_of(cycles.begin(), cycles.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw std::runtime_error("QEL_REPLAY_CHECKPOINT needs CYCLES:FILE with CYCLES a decimal number");
        checkpoints.emplace_back(std::stoull(cycles), item.substr(colon + 1));
    }
    return checkpoints;
}

}  // namespace qel
