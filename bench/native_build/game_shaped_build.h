// The native-build benchmark's guest program of the game's size and shape:
// written by its generator (game_shaped_program.py), compiled and linked with
// the guest cross compiler and its linker script, and kept in a folder named
// by a digest of everything that made it (the generator, the linker script,
// the fixtures' shared headers its sources include, the compiler and its
// flags, the generator's arguments, the size it is filled to). A changed
// generator or linker script makes a program of its own instead of reusing
// the one an older one made; a make stopped halfway leaves nothing the next
// one takes as made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::bench {

struct GameShapedSources {
    std::filesystem::path generator;      // game_shaped_program.py
    std::filesystem::path linker_script;  // game_shaped.ld
    std::filesystem::path include_dir;    // the fixtures' shared headers (*.h)
    std::string compiler;                 // the guest cross compiler
    std::vector<std::string> generator_args;
    std::uint64_t fill_to = 0;  // zero-fills the program to this size (0: as linked)
};

struct GameShapedProgram {
    std::filesystem::path elf;  // empty when the make failed
    bool made = false;          // false: an earlier make of the same inputs was reused
    std::string error;
};

// The digest naming a program of these inputs: 16 hexadecimal digits.
std::string game_shaped_key(const GameShapedSources& sources);

// The program of these inputs under dir/<key>/game_shaped.elf, made when no
// make of the same inputs finished there; every other entry of `dir` (the
// programs of older inputs) is removed once it is made.
GameShapedProgram game_shaped_program(const GameShapedSources& sources, const std::filesystem::path& dir);

// Seconds of the monotonic clock.
double now_seconds();

// Runs argv with its output appended to `log`; its exit status, 128 when a
// signal ended it, or -1 when it ran past cap_s seconds (0: no cap; its
// process group is then ended) or did not start.
int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log, unsigned cap_s = 0);

}  // namespace qel::bench
