// Helpers of the Voodoo2 PCI-window tests: a device with a small drawable
// layout, register offsets by name, the command-FIFO window and failure texts.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

namespace pci_test {

using qel::graphics::VoodooDevice;
using Impl = VoodooDevice::Impl;
using Time = Impl::Time;

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kCommandWindow = 0x200000;
constexpr uint32_t kCommandRing = 0x100000;  // byte address of the ring in frame-buffer memory

inline uint8_t reg(const char* name) {
    const int index = qel::glide::register_index(name);
    if (index < 0) throw std::invalid_argument(std::string("no register ") + name);
    return uint8_t(index);
}

// Window offset of a register addressed to all chips.
inline uint32_t at(const char* name) { return uint32_t(reg(name)) * 4; }

inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

inline std::unique_ptr<VoodooDevice> make_device(VoodooDevice::Callbacks callbacks = {}) {
    auto device = std::make_unique<VoodooDevice>(std::move(callbacks));
    device->raster().set_render_options(1, 1);
    return device;
}

inline void put(VoodooDevice& d, const char* name, uint32_t value) { d.write(at(name), value, kAll); }

inline uint32_t fbi(VoodooDevice& d, const char* name) { return d.raster().register_value(0, reg(name)); }

// Init registers open, 64-pixel rows, colour buffers at 0 and 0x2000 and the
// auxiliary buffer at 0x4000, drawing clipped to 64 x 64.
inline void small_layout(VoodooDevice& d, uint32_t init_enable = 1) {
    d.set_init_enable(init_enable, kAll);
    put(d, "fbiInit1", 1u << 4);
    put(d, "fbiInit2", 2u << 11);
    put(d, "clipLeftRight", 64);
    put(d, "clipLowYHighY", 64);
}

// Command FIFO on, holes counted, ring of 16 pages at kCommandRing, nothing
// written yet.
inline void command_fifo_on(VoodooDevice& d) {
    d.set_init_enable(d.impl().init_enable | 1, kAll);
    put(d, "fbiInit7", 1u << 8);
    put(d, "cmdFifoBaseAddr", (kCommandRing >> 12) | (((kCommandRing >> 12) + 15) << 16));
    put(d, "cmdFifoAMin", kCommandRing - 4);
    put(d, "cmdFifoAMax", kCommandRing - 4);
    put(d, "cmdFifoRdPtr", kCommandRing);
}

// Appends words to the command FIFO through the window, in order.
struct CommandWriter {
    VoodooDevice& device;
    uint32_t offset = 0;
    void operator()(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            device.write(kCommandWindow + offset, w, kAll);
            offset += 4;
        }
    }
    void operator()(const std::vector<uint32_t>& words) {
        for (uint32_t w : words) {
            device.write(kCommandWindow + offset, w, kAll);
            offset += 4;
        }
    }
};

inline std::vector<uint8_t> framebuffer(VoodooDevice& d, size_t bytes = 0x8000) {
    d.raster().flush();
    const auto fb = d.raster().framebuffer_storage();
    return std::vector<uint8_t>(fb.begin(), fb.begin() + std::min(bytes, fb.size()));
}

template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct Write {
    const char* name;
    uint32_t value;
};

// Drawing state shared by every form of the test triangle.
inline std::vector<Write> drawing_state() {
    return {{"fbzMode", 1u << 0 | 1u << 9 | 1u << 14}, {"color1", 0x00336699}, {"fastfillCMD", 0}};
}

// A Gouraud triangle in the fixed-point vertex and gradient registers.
inline std::vector<Write> raw_triangle() {
    return {{"vertexAx", 2 * 16},  {"vertexAy", 2 * 16},  {"vertexBx", 40 * 16},
            {"vertexBy", 5 * 16},  {"vertexCx", 6 * 16},  {"vertexCy", 44 * 16},
            {"startR", 0xFF << 12}, {"dRdX", uint32_t(-(3 << 12)) & 0xFFFFFF},
            {"startG", 0x40 << 12}, {"dGdY", 2 << 12},    {"triangleCMD", 0}};
}

// A stall deadline far enough ahead that nothing drains during a test.
inline void hold_fifos(VoodooDevice& d) { d.impl().stall_deadline = d.impl().device_time.plus(1'000'000'000'000'000'000ull); }

}  // namespace pci_test
