// Guest RAM reservation, the written-page query, clearing, the allocator of
// buffers that start zero and the per-user folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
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

// The two watchers, the kernel's write tracking (where this machine has it)
// and the compare of all of RAM, against a reference copy the test keeps:
// each query reports exactly the pages whose contents changed since the
// last, whoever wrote them.
class GuestRamWatch : public testing::TestWithParam<bool> {
protected:
    static constexpr size_t kSize = 2 << 20;
    void SetUp() override {
        base = static_cast<uint8_t*>(qel_guest_ram_allocate(kSize, GetParam()));
        seen.assign(kSize, 0);
        if (!GetParam()) {
            ASSERT_FALSE(qel_guest_ram_kernel_tracked(base));
        } else if (!qel_guest_ram_kernel_tracked(base)) {
            std::printf("the kernel does not track writes here: the compare is tested twice\n");
        }
    }
    void TearDown() override { qel_guest_ram_release(base); }
    // The pages that differ from the reference, which then takes them.
    std::vector<int32_t> changed(size_t size = kSize) {
        std::vector<int32_t> out;
        for (size_t off = 0; off < size; off += 4096) {
            const size_t len = std::min<size_t>(4096, size - off);
            if (std::memcmp(base + off, seen.data() + off, len) == 0) continue;
            std::memcpy(seen.data() + off, base + off, len);
            out.push_back(int32_t(off / 4096));
        }
        return out;
    }
    std::vector<int32_t> query(size_t size = kSize, int64_t capacity = 1024) {
        std::vector<int32_t> pages(size_t(capacity), -1);
        const int64_t n = qel_guest_ram_written_pages(base, size, pages.data(), capacity);
        if (n < 0) return {-1};
        return std::vector<int32_t>(pages.begin(), pages.begin() + n);
    }
    uint8_t* base = nullptr;
    std::vector<uint8_t> seen;
};

TEST_P(GuestRamWatch, ReportsExactlyTheChangedPagesWhoeverWroteThem) {
    EXPECT_EQ(query(), std::vector<int32_t>{}) << "fresh RAM is zero, as the copy is";
    struct Round {
        const char* what;
        void (*write)(uint8_t*);
    };
    const Round rounds[] = {
        {"scattered bytes", [](uint8_t* b) { b[3 * 4096 + 1] = 1; b[0] = 2; b[511 * 4096 + 4095] = 3; }},
        {"the same values again", [](uint8_t* b) { b[3 * 4096 + 1] = 1; b[0] = 2; }},
        {"a change undone before the query", [](uint8_t* b) { b[40 * 4096] = 9; b[40 * 4096] = 0; }},
        {"a run of whole pages", [](uint8_t* b) { std::memset(b + 100 * 4096, 0x5A, 20 * 4096); }},
        {"another thread",
         [](uint8_t* b) {
             std::thread t([b] { b[200 * 4096 + 7] = 4; b[201 * 4096] = 5; });
             t.join();
         }},
        {"the kernel, through read()",
         [](uint8_t* b) {
             int fds[2];
             ASSERT_EQ(::pipe(fds), 0);
             const char text[] = "written by the kernel";
             ASSERT_EQ(::write(fds[1], text, sizeof text), ssize_t(sizeof text));
             ASSERT_EQ(::read(fds[0], b + 300 * 4096 + 4090, sizeof text), ssize_t(sizeof text));
             ::close(fds[0]);
             ::close(fds[1]);
         }},
        {"clearing, partly over unwritten pages", [](uint8_t* b) { qel_guest_ram_zero(b + 98 * 4096, 30 * 4096); }},
        {"a page written again after clearing", [](uint8_t* b) { b[110 * 4096] = 6; }},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        r.write(base);
        const std::vector<int32_t> expected = changed();
        EXPECT_EQ(query(), expected);
        EXPECT_EQ(query(), std::vector<int32_t>{}) << "the query resets the watch";
    }
}

TEST_P(GuestRamWatch, AQueryStoppedAtItsCapacityOrShortOfThePageLosesNothing) {
    for (int p = 0; p < 10; ++p) base[size_t(p) * 8192] = uint8_t(p + 1);
    EXPECT_EQ(query(kSize, 4), std::vector<int32_t>{-1}) << "count reached the capacity";
    // The pages it compared before it stopped count as seen; the rest are
    // reported by the next query.
    EXPECT_EQ(query(), (std::vector<int32_t>{8, 10, 12, 14, 16, 18}));

    // A range ending inside a page compares only its part of the page; what
    // was written after that part shows in the next query of the whole.
    base[5 * 4096 + 10] = 1;
    base[5 * 4096 + 3000] = 2;
    EXPECT_EQ(query(5 * 4096 + 100), std::vector<int32_t>{5});
    EXPECT_EQ(query(5 * 4096 + 100), std::vector<int32_t>{});
    EXPECT_EQ(query(), std::vector<int32_t>{5});
}

