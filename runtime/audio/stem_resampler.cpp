// Stem resampler: the windowed-sinc tables and the pass over the histories.
#include "runtime/audio/stem_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel::stemdsp {
namespace {

// Converts stereo streams between sample rates with a windowed-sinc filter kept as a table of
// phases. design() fills the table for a cut-off, append() adds input to the per-channel
// histories, and process_aligned() slides a fractional read position over them, producing one
// output frame per step. Consumed input is dropped from the histories only now and then, so
// positions count from `consumed` and not from the start of the vectors.
constexpr double kBandEdge = 0.474;  // of the source rate at cut-off 1
constexpr double kKaiserBeta = 10.0;

// Modified Bessel function of the first kind, order 0, as its power series.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = half / k;
        // Each term is the square of (x/2)^k / k!, built from the one before, so no factorial can
        // overflow.
        term *= f * f;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

}  // namespace

// Lowers the cut-off when the output rate is lower, to keep out aliases: 48000 to 44100 gives
// 0.91875. Raising the rate gives 1.
double fir_cutoff(double in_rate, double out_rate) { return std::min(1.0, out_rate / in_rate); }

void Resampler::design(double cutoff) {
    const double fc = kBandEdge * cutoff;
    const double i0_beta = bessel_i0(kKaiserBeta);
    // One row more than there are phases, so that the last phase also has a following row to take
    // its delta from.
    coefficients.assign(static_cast<std::size_t>(kFirPhases + 1) * kFirTaps, 0.0f);
    deltas.assign(static_cast<std::size_t>(kFirPhases) * kFirTaps, 0.0f);
    double phase[kFirTaps];
    for (int p = 0; p <= kFirPhases; ++p) {
        double sum = 0.0;
        for (int j = 0; j < kFirTaps; ++j) {
            const double t = static_cast<double>(p) / kFirPhases + 63.0 - j;
            const double u = t / 64.0;
            // Kaiser window. At the edge, such as p = kFirPhases with j = 0, t is 64 and u is 1,
            // so the weight is 0.
            const double w = std::fabs(u) < 1.0 ? bessel_i0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0_beta : 0.0;
            const double x = 2.0 * fc * t;
            // The centre of the sinc is set to its limit 1, as the formula would divide 0 by 0.
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            phase[j] = w * 2.0 * fc * sinc;
            sum += phase[j];
        }
        float* row = coefficients.data() + static_cast<std::size_t>(p) * kFirTaps;
        // Each row is scaled to sum to 1, so the level of a steady signal does not vary with the
        // phase.
        for (int j = 0; j < kFirTaps; ++j) row[j] = static_cast<float>(phase[j] / sum);
    }
    for (int p = 0; p < kFirPhases; ++p)
        for (int j = 0; j < kFirTaps; ++j) {
            const std::size_t i = static_cast<std::size_t>(p) * kFirTaps + j;
            deltas[i] = coefficients[i + kFirTaps] - coefficients[i];
        }
    designed_cutoff = cutoff;
}

void Resampler::fresh() {
    // Silence stands in for the input before the first frame, so the first filter windows have
    // something to read.
    left.assign(kFirHistory, 0.0f);
    right.assign(kFirHistory, 0.0f);
    position = static_cast<double>(kFirHistory);
    consumed = 0;
}

void Resampler::append(const float* src, std::uint64_t frames) {
    const std::size_t at = left.size();
    left.resize(at + frames);
    right.resize(at + frames);
    for (std::uint64_t i = 0; i < frames; ++i) {
        left[at + i] = src[2 * i];
        right[at + i] = src[2 * i + 1];
    }
}

void Resampler::consume(std::uint64_t k) {
    consumed += k;
    // Erasing from the front moves all the remaining samples, so it is put off until enough have
    // been consumed.
    if (consumed >= kFirCompactAt) {
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(consumed));
        right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(consumed));
        consumed = 0;
    }
}

void Resampler::process(const float* src, std::uint64_t frames, double in_rate, double out_rate,
                        std::vector<float>& left_out, std::vector<float>& right_out) {
    Resampler* self = this;
    std::vector<float>* outs[2] = {&left_out, &right_out};
    process_aligned(&self, &src, 1, frames, in_rate, out_rate, outs);
}

// Runs up to three stereo streams in step (x and y hold six channels). The first stream supplies
// the tables, the read position and the available length for all of them, so the others must hold
// as many unconsumed frames.
void process_aligned(Resampler* const* streams, const float* const* sources, int count, std::uint64_t frames,
                     double in_rate, double out_rate, std::vector<float>* const* outs) {
    Resampler& main = *streams[0];
    const double cutoff = fir_cutoff(in_rate, out_rate);
    if (cutoff != main.designed_cutoff) main.design(cutoff);
    for (int s = 0; s < count; ++s) {
        if (streams[s]->left.empty()) streams[s]->fresh();
        streams[s]->append(sources[s], frames);
    }

    // Input frames per output frame: 44100 to 48000 gives 0.91875.
    const double step = in_rate / out_rate;
    const std::uint64_t available = main.unconsumed();
    // Checked first because a negative difference must not be converted to an unsigned size.
    if (static_cast<double>(available) > kFirHistory + main.position) {
        const auto more =
            static_cast<std::size_t>((static_cast<double>(available) - kFirHistory - main.position) / step) + 2;
        for (int c = 0; c < 2 * count; ++c) outs[c]->reserve(outs[c]->size() + more);
    }

    const float* coef = main.coefficients.data();
    const float* delta = main.deltas.data();
    const float* x[6];
    float y[6];
    double position = main.position;
    // Stops while the filter window still lies within the input; the rest waits for the next call.
    while (static_cast<std::uint64_t>(position) + kFirHistory < available) {
        const auto n = static_cast<std::uint64_t>(position);
        const double f = position - static_cast<double>(n);
        // Splits the fraction into a table row and the remainder towards the next row: f *
        // kFirPhases = 10.25 gives q = 10 and r = 0.25. The limit keeps q on a row that has a
        // delta.
        const int q = std::min(kFirPhases - 1, static_cast<int>(f * kFirPhases));
        const auto r = static_cast<float>(f * kFirPhases - q);
        for (int s = 0; s < count; ++s) {
            // The window begins 63 frames before the read position. It is computed per stream
            // because `consumed` may differ between them.
            const std::uint64_t at = streams[s]->consumed + n - 63;
            x[2 * s] = streams[s]->left.data() + at;
            x[2 * s + 1] = streams[s]->right.data() + at;
        }
        const std::size_t row = static_cast<std::size_t>(q) * kFirTaps;
        fir128(coef + row, delta + row, r, count, x, y);
        for (int c = 0; c < 2 * count; ++c) outs[c]->push_back(y[c]);
        position += step;
    }
    // The reserved room that was not used stays with the reused buffers.

    const auto k = static_cast<std::uint64_t>(position) - 63;
    for (int s = 0; s < count; ++s) {
        // Keeps the 63 earlier frames the next window needs: position 1000.25 consumes 937 frames
        // and becomes 63.25.
        streams[s]->position = position - static_cast<double>(k);
        streams[s]->consume(k);
    }
}

}  // namespace qel::stemdsp
