// Damaged settings files: seeded mutations of the file the defaults save as
// are read by the strict load or refused with its error, and the forgiving
// load reads every one that still looks like a settings file, within the
// allocation limits; so are damaged settings profiles.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/presets/profile_store.h"
#include "runtime/settings/settings_file_report.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(SettingsFuzz, DamagedSettingsFiles) {
    test::ScratchDir dir;
    const std::string saved = dir.file("settings.ini");
    PcSettings{}.save(saved);
    std::ifstream in(saved, std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(good.empty());

    fz::MemoryFile file;
    fz::Plan plan;
    plan.seed = 701;
    const auto cases = fz::text_mutations(good, plan, 80);
    fz::run("settings file, strict", cases, [&](const fz::Bytes& b) {
        file.write(b);
        return fz::refused_by<std::runtime_error>([&] { PcSettings::load(file.path()); });
    });
    fz::run("settings file, forgiving", cases, [&](const fz::Bytes& b) {
        file.write(b);
        SettingsLoadReport report;
        return fz::refused_by<std::runtime_error>([&] {
            PcSettings::load(file.path(), report);
            if (!report.empty()) throw std::runtime_error("lines skipped");
        });
    });
}

TEST(SettingsFuzz, DamagedSettingsProfiles) {
    test::ScratchDir dir;
    const ProfileStore store(dir.file("qel_settings.ini"));
    store.save("Night", PcSettings{}, false);
    std::ifstream in(store.path_of("Night"), std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(good.empty());
    fz::Plan plan;
    plan.seed = 702;
    fz::run("settings profile", fz::text_mutations(good, plan, 40), [&](const fz::Bytes& b) {
        fz::write_file(store.path_of("Night"), b);
        return fz::refused_by<std::exception>([&] { store.load("Night"); });
    });
}

}  // namespace
}  // namespace qel