// A child forked with the RAM queries its own copy exactly, and its queries
// leave the parent's watch alone: the parent still sees what it wrote.
TEST_P(GuestRamWatch, AForkedChildsQueriesLeaveTheParentsWatchAlone) {
    base[7 * 4096] = 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        base[9 * 4096] = 2;
        std::vector<int32_t> pages(16);
        const bool first = qel_guest_ram_written_pages(base, kSize, pages.data(), 16) == 2 && pages[0] == 7 &&
                           pages[1] == 9;
        base[11 * 4096] = 3;
        const bool second = qel_guest_ram_written_pages(base, kSize, pages.data(), 16) == 1 && pages[0] == 11;
        ::_exit(first && second ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's queries of its own copy";
    base[13 * 4096] = 4;
    EXPECT_EQ(query(), (std::vector<int32_t>{7, 13})) << "the parent's pages, and none of the child's";
}

// Two watches of one RAM and the written-page query: each takes every write
// once, whatever the others took before it; peeking leaves the count, and a
// keeper forgets what it wrote itself. Without the kernel's tracking a take
// reports every page.
TEST_P(GuestRamWatch, EachWatchTakesEveryWriteApartFromTheOthers) {
    WrittenPageWatch all(base, kSize), part(base + 64 * 4096, 64 * 4096);
    std::vector<uint8_t> pages;
    const auto marked = [&pages] {
        std::vector<int32_t> out;
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i]) out.push_back(int32_t(i));
        return out;
    };
    base[3 * 4096] = 1;
    base[70 * 4096] = 2;
    EXPECT_EQ(query(), (std::vector<int32_t>{3, 70})) << "the query takes them first";
    if (!qel_guest_ram_kernel_tracked(base)) {
        EXPECT_FALSE(all.take(pages));
        EXPECT_EQ(marked().size(), kSize / 4096);
        EXPECT_FALSE(part.peek(pages));
        EXPECT_EQ(marked().size(), 64u);
        return;
    }
    ASSERT_TRUE(all.take(pages));
    EXPECT_EQ(marked(), (std::vector<int32_t>{3, 70}));
    ASSERT_TRUE(part.take(pages));
    EXPECT_EQ(marked(), std::vector<int32_t>{6}) << "page 70, counted from the watched start";
    ASSERT_TRUE(all.take(pages));
    EXPECT_EQ(marked(), std::vector<int32_t>{});

    base[5 * 4096] = 3;
    base[9 * 4096] = 4;
    ASSERT_TRUE(all.peek(pages));
    EXPECT_EQ(marked(), (std::vector<int32_t>{5, 9}));
    base[5 * 4096 + 1] = 5;   // the keeper's own write
    std::vector<uint8_t> own(kSize / 4096);
    own[5] = 1;
    all.forget(own);
    ASSERT_TRUE(all.take(pages));
    EXPECT_EQ(marked(), std::vector<int32_t>{9});

    // A whole overwrite made ready in one step counts as written for all.
    qel_guest_ram_prepare_overwrite(base + 100 * 4096, 3 * 4096);
    std::memset(base + 100 * 4096, 7, 3 * 4096);
    ASSERT_TRUE(all.take(pages));
    EXPECT_EQ(marked(), (std::vector<int32_t>{100, 101, 102}));
    ASSERT_TRUE(part.take(pages));
    EXPECT_EQ(marked(), (std::vector<int32_t>{36, 37, 38}));
    EXPECT_EQ(query(), (std::vector<int32_t>{5, 9, 100, 101, 102}));

    // A watch outlives its memory: it reports everything from then on.
    auto* other = static_cast<uint8_t*>(qel_guest_ram_allocate(1 << 20, GetParam()));
    WrittenPageWatch gone(other, 1 << 20);
    qel_guest_ram_release(other);
    EXPECT_FALSE(gone.take(pages));
    EXPECT_EQ(marked().size(), 256u);
}

INSTANTIATE_TEST_SUITE_P(Watchers, GuestRamWatch, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "KernelTracking" : "WholeCompare";
                         });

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
