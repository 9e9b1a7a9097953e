// Enhancement levels: seven graded columns of 58 enhancement settings, written
// into a record, recognised in one, and the switch that turns ray tracing off.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

// Levels are known by number; -1 stands for no level.
enum EnhancementPreset : int {
    enhancement_level_0 = 0,
    enhancement_level_1,
    enhancement_level_2,
    enhancement_level_3,
    enhancement_level_4,
    enhancement_level_5,
    enhancement_level_6,
};

constexpr int kEnhancementLevels = 7;

// One row of the level table; exactly one of the three member pointers is set.
struct EnhancementRow {
    enum Kind { unsigned_value, bool_value, text_value } kind;
    std::uint32_t PcSettings::*number;
    bool PcSettings::*flag;
    std::string PcSettings::*text;
    std::array<const char*, kEnhancementLevels> texts;
    std::array<std::uint32_t, kEnhancementLevels> numbers;  // also the flags, as 0 and 1
};

const std::vector<EnhancementRow>& enhancement_rows();

// A graphics option the levels leave to the player, and why.
struct LevelsLeftOut {
    const char* key;
    const char* reason;
};
// Every graphics option without a row of the table; each other one has one.
const std::vector<LevelsLeftOut>& options_without_levels();

// The one traversal of the table: hands every row's member of `settings` and
// the level's value to `visitor` in row order. The visitor returns false to
// stop early. Levels outside 0..6 visit nothing.
template <class Settings, class Visitor>
void visit_enhancement_preset(Settings& settings, int level, Visitor&& visitor) {
    static_assert(std::is_same_v<std::remove_const_t<Settings>, PcSettings>);
    if (level < 0 || level >= kEnhancementLevels) return;
    for (const EnhancementRow& row : enhancement_rows()) {
        bool more = true;
        switch (row.kind) {
        case EnhancementRow::unsigned_value:
            more = visitor(settings.*row.number, row.numbers[level]);
            break;
        case EnhancementRow::bool_value:
            more = visitor(settings.*row.flag, row.numbers[level] != 0);
            break;
        case EnhancementRow::text_value:
            more = visitor(settings.*row.text, row.texts[level]);
            break;
        }
        if (!more) return;
    }
}

// Writes the 58 values of `level`; a level above 6 changes nothing.
void apply_enhancement_preset(PcSettings& settings, int level);

// The lowest level whose 58 values all equal the record's, or -1.
int matching_enhancement_preset(const PcSettings& settings);

// Sets every ray-tracing option to its fallback; true when anything changed.
bool graphics_disable_ray_tracing(PcSettings& settings);

}  // namespace qel
