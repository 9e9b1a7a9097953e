// Attract demo specs: a recorded stretch of gameplay shown on the title. A
// demo is a ".demo" spec file ("QEL_ATTRACT_DEMO_V1" text: title, shown
// window of game time, axes flag and a trace of guest RAM samples, one per
// second of the window) with its recorded inputs beside it in a ".inputs"
// input replay of the same stem.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qel {

class OutputPathGuard;

inline constexpr const char* kAttractDemoMagic = "QEL_ATTRACT_DEMO_V1";
inline constexpr std::uint64_t kDemoSampleCycles = 250000000;   // one second of game time

// Fifteen words of guest RAM that tell how a demo run is going.
struct AttractDemoSample {
    std::int32_t state = 0;                 // game state word
    std::int32_t players = 0;               // present players, bit p = player p
    std::int32_t clock = 0;                 // game clock word
    std::array<std::int32_t, 4> status{};   // per player; -1 when absent
    std::array<std::int32_t, 4> a{};        // per player: two rounded floats
    std::array<std::int32_t, 4> b{};
    bool operator==(const AttractDemoSample&) const = default;
};

struct AttractDemoSpec {
    std::string name;                 // the demo spec file's stem
    std::string title;                // free text, may be empty
    std::filesystem::path inputs;     // the demo spec path with ".inputs"
    std::filesystem::path path;       // the demo spec file
    std::uint64_t show_from = 0;      // first CPU cycle of the shown window, from boot
    std::uint64_t show_to = 0;        // last cycle of the window
    bool axes = false;                // the inputs' axes flag for the replay loader
    std::vector<AttractDemoSample> samples;   // sample i at show_from + i seconds
};

// Reads the sample through `read` (guest word at a virtual address). An
// empty `read` throws std::bad_function_call.
AttractDemoSample attract_demo_sample(const std::function<std::uint32_t(std::uint32_t)>& read);

// The fifteen words as signed decimals separated by single spaces: state,
// players, clock, then status, a and b of each player in turn.
std::string attract_demo_sample_text(const AttractDemoSample& sample);

// Writes the demo spec to `path` under a temporary name moved over the target,
// after `guard` (or a fresh guard) has accepted the path; a failed write
// throws std::runtime_error "cannot write attract demo PATH" and leaves any
// earlier file whole.
void attract_demo_spec_write(const AttractDemoSpec& spec, const std::filesystem::path& path,
                             const OutputPathGuard* guard = nullptr);

// Fills `spec` from the file; true when the demo spec is usable (a window with
// show_from < show_to and an existing inputs file). A missing file or a wrong
// first line answers false and leaves `spec` untouched.
bool attract_demo_spec_read(const std::filesystem::path& path, AttractDemoSpec& spec);

// The usable specs with at least one sample among the ".demo" files of
// `folder` (not its subfolders), sorted by name in byte order. Empty for an
// empty path or one that is not a folder.
std::vector<AttractDemoSpec> attract_demo_specs(const std::filesystem::path& folder);

}  // namespace qel
