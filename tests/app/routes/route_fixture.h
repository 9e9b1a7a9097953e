// Helpers of the device-route tests: a platform sink and board hooks that
// record what the routes hand them, and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/app/routes/audio_route.h"
#include "runtime/app/routes/platform_sink.h"
#include "runtime/machine/machine.h"

namespace qel::testing {

struct RecordingSink : PlatformSink {
    // Holds the pointers as handed over, not copies of the samples, so a test may read through
    // them only while the caller's buffers still live and hold that block.
    struct Block {
        const int16_t* samples;
        uint64_t frames;
        uint32_t rate_num, rate_den;
        const int16_t* music;
        const int16_t* voice;
    };
    // Handed out by value at each call, so a test's change reaches the route the next time it
    // asks.
    AudioEnhancement options;
    std::vector<Block> blocks;
    std::vector<uint8_t> rooms;

    AudioEnhancement audio_enhancement() const override { return options; }
    void set_host_audio_room(uint8_t room) override { rooms.push_back(room); }
    void submit_qsn_audio(const int16_t* samples, uint64_t frames, uint32_t rate_num, uint32_t rate_den,
                          const int16_t* music, const int16_t* voice) override {
        blocks.push_back({samples, frames, rate_num, rate_den, music, voice});
    }
};

// Every role list the route tells the board, and every guest-RAM poll.
struct BoardRecord {
    std::vector<std::vector<uint8_t>> told;
    std::vector<std::pair<const uint8_t*, std::size_t>> polls;
};
// The hooks are plain functions with no object to write to, so they share this one record for the
// whole process. RouteTest empties it before each test.
inline BoardRecord& board_record() {
    static BoardRecord record;
    return record;
}
// Copies the roles, so the caller may reuse its array. A count of 0 adds an empty list, which
// differs from never being told.
inline void record_stems(const uint8_t* roles, uint32_t count) {
    board_record().told.emplace_back(roles, roles + count);
}
inline void record_poll(const uint8_t* ram, std::size_t size) { board_record().polls.emplace_back(ram, size); }

inline AudioRouteHooks recording_hooks() {
    AudioRouteHooks hooks;
    hooks.stems_poll = &record_poll;
    hooks.set_qsn_stems = &record_stems;
    return hooks;
}

// A file that can't be opened reads as an empty string, so check that it exists where the
// difference matters.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RouteTest : public ::testing::Test {
protected:
    static constexpr uint64_t kRam = 4u << 20;
    RouteTest() : machine(kRam) {
        // The record outlives a test, so entries of the previous one would otherwise be counted
        // here.
        board_record() = {};
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, so the folder is emptied first, which also clears what an aborted run
        // left.
        dir = std::filesystem::temp_directory_path() / ("qel_routes_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~RouteTest() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    Machine machine;
    RecordingSink sink;
    std::filesystem::path dir;
};

}  // namespace qel::testing
