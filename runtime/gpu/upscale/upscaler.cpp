/*
 * Picks the upscaling backend for a technique and holds the arithmetic that goes with it: render
 * size, jitter length, texture bias and sharpness. Creation checks the request and hands it to one
 * backend factory, while the availability list is built separately from the adapter and the
 * library files. The sizing functions keep no state, so a render width from one can be fed to the
 * others. The matrix helpers at the end work on plain arrays of 16 floats.
 */
#include "runtime/gpu/upscale/upscaler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/platform/files/trusted_library.h"

namespace qel::upscale {

const char* techniqueName(Technique technique) {
    switch (technique) {
    case Technique::dlss: return "DLSS";
    case Technique::fsr: return "FSR";
    case Technique::xess: return "XeSS";
    default: return "none";
    }
}

const char* qualityName(Quality quality) {
    switch (std::int32_t(quality)) {
    case 0: return "native AA";
    case 1: return "ultra quality";
    case 2: return "quality";
    case 3: return "balanced";
    case 4: return "performance";
    default: return "ultra performance";
    }
}

// Device and output size are checked before the choice, so even the null upscaler needs them. A
// technique without a case of its own also gets the null upscaler.
std::unique_ptr<Upscaler> Upscaler::create(const CreateParams& params, std::string* error) {
    if (params.device == nullptr || params.outputWidth == 0 || params.outputHeight == 0) {
        detail::setError(error, "device and output size are required");
        return nullptr;
    }
    switch (params.technique) {
    case Technique::dlss: return detail::createDlss(params, error);
    case Technique::fsr: return detail::createFsr(params, error);
    case Technique::xess: return detail::createXess(params, error);
    default: return detail::createNull(params, error);
    }
}

void recommendedRenderSize(Technique technique, Quality quality, std::uint32_t outputWidth,
                           std::uint32_t outputHeight, std::uint32_t& renderWidth, std::uint32_t& renderHeight) {
    // Divisors per quality 0..5 (5 stands for every value above).
    static constexpr double kDlss[6] = {1.0, 1.5, 1.5, 1.0 / 0.58, 2.0, 3.0};
    static constexpr double kFsr[6] = {1.0, 1.5, 1.5, 1.7, 2.0, 3.0};
    static constexpr double kXess[6] = {1.0, 1.5, 1.7, 2.0, 2.3, 3.0};
    // Clamping keeps the table index valid for any quality value.
    const int q = std::clamp(int(quality), 0, 5);
    double d = 1.0;
    switch (technique) {
    case Technique::dlss: d = kDlss[q]; break;
    case Technique::fsr: d = kFsr[q]; break;
    case Technique::xess: d = kXess[q]; break;
    default: break;
    }
    // FSR truncates; the others round to nearest.
    const double r = technique == Technique::fsr ? 0.0 : 0.5;
    auto axis = [&](std::uint32_t out) {
        const double v = std::trunc(double(out) / d + r);
        // A tiny or zero output still yields one pixel, so callers can divide by the result.
        return std::max<std::uint32_t>(1, std::uint32_t(v));
    };
    renderWidth = axis(outputWidth);
    renderHeight = axis(outputHeight);
}

// The count grows with the area ratio: 1280 to 2560 is a ratio of 2, giving 8 * 4 = 32 phases.
// Native size, downscaling and a zero render width all give 8.
std::int32_t jitterPhaseCount(std::uint32_t renderWidth, std::uint32_t outputWidth) {
    if (renderWidth == 0) return 8;
    const double ratio = double(outputWidth) / double(renderWidth);
    const double n = std::trunc(8.0 * ratio * ratio + 0.5);
    // The cap comes before the cast because converting a double beyond the int32 range is
    // undefined.
    return n >= 9.0 ? std::int32_t(std::min(n, 2147483647.0)) : 8;
}

// Rendering 1280 for 2560 gives log2(0.5) = -1, one mip level sharper. Without upscaling the bias
// is 0, never positive.
float recommendedMipBias(std::uint32_t renderWidth, std::uint32_t outputWidth) {
    if (renderWidth == 0 || renderWidth >= outputWidth) return 0.0f;
    return float(std::log2(double(renderWidth) / double(outputWidth)));
}

InputPolicy inputPolicy(Technique technique, Quality quality) {
    InputPolicy p;
    if ((technique == Technique::fsr || technique == Technique::xess) && quality != Quality::native_aa)
        p.sharpness = 0.4f;
    return p;
}

// The order is fixed: none, DLSS, FSR, XeSS. Unavailable techniques stay in the list with a
// reason.
std::vector<Availability> enumerate(std::uint64_t adapter, std::uint32_t vendorId) {
    std::vector<Availability> out;
    out.push_back({Technique::none, true, {}, {}});
    Availability dlss{Technique::dlss, false, "not available", {}};
    detail::dlssAvailability(adapter, vendorId, dlss);
    out.push_back(std::move(dlss));
    for (const auto& [technique, library] : {std::pair{Technique::fsr, kFidelityFxLibrary},
                                             std::pair{Technique::xess, kXessLibrary}}) {
        Availability a{technique, false, {}, {}};
        const std::filesystem::path path = detail::dllPath(library);
        if (!detail::fileExists(path)) {
            a.reason = std::string(library) + " is not in the runtime_dlls folder";
        } else {
            // The version is read before the trust check, so a rejected library still reports it.
            a.version = detail::fileVersion(path);
            a.available = library_trusted(path, &a.reason);
        }
        out.push_back(std::move(a));
    }
    return out;
}

namespace detail {

void transpose4(const float in[16], float out[16]) {
    // The temporary lets in and out be the same array.
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[c * 4 + r] = in[r * 4 + c];
    std::copy(t, t + 16, out);
}

// Gauss-Jordan elimination on the matrix beside an identity, in double. On failure out is left
// untouched; in and out may be the same array.
bool inverse4(const float in[16], float out[16]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? double(in[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Written as a negated comparison so that a NaN pivot fails too.
        if (!(std::fabs(a[pivot][col]) >= 1e-30)) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        // Copied first, because the loop overwrites the pivot itself with 1.
        const double p = a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            if (f == 0.0) continue;
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = float(a[r][c + 4]);
    return true;
}

}  // namespace detail
}  // namespace qel::upscale
