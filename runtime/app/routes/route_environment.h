// Route environment: the switches of the device routes, read once into a plain
// record, and the parsers of their stem-role and replay-checkpoint lists.
//
//   QEL_STEM_CAPTURE       path prefix: capture each stem to PREFIX.ROLE.qelpcm
//   QEL_STEM_ROLES         comma list of stem roles to capture (default "music,voice")
//   QEL_STEM_DELAY_BLOCKS  PCM blocks to wait before the captured roles apply
//   QEL_NO_FAST_BOOT       set: no fast boot is planned
//   QEL_REPLAY_CHECKPOINT  CYCLES:FILE items separated by '|'
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/session/run_context.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

struct RouteEnvironment {
    std::string stem_capture;                   // QEL_STEM_CAPTURE: the stem captures' path prefix (empty: none)
    std::string stem_roles = "music,voice";     // QEL_STEM_ROLES: the stem roles captured, by commas
    std::optional<uint32_t> stem_delay_blocks;  // QEL_STEM_DELAY_BLOCKS: PCM blocks before the roles apply (absent: at once)
    bool no_fast_boot = false;                  // QEL_NO_FAST_BOOT set: no fast boot is planned
    std::string replay_checkpoint;              // QEL_REPLAY_CHECKPOINT: CYCLES:FILE items by '|' (empty: none)
};

// Reads the variables; an empty QEL_STEM_CAPTURE, QEL_STEM_DELAY_BLOCKS or
// QEL_REPLAY_CHECKPOINT counts as unset. Throws std::runtime_error when
// QEL_STEM_DELAY_BLOCKS is not a decimal 32-bit number.
RouteEnvironment read_route_environment(const ProcessEnvironment& env);

// Stem role numbers in name order: 0 "identity", 1 "music", 2 "voice", 3 "rest".
constexpr uint8_t kStemRoleCount = 4;
// The role's name; empty for a number that names no role.
std::string stem_role_name(uint8_t role);

// The roles of a comma list, in list order; items that are not exactly a
// role name are skipped, and so is a role already listed.
std::vector<uint8_t> parse_stem_roles(const std::string& list);

// Replay checkpoints: the play session's (game cycle, file path) entries.
// Splits at '|'; each item is CYCLES ':' PATH, the cycles decimal. An item
// without ':' throws "QEL_REPLAY_CHECKPOINT needs CYCLES:FILE"; a cycle text
// that is not a number throws the standard conversion failure.
std::vector<ReplayCheckpoint> parse_replay_checkpoints(const std::string& text);

}  // namespace qel
