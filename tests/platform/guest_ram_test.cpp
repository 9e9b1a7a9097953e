// Guest RAM reservation, the written-page query and the per-user folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/platform/guest_ram.h"

namespace qel {
namespace {

TEST(GuestRam, CommitsZeroedMemoryAndReservesTheRest) {
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(8 << 20));
    // Reads the first byte of each 4096-byte page, 2048 pages in 8 MiB; the write below then tries
    // the very last byte.
    for (size_t i = 0; i < (8u << 20); i += 4096) ASSERT_EQ(base[i], 0);
    base[(8 << 20) - 1] = 1;
    qel_guest_ram_release(base);
}

TEST(GuestRam, WrittenPagesReportedOnceInOrder) {
    const size_t size = 1 << 20;
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(size));
    std::vector<int32_t> pages(64);
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 64), 0);
    // Written out of order, at the middle, first and last byte of pages 5, 2 and 200; the answer
    // must be ascending page numbers.
    base[5 * 4096 + 17] = 1;
    base[2 * 4096] = 9;
    base[200 * 4096 + 4095] = 3;
    ASSERT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 64), 3);
    EXPECT_EQ(pages[0], 2);
    EXPECT_EQ(pages[1], 5);
    EXPECT_EQ(pages[2], 200);
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 64), 0) << "the query resets the watch";
    qel_guest_ram_release(base);
}

TEST(GuestRam, WrittenPagesRefusals) {
    const size_t size = 1 << 20;
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(size));
    std::vector<int32_t> pages(32769);
    // Nothing has been written yet, so the capacity of 32769 alone causes the refusal.
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 32769), -1);
    base[0] = 1;
    base[4096] = 1;
    // Two written pages fill a list of two, which counts as failure: the capacity must exceed the
    // number of written pages.
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 2), -1) << "count reached the capacity";
    int dummy;
    EXPECT_EQ(qel_guest_ram_written_pages(&dummy, 4, pages.data(), 2), -1) << "not guest RAM";
    qel_guest_ram_release(base);
}

TEST(UserDataPath, FollowsDataHome) {
    const char* old_data = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer getenv returned; later the pointer only
    // tells whether the variable was set.
    std::string saved_data = old_data ? old_data : "";
    const char* old_home = std::getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(user_data_path(), std::filesystem::path("/tmp/xdg/TolvaneAK"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(user_data_path(), std::filesystem::path("/home/u/.local/share/TolvaneAK"));
    ::unsetenv("HOME");
    // With neither variable set there is no folder to name, and the result is an empty path.
    EXPECT_TRUE(user_data_path().empty());
    // Both variables are unset by now, so one that was missing at the start needs no restoring.
    if (old_data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace qel
