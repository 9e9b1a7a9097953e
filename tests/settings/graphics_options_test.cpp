// The graphics option table: what every option must have. Each is a
// settings descriptor with a graphics option number, in that number's
// order, once; it sits in one of the four groups, has its label and help,
// needs ray tracing exactly when its descriptor says so, and decides no
// timing of its own. Its choices are words of its setting, each once, with
// a label and a cost class that never falls along the dropdown (the last is
// the top choice, the first costs nothing); its default is one of them,
// named only when it is not the first, and the settings record starts at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

TEST(GraphicsOptionTable, EveryOptionHasWhatAnOptionMust) {
    const std::vector<GraphicsOption>& table = graphics_options();
    ASSERT_FALSE(table.empty());
    const std::set<std::string> groups = {"upscaling", "lighting", "materials", "effects"};
    std::set<std::string> keys;
    int last_number = 0;
    for (const GraphicsOption& o : table) {
        SCOPED_TRACE(o.key);
        EXPECT_TRUE(keys.insert(o.key).second) << "once in the table";
        const SettingInfo* row = setting_descriptor(o.key);
        ASSERT_NE(row, nullptr) << "every option is a setting";
        EXPECT_GT(row->menu_text.option, last_number) << "in its option number's order";
        last_number = row->menu_text.option;
        EXPECT_EQ(o.member, std::get<std::string PcSettings::*>(row->member));
        EXPECT_EQ(groups.count(o.group), 1u);
        ASSERT_NE(o.label, nullptr);
        EXPECT_FALSE(std::string(o.label).empty());
        ASSERT_NE(o.help, nullptr);
        EXPECT_GT(std::string(o.help).size(), 20u);
        EXPECT_EQ(o.needs == GraphicsOption::needs_ray_tracing, row->menu_text.ray_tracing);
        EXPECT_EQ(o.applies, 0) << "the menu's apply timing decides";

        ASSERT_GE(o.choices.size(), 2u) << "a choice offers two at least";
        std::set<std::string> values;
        for (std::size_t i = 0; i < o.choices.size(); ++i) {
            const OptionChoice& c = o.choices[i];
            EXPECT_TRUE(values.insert(c.value).second) << c.value << " twice";
            EXPECT_NE(std::find(row->words.begin(), row->words.end(), c.value), row->words.end())
                << c.value << " is no word of the setting";
            EXPECT_FALSE(c.label.empty()) << c.value;
            EXPECT_GE(c.cost, 0);
            EXPECT_LE(c.cost, 3);
            if (i > 0) {
                EXPECT_GE(c.cost, o.choices[i - 1].cost) << c.value << " costs less than the choice before it";
            }
        }
        EXPECT_EQ(o.choices.front().cost, 0) << "the first choice costs nothing";
        const std::string def = option_default(o);
        EXPECT_EQ(values.count(def), 1u) << "the default " << def << " is a choice";
        EXPECT_EQ(def, row->default_value);
        EXPECT_EQ(o.default_value != nullptr, def != o.choices.front().value) << "named only when not the first";
        EXPECT_EQ(PcSettings{}.*o.member, def) << "the settings record starts at the default";
    }
    // Every descriptor with an option number is in the table.
    std::size_t numbered = 0;
    for (const SettingInfo& row : setting_descriptors()) numbered += row.menu_text.option > 0;
    EXPECT_EQ(table.size(), numbered);
    EXPECT_EQ(&graphics_options(), &table) << "built once";
}

TEST(GraphicsOptionTable, LookupFindsOptionsOnly) {
    for (const GraphicsOption& o : graphics_options()) EXPECT_EQ(find_graphics_option(o.key), &o) << o.key;
    const GraphicsOption* gore = find_graphics_option("gore");
    ASSERT_NE(gore, nullptr);
    EXPECT_EQ(gore->member, &PcSettings::gore);
    EXPECT_EQ(find_graphics_option("aa_mode"), nullptr) << "a setting without an option number";
    EXPECT_EQ(find_graphics_option("Gore"), nullptr) << "keys are exact";
}

}  // namespace
}  // namespace qel
