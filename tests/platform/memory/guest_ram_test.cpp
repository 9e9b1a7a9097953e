// Guest RAM reservation, the written-page query, clearing, the allocator of
// buffers that start zero and the per-user folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/platform/memory/guest_ram.h"
#include "runtime/platform/memory/zeroed_allocator.h"

namespace qel {
namespace {

TEST(GuestRam, CommitsZeroedMemoryAndReservesTheRest) {
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(8 << 20));
    for (size_t i = 0; i < (8u << 20); i += 4096) ASSERT_EQ(base[i], 0);
    base[(8 << 20) - 1] = 1;
    qel_guest_ram_release(base);
}

TEST(GuestRam, WrittenPagesReportedOnceInOrder) {
    const size_t size = 1 << 20;
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(size));
    std::vector<int32_t> pages(64);
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 64), 0);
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
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 32769), -1);
    base[0] = 1;
    base[4096] = 1;
    EXPECT_EQ(qel_guest_ram_written_pages(base, size, pages.data(), 2), -1) << "count reached the capacity";
    int dummy;
    EXPECT_EQ(qel_guest_ram_written_pages(&dummy, 4, pages.data(), 2), -1) << "not guest RAM";
    qel_guest_ram_release(base);
}

// Clearing hands whole pages back and writes the ragged ends; the pages it
// changed show as written, and memory outside guest RAM is simply cleared.
TEST(GuestRam, ZeroClearsEveryByteAndReportsTheChangedPages) {
    const size_t size = 1 << 20;
    auto* base = static_cast<uint8_t*>(qel_guest_ram_allocate(size));
    std::vector<int32_t> pages(300);
    for (size_t i = 0; i < size; i += 997) base[i] = uint8_t(i | 1);
    (void)qel_guest_ram_written_pages(base, size, pages.data(), 300);
    struct Range {
        size_t start, length;
    };
    for (const Range r : {Range{0, size}, Range{100, 3 * 4096}, Range{4096, 4096}, Range{4980, 50}, Range{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "start " << r.start << " length " << r.length);
        for (size_t i = 0; i < size; i += 997) base[i] = uint8_t(i | 1);
        (void)qel_guest_ram_written_pages(base, size, pages.data(), 300);
        qel_guest_ram_zero(base + r.start, r.length);
        for (size_t i = 0; i < size; i += 997) {
            const bool cleared = i >= r.start && i < r.start + r.length;
            ASSERT_EQ(base[i], cleared ? 0 : uint8_t(i | 1)) << i;
        }
        // The changed pages: those where a marked byte was cleared.
        std::vector<int32_t> changed;
        for (size_t i = 0; i < size; i += 997)
            if (i >= r.start && i < r.start + r.length && (changed.empty() || changed.back() != int32_t(i / 4096)))
                changed.push_back(int32_t(i / 4096));
        const int64_t n = qel_guest_ram_written_pages(base, size, pages.data(), 300);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::vector<int32_t>(pages.begin(), pages.begin() + n), changed);
        base[r.start] = 7;  // a cleared page takes writes again
        EXPECT_EQ(base[r.start], 7);
    }
    qel_guest_ram_release(base);

    std::vector<uint8_t> plain(10000, 0xAB);
    qel_guest_ram_zero(plain.data() + 3, 9000);
    EXPECT_EQ(plain[2], 0xAB);
    EXPECT_EQ(std::count(plain.begin() + 3, plain.begin() + 9003, 0), 9000);
    EXPECT_EQ(plain[9003], 0xAB);
}

TEST(ZeroedAllocator, VectorsStartZeroAndOtherwiseBehaveAsUsual) {
    std::vector<uint32_t, ZeroedAllocator<uint32_t>> big(1 << 20);
    EXPECT_EQ(std::count(big.begin(), big.end(), 0u), 1 << 20);
    std::vector<uint16_t, ZeroedAllocator<uint16_t>> filled(5000, 0xBEEF);
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 0xBEEF), 5000);
    big[7] = 3;
    const auto copy = big;
    EXPECT_EQ(copy[7], 3u);
    EXPECT_TRUE(copy == big);
    big.resize(big.size() + 100);  // grown elements are zero too
    EXPECT_EQ(std::count(big.end() - 100, big.end(), 0u), 100);
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> empty;
    empty.resize(0);
    EXPECT_TRUE(empty.empty());
}

TEST(UserDataPath, FollowsDataHome) {
    const char* old_data = std::getenv("XDG_DATA_HOME");
    std::string saved_data = old_data ? old_data : "";
    const char* old_home = std::getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(user_data_path(), std::filesystem::path("/tmp/xdg/TolvaneAK"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(user_data_path(), std::filesystem::path("/home/u/.local/share/TolvaneAK"));
    ::unsetenv("HOME");
    EXPECT_TRUE(user_data_path().empty());
    if (old_data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace qel
