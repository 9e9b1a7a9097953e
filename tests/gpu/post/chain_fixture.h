// A post chain on the recording device with the stand-in runtime, an output
// texture to present into and a source picture, for the chain and stage
// tests: one frame's list is recorded, executed and inspected.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "tests/gpu/post/fake_runtime.h"

namespace qel::post::test {

namespace fs = std::filesystem;

// The test's own folder for presets and the shader cache.
inline fs::path test_folder(const std::string& what) {
    const fs::path dir = fs::temp_directory_path() /
                         ("qel_post_" + what + "_" + std::to_string(getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The shader cache shared by the tests of one run, so that the shaders are
// compiled once.
inline std::string shared_data_root() {
    static const std::string root = [] {
        const fs::path p = fs::temp_directory_path() / ("qel_post_cache_" + std::to_string(getuid()));
        fs::create_directories(p);
        return p.string();
    }();
    return root;
}

inline fs::path write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// An output texture in the render-target state.
inline gpu::TextureDesc output_desc(std::uint32_t w, std::uint32_t h, gpu::Format format) {
    gpu::TextureDesc d;
    d.width = w;
    d.height = h;
    d.format = format;
    d.render_target = true;
    d.initial = gpu::state::render_target;
    d.name = "output";
    return d;
}

class RecordingChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_folder("chain");
        ChainSetup setup;
        setup.data_root = shared_data_root();
        setup.runtime = fake::table();
        chain = std::make_unique<PostChain>(device, setup);
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    }
    void TearDown() override {
        chain.reset();
        fs::remove_all(dir);
    }

    // An output texture of that size in the render-target state.
    Output make_output(std::uint32_t w, std::uint32_t h, gpu::Format format = gpu::Format::r8g8b8a8_unorm) {
        out_texture = device.create_texture(output_desc(w, h, format));
        device.write_descriptor(rtv, 0, out_texture);
        return Output{rtv, 0, format, w, h};
    }
    gpu::Resource make_source(std::uint32_t w, std::uint32_t h) {
        gpu::TextureDesc d;
        d.width = w;
        d.height = h;
        d.initial = gpu::state::pixel_shader_resource;
        d.name = "source";
        return device.create_texture(d);
    }
    // Records `body` into one list and runs it.
    template <class F>
    void frame(F&& body) {
        auto list = device.create_command_list();
        body(*list);
        list->close();
        device.execute(*list);
        ++frames;
    }
    // The constants of every native draw executed since `from`.
    std::vector<NativeConstants> draws(std::size_t from = 0) const {
        std::vector<NativeConstants> out;
        const auto& calls = device.executed();
        for (std::size_t i = from; i < calls.size(); ++i) {
            if (calls[i].op != "set_constants" || calls[i].bytes.size() != sizeof(NativeConstants)) continue;
            NativeConstants c;
            std::memcpy(&c, calls[i].bytes.data(), sizeof c);
            out.push_back(c);
        }
        return out;
    }
    std::string preset(const std::string& name) {
        return write_file(dir / name, "shaders = 1\nshader0 = pass.slang\n").string();
    }

    gpu::RecordingDevice device;
    std::unique_ptr<PostChain> chain;
    gpu::DescriptorHeap rtv;
    gpu::Resource out_texture;
    fs::path dir;
    int frames = 0;
};

}  // namespace qel::post::test
