// The documents of docs/: every "docs/..." path that the program's texts,
// the scripts and the documents themselves name lies in the tree, every
// relative link of a document leads to a file, and the settings table of
// docs/pc_settings_menu.md is the one --list-settings prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/settings/settings_catalog.h"

#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const fs::path kTop = QEL_SOURCE_DIR;

using testing::read_text;

// The project's own text files: sources, scripts, build files and documents
// (the build folders left out).
std::vector<fs::path> tree_texts() {
    std::vector<fs::path> files = {kTop / "README.md", kTop / "CMakeLists.txt"};
    for (const char* folder : {"runtime", "tools", "translated", "bench", "cmake", "docs", "tests"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kTop / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext == ".cpp" || ext == ".h" || ext == ".md" || ext == ".sh" || ext == ".txt" || ext == ".cmake")
                files.push_back(entry.path());
        }
    }
    return files;
}

TEST(Documents, EveryNamedDocumentIsInTheTree) {
    // A path that starts at a word boundary with "docs/" and ends with a file
    // extension.
    const std::regex named(R"((^|[^A-Za-z0-9_./-])(docs/[A-Za-z0-9_./-]*[A-Za-z0-9_]\.[a-z]+))");
    std::set<std::string> documents;
    for (const fs::path& file : tree_texts()) {
        const std::string text = read_text(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
            const std::string document = (*it)[2].str();
            documents.insert(document);
            EXPECT_TRUE(fs::is_regular_file(kTop / document))
                << fs::relative(file, kTop).string() << " names " << document << ", which is not in the tree";
        }
    }
    // The documents that --help, --list-settings and the settings file name.
    for (const char* document : {"docs/play_mode.md", "docs/native_boot.md", "docs/pc_settings_menu.md",
                                 "docs/controls.md", "docs/audio/STEMS.md"})
        EXPECT_EQ(documents.count(document), 1u) << document << " is no longer named";
}

TEST(Documents, RelativeLinksLeadToFiles) {
    const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
    std::size_t links = 0;
    for (const fs::path& file : tree_texts()) {
        if (file.extension() != ".md") continue;
        const std::string text = read_text(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
            ++links;
            const fs::path target = file.parent_path() / (*it)[1].str();
            EXPECT_TRUE(fs::exists(target)) << fs::relative(file, kTop).string() << " links to " << (*it)[1].str();
        }
    }
    EXPECT_GT(links, 0u);
}

TEST(Documents, SettingsTableIsTheCatalog) {
    const std::string text = read_text(kTop / "docs" / "pc_settings_menu.md");
    const std::string begin = "<!-- settings catalog begin -->\n";
    const std::string end = "<!-- settings catalog end -->\n";
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    ASSERT_LT(from, to);
    EXPECT_TRUE(text.substr(from + begin.size(), to - from - begin.size()) == pc_menu::settings_listing())
        << "the table of docs/pc_settings_menu.md differs from the settings catalog; "
           "tools/settings_doc.sh writes it again";
}

}  // namespace
}  // namespace qel
