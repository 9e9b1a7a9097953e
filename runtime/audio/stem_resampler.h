// Stem resampler: converts a stereo stream from the board's rate (about
// 31.25 kHz) to the device rate with a 128-tap Kaiser-windowed sinc whose
// 512-phase table is interpolated linearly between phases, so that nothing
// of the source's images survives above its band. Up to three streams that
// share one read position (the effects and the two stems) are filtered in one
// pass that interpolates each output sample's coefficients once; the AVX2
// kernels do this where the processor has AVX2, a portable loop elsewhere.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::stemdsp {

constexpr int kFirTaps = 128;
constexpr int kFirPhases = 512;
// The zero history a fresh resampler starts with, and the position of its
// first output sample: every output needs 64 input samples after it.
constexpr std::uint64_t kFirHistory = 64;
// Consumed samples are removed from the front of the histories in steps of this many.
constexpr std::uint64_t kFirCompactAt = 4096;

// Whether the processor supports AVX2 (decided at the first call).
bool resampler_has_avx2();
// Makes every pass use the portable loop even with AVX2 (tests and
// benchmarks compare the two); false returns to the processor's choice.
void set_fir_portable(bool portable);
// Whether passes now use the AVX2 kernels.
bool fir_uses_avx2();

// One output sample per channel of one, two or three stereo streams. `coef`
// and `delta` point at phase q's 128 coefficients and differences, `frac` is
// the fraction between phase q and q + 1, each x pointer at the first of the
// 128 input samples of its channel. Declared for tests and benchmarks; the
// AVX2 ones must be called only when resampler_has_avx2().
void fir128_stereo_avx2(const float* coef, const float* delta, float frac, const float* x_left,
                        const float* x_right, float& y_left, float& y_right);
void fir128_multi2_avx2(const float* coef, const float* delta, float frac, const float* a_left, const float* a_right,
                        const float* b_left, const float* b_right, float& y_a_left, float& y_a_right,
                        float& y_b_left, float& y_b_right);
void fir128_multi3_avx2(const float* coef, const float* delta, float frac, const float* a_left, const float* a_right,
                        const float* b_left, const float* b_right, const float* c_left, const float* c_right,
                        float& y_a_left, float& y_a_right, float& y_b_left, float& y_b_right, float& y_c_left,
                        float& y_c_right);
// The portable loop: `x` holds 2 x streams pointers (left, right of each
// stream), `y` receives 2 x streams samples.
void fir128_portable(const float* coef, const float* delta, float frac, int streams, const float* const* x,
                     float* y);
// The chosen kernel for 1..3 streams.
void fir128(const float* coef, const float* delta, float frac, int streams, const float* const* x, float* y);

struct Resampler {
    std::vector<float> coefficients;  // (kFirPhases + 1) x kFirTaps
    std::vector<float> deltas;        // kFirPhases x kFirTaps
    std::vector<float> left, right;   // input samples not yet discarded
    double position = static_cast<double>(kFirHistory);  // from the consumed offset, in source samples
    double designed_cutoff = -1.0;
    std::uint64_t consumed = 0;

    // Builds both tables for a cut-off ratio (device rate / source rate, at most 1).
    void design(double cutoff);
    // 64 zero samples per channel, position 64, consumed 0.
    void fresh();
    // History samples after the consumed offset.
    std::uint64_t unconsumed() const { return left.size() - consumed; }
    // Appends the interleaved stereo input to the histories and appends every
    // output sample that can be computed to `left_out` and `right_out`.
    void process(const float* src, std::uint64_t frames, double in_rate, double out_rate,
                 std::vector<float>& left_out, std::vector<float>& right_out);

    // Pass steps, shared with the joint pass of several streams.
    void append(const float* src, std::uint64_t frames);
    // Drops k samples from the front (logically; compacts every 4096).
    void consume(std::uint64_t k);
};

// The cut-off ratio of a conversion: min(1, out / in).
double fir_cutoff(double in_rate, double out_rate);

// Filters `count` streams (1..3) in one pass over the tables of streams[0],
// whose position drives the loop: every stream must hold the same unconsumed
// history and position (aligned). Each stream's input is appended first; its
// outputs go to outs[2s] (left) and outs[2s + 1] (right). Afterwards all
// streams share the main position and consumed step.
void process_aligned(Resampler* const* streams, const float* const* sources, int count, std::uint64_t frames,
                     double in_rate, double out_rate, std::vector<float>* const* outs);

}  // namespace qel::stemdsp
