// What a player's window run shows at its end, however the end came (a close,
// a signal, the window or its X connection gone): exit 0 with no X error,
// the saves line before a STOP line in the words of that end, and every
// unlock the run announced on disk with no save left half moved.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/app/child_process.h"
#include "tests/support/text_file.h"

namespace qel::testing {

inline void expect_an_orderly_end(const ChildResult& r, std::string_view stop_words) {
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("X Error of failed request"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("did not finish in time"), std::string::npos) << r.err;
    const std::size_t stop = r.out.find("STOP user_exit: ");
    ASSERT_NE(stop, std::string::npos) << r.out << r.err;
    EXPECT_LT(r.out.find("Play saves: "), stop) << "no saves line before the STOP report\n" << r.out;
    EXPECT_EQ(r.out.compare(stop, stop_words.size(), stop_words), 0) << r.out.substr(stop, 100);
}

// `said` is what the run printed up to the end; returns the unlock totals read.
inline std::string expect_unlocks_kept(const std::filesystem::path& saves, const std::string& said) {
    const std::string totals = read_text(saves / "achievements.ini");
    if (said.find("Achievement unlocked: First Blood") != std::string::npos) {
        EXPECT_NE(totals.find("\nunlocked.first_blood="), std::string::npos) << totals;
    }
    for (const auto& e : std::filesystem::directory_iterator(saves))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " left in the save folder";
    return totals;
}

}  // namespace qel::testing
