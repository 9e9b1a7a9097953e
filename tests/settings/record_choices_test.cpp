// Every word of every catalog row whose choice reaches the renderer record
// gives that row a value of its own: the word names its value exactly (a
// word the record does not know is refused, not read as "off"), and no two
// words of one row give the same record unless the row says they share a
// meaning.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

bool same_values(const RendererRecord& a, const RendererRecord& b) {
    bool same = true;
#define QEL_TEST_SAME(member, variable, type, change, unset) same = same && a.member.value == b.member.value;
    QEL_RENDERER_RECORD_FIELDS(QEL_TEST_SAME)
#undef QEL_TEST_SAME
    return same;
}

// The record the settings ask for with every scene option given (the short
// form leaves out an option at its reader's default, which would tell a
// word read as that default apart from the default's own word).
RendererRecord complete_record(const PcSettings& s) {
    return renderer_record_over(renderer_record_of(s), renderer_scene_fields(s, true));
}

// Settings under which every choice can reach the record: the scene source
// on with a wide view, traced lighting on (reflections and volumetric light
// follow it), the material model on (its maps follow it), a CRT look (its
// source follows it), HDR (its decode follows it) and DLSS (its preset
// follows it).
PcSettings every_gate_open() {
    PcSettings s;
    s.scene_source = true;
    s.widescreen = true;
    s.ray_traced_lighting = "high";
    s.material_model = "pbr";
    s.custom_aspect = 2.0f;  // a custom shape of its own
    s.crt_preset = "royale";
    s.hdr = true;
    s.aa_mode = "dlss_quality";
    return s;
}

// The words of a row that mean one thing, as the row's own note says.
const std::map<std::string, std::set<std::set<std::string>>> kSharedMeanings = {
    // "auto and 4:3 follow the display's own shape when widescreen is on"
    {"aspect_ratio", {{"4:3", "auto"}}},
};

bool share_meaning(const std::string& key, const std::string& a, const std::string& b) {
    const auto row = kSharedMeanings.find(key);
    if (row == kSharedMeanings.end()) return false;
    for (const std::set<std::string>& words : row->second)
        if (words.count(a) && words.count(b)) return true;
    return false;
}

TEST(RecordChoices, EveryWordOfEveryRowThatReachesTheRecordGivesItsOwnValue) {
    const PcSettings base = every_gate_open();
    const RendererRecord base_record = complete_record(base);
    std::size_t rows = 0;
    for (const SettingInfo& row : setting_descriptors()) {
        if (!row.choice() || row.status == SettingStatus::stored_only || row.per_player()) continue;
        // A row reaches the record when one of its words changes it.
        std::vector<std::pair<std::string, RendererRecord>> made;
        bool reaches = false;
        for (const std::string& word : row.words) {
            PcSettings s = base;
            setting_assign(s, row, word, 0);
            RendererRecord r;
            try {
                r = complete_record(s);
            } catch (const std::exception& e) {
                ADD_FAILURE() << row.key << "=" << word << ": " << e.what();
                continue;
            }
            reaches = reaches || !same_values(r, base_record);
            made.emplace_back(word, std::move(r));
        }
        if (!reaches) continue;
        ++rows;
        for (std::size_t i = 0; i < made.size(); ++i) {
            for (std::size_t j = i + 1; j < made.size(); ++j) {
                if (share_meaning(row.key, made[i].first, made[j].first)) continue;
                EXPECT_FALSE(same_values(made[i].second, made[j].second))
                    << row.key << ": '" << made[i].first << "' and '" << made[j].first
                    << "' give the renderer the same record";
            }
        }
    }
    EXPECT_GT(rows, 0u);
    std::printf("%zu rows reach the renderer record\n", rows);
}

// A child process is given the record as its words and reads them with the
// record's own reader: each word of each row reaches it as the same value.
TEST(RecordChoices, EveryWordReachesAChildProcessAsTheSameValue) {
    const PcSettings base = every_gate_open();
    for (const SettingInfo& row : setting_descriptors()) {
        if (!row.choice() || row.status == SettingStatus::stored_only || row.per_player()) continue;
        for (const std::string& word : row.words) {
            PcSettings s = base;
            setting_assign(s, row, word, 0);
            const RendererRecord made = complete_record(s);
            const RendererRecord read = renderer_record_with(RendererRecord{}, renderer_record_pairs(made));
#define QEL_TEST_READ_BACK(member, variable, type, change, unset) \
    EXPECT_TRUE(made.member.value == read.member.value) << row.key << "=" << word << ": " << variable << "=" << made.member.words;
            QEL_RENDERER_RECORD_FIELDS(QEL_TEST_READ_BACK)
#undef QEL_TEST_READ_BACK
        }
    }
}

