// Runs a parser over mutated inputs: each case must be accepted or refused
// with the parser's own error, within the allocation limits (one request,
// and the number of requests, which also bounds a parser that loops); the
// counts are printed per parser ("fuzz NAME: ...") and recorded as test
// properties.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/fuzz/alloc_watch.h"
#include "tests/support/fuzz/mutations.h"

namespace qel::test::fuzz {

enum class Verdict { accepted, refused };

struct Tally {
    std::size_t cases = 0, accepted = 0, refused = 0;
    std::size_t largest = 0;  // the largest single allocation request
};

// Accepted when `parse` returns, refused when it throws `Error`.
template <class Error, class F>
Verdict refused_by(F&& parse) {
    try {
        parse();
        return Verdict::accepted;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const Error&) {
        return Verdict::refused;
    }
}

inline Verdict accepted_if(bool ok) { return ok ? Verdict::accepted : Verdict::refused; }

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file held in memory (no disk writes per case) under a path that any
// file reader opens: /proc/self/fd/N.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("fuzz-case", 0)) {
        if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void write(const Bytes& bytes) {
        if (::ftruncate(fd_, 0) != 0 ||
            (!bytes.empty() && ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())))
            throw std::runtime_error("cannot fill the memory file");
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

template <class Parse>
Tally run(const std::string& parser, const std::vector<Mutation>& cases, Parse&& parse, AllocLimits limits = {}) {
    Tally tally;
    for (const Mutation& m : cases) {
        ++tally.cases;
        const Bytes bytes = m.make();
        start_alloc_watch(limits);
        std::string escaped;
        Verdict verdict = Verdict::refused;
        try {
            verdict = parse(bytes);
        } catch (const std::bad_alloc&) {
            escaped = "std::bad_alloc";
        } catch (const std::exception& e) {
            escaped = std::string(typeid(e).name()) + ": " + e.what();
        } catch (...) {
            escaped = "an unknown exception";
        }
        const AllocReport report = stop_alloc_watch();
        tally.largest = std::max(tally.largest, report.largest);
        if (report.over_bytes)
            ADD_FAILURE() << parser << ", " << m.what << ": asked for " << report.largest << " bytes at once (limit "
                          << limits.max_bytes << ") from " << bytes.size() << " input bytes";
        else if (report.over_count)
            ADD_FAILURE() << parser << ", " << m.what << ": more than " << limits.max_count << " allocations";
        else if (!escaped.empty())
            ADD_FAILURE() << parser << ", " << m.what << ": " << escaped << " escaped the parser";
        (verdict == Verdict::accepted ? tally.accepted : tally.refused)++;
    }
    std::printf("fuzz %s: %zu cases, %zu accepted, %zu refused, largest request %zu bytes\n", parser.c_str(),
                tally.cases, tally.accepted, tally.refused, tally.largest);
    ::testing::Test::RecordProperty("fuzz_cases", std::to_string(tally.cases));
    ::testing::Test::RecordProperty("fuzz_refused", std::to_string(tally.refused));
    EXPECT_GT(tally.refused, 0u) << parser << ": no mutation was refused";
    return tally;
}

}  // namespace qel::test::fuzz
