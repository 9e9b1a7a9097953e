// Whole lines: each line reaches the stream's buffer in one write, so lines
// printed by threads at the same time stay whole, as the session log's tee
// and the C library's stdout (both of which lock per write) keep them.
#include "runtime/platform/process/whole_line.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// A buffer that takes each write under a lock, as a shared console does,
// and remembers every write it was given.
class LockedBuffer : public std::streambuf {
public:
    std::vector<std::string> writes;
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        writes.emplace_back(s, std::size_t(n));
        text.append(s, std::size_t(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

private:
    std::mutex mutex_;
};

TEST(WholeLine, EachLineIsOneWriteAndThreadsNeverSplitALine) {
    LockedBuffer buffer;
    std::ostream out(&buffer);
    out << std::unitbuf;
    write_whole_line(out, "Board reset 1 (Exit to Menu) at game time 0.004 s");
    ASSERT_EQ(buffer.writes.size(), 1u);
    EXPECT_EQ(buffer.writes[0], "Board reset 1 (Exit to Menu) at game time 0.004 s\n");

    buffer.text.clear();
    auto writer = [&](char who) {
        for (int i = 0; i < 2000; ++i) write_whole_line(out, std::string(40, who) + " " + std::to_string(i));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::istringstream lines(buffer.text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_GE(line.size(), 42u) << line;
        EXPECT_EQ(line.find_first_not_of(line[0]), 40u) << "a line mixed with another: " << line;
    }
    EXPECT_EQ(count, 4000);
}

}  // namespace
}  // namespace qel
