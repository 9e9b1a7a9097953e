// The diagnostic switches the layers read from the environment and the test
// hooks they take (--test-spfx-*), read once per process; a layer keeps a
// copy that tests may replace.
#pragma once

#include <cstdint>
#include <string>

namespace qel::spfx {

struct LayerEnv {
    int log_level = 0;       // QEL_SPFX_LOG
    float test_dt = 0.0f;    // the test hook's step of frames without one, clamped to 0..0.05
    float reburst = 0.0f;    // the test hook's re-burst time, seconds
    bool test_stop_time = false;  // the test hook's still clock
    int pool = 0;            // QEL_SPFX_POOL
    std::string assets;      // QEL_SPFX_ASSETS: the folder searched first for the effects' pictures
};

// The switches as the start copy holds them now.
[[nodiscard]] LayerEnv read_layer_env();
// The process's values, read once.
[[nodiscard]] const LayerEnv& layer_env();

// The MurmurHash3 64-bit finaliser.
[[nodiscard]] constexpr std::uint64_t fmix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

}  // namespace qel::spfx