// Fault caught: the rows read by hand (bounce quality, translucent shadows,
// volumetrics, particles, geometry, the on/off switches, the HUD's style,
// scale and filter, the interpolation latency, ...) read a word they did not
// know as 0 or off, and said nothing.
TEST(RecordChoices, AWordNoRowKnowsIsRefusedByItsRowsKey) {
    const PcSettings base = every_gate_open();
    const RendererRecord base_record = complete_record(base);
    const std::string unknown = "no_such_word";
    for (const SettingInfo& row : setting_descriptors()) {
        if (!row.choice() || row.status == SettingStatus::stored_only || row.per_player()) continue;
        bool reaches = false;
        for (const std::string& word : row.words) {
            PcSettings s = base;
            setting_assign(s, row, word, 0);
            try {
                reaches = reaches || !same_values(complete_record(s), base_record);
            } catch (const std::exception&) {
                reaches = true;  // the walk over every word names it
            }
        }
        if (!reaches) continue;
        PcSettings s = base;
        try {
            setting_assign(s, row, unknown, 0);
        } catch (const std::exception&) {
            continue;  // a number's row: its type refuses the word itself
        }
        try {
            complete_record(s);
            ADD_FAILURE() << row.key << "='" << unknown << "' was read as a value of the record";
        } catch (const std::logic_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(row.key), std::string::npos) << what;
            EXPECT_NE(what.find(unknown), std::string::npos) << what;
        }
    }
}

// Fault caught: a level word the record's reader did not know read as
// "off" (a planted "dense" on living fog drew no fog and said nothing).
TEST(RecordChoices, AWordTheRecordDoesNotKnowIsRefused) {
    PcSettings s = every_gate_open();
    s.living_fog = "dense";
    EXPECT_THROW(renderer_record_of(s), std::logic_error);
    s.living_fog = "standard";
    EXPECT_EQ(renderer_record_of(s).living_fog.value, std::optional<StandardLevel>(StandardLevel::standard));
    s.aspect_ratio = "5:4";
    EXPECT_THROW(renderer_record_of(s), std::logic_error);
}

// The view shape and the samples reach the record as the setting's own
// values, not as words read back.
TEST(RecordChoices, TheViewShapeAndTheSamplesAreTheSettingsOwnValues) {
    PcSettings s = every_gate_open();
    const struct {
        const char* aspect;
        float ratio;
    } shapes[] = {{"16:10", 1.6f}, {"16:9", 16.0f / 9.0f}, {"21:9", 7.0f / 3.0f}, {"32:9", 32.0f / 9.0f}, {"auto", 0.0f}};
    for (const auto& c : shapes) {
        s.aspect_ratio = c.aspect;
        EXPECT_EQ(renderer_record_of(s).aspect.value, std::optional<ViewAspect>(ViewAspect{c.ratio})) << c.aspect;
    }
    s.aspect_ratio = "custom";
    s.custom_aspect = 2.3456789f;
    EXPECT_EQ(renderer_record_of(s).aspect.value, std::optional<ViewAspect>(ViewAspect{2.3456789f}))
        << "the setting's own float, not its seven digits read back";
    s.custom_aspect = 1.2f;
    EXPECT_EQ(renderer_record_of(s).aspect.value, std::optional<ViewAspect>(ViewAspect{4.0f / 3.0f}));
    const struct {
        const char* aa;
        std::uint32_t samples;
    } modes[] = {{"msaa2", 2}, {"msaa4", 4}, {"msaa8", 8}, {"off", 1}, {"dlaa", 1}};
    for (const auto& c : modes) {
        s.aa_mode = c.aa;
        EXPECT_EQ(renderer_record_of(s).msaa.value, std::optional<std::uint32_t>(c.samples)) << c.aa;
    }
}

}  // namespace
}  // namespace qel
