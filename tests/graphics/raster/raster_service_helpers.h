// Helpers of the raster service tests: register indexes by name, float bits
// and a service run on one thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"

namespace raster_service_test {

using qel::graphics::VoodooRaster;

inline uint16_t reg(const char* name) {
    const int index = qel::glide::register_index(name);
    if (index < 0) throw std::invalid_argument(std::string("no register ") + name);
    return uint16_t(index);
}

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

inline std::unique_ptr<VoodooRaster> make_raster() {
    auto raster = std::make_unique<VoodooRaster>();
    raster->set_render_options(1, 1);
    return raster;
}

// The message of the std::exception a call throws ("" when none).
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline uint16_t fb_word(VoodooRaster& r, uint32_t byte_address) {
    uint16_t v;
    std::memcpy(&v, r.framebuffer_storage().data() + byte_address, 2);
    return v;
}

}  // namespace raster_service_test
