// The frame's pass list: the renderer's README gives the same passes in the
// same order as the list record_frame runs, and every pass has its own name.
#include "runtime/renderer/core/frame_pass_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {
namespace {

// The numbered list of the README's section on the frame's passes: the
// name in backticks that opens each item.
std::vector<std::string> readme_passes() {
    std::ifstream in(std::filesystem::path(QEL_SOURCE_DIR) / "runtime/renderer/README.md");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t begin = all.find("## The frame's passes");
    const std::size_t end = all.find("\n## ", begin + 1);
    if (begin == std::string::npos) return {};
    const std::string section = all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const std::regex item(R"((^|\n)(\d+)\. `([a-z0-9_]+)`)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), item); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoul((*it)[2].str()), names.size() + 1) << "the README numbers its passes in order";
        names.push_back((*it)[3].str());
    }
    return names;
}

TEST(FramePassList, TheReadmeListsThePassesOfTheFrameInTheirOrder) {
    std::vector<std::string> code;
    for (const FramePass& p : frame_passes()) code.emplace_back(p.name);
    EXPECT_EQ(readme_passes(), code);
}

TEST(FramePassList, EveryPassHasItsOwnNameAndRoutine) {
    std::set<std::string_view> names;
    for (const FramePass& p : frame_passes()) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
        EXPECT_NE(p.run, nullptr) << p.name;
    }
    EXPECT_LE(frame_passes().size(), kMaxFramePasses);
}

}  // namespace
}  // namespace qel::scene_render
