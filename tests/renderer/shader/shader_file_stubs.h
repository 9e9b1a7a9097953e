// Test helper: the built-in shader files with some of them replaced by
// stand-in texts (markers or small stubs), for SceneShaderFeatures::files.
#pragma once

#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::test {

class ShaderFileStubs {
public:
    ShaderFileStubs(std::initializer_list<std::pair<std::string_view, std::string>> stubs) {
        const auto built_in = gpu::embedded_shader_files();
        files_.assign(built_in.begin(), built_in.end());
        for (const auto& [name, text] : stubs) {
            texts_.push_back(text);
            bool found = false;
            for (gpu::EmbeddedShaderFile& f : files_)
                if (f.name == name) {
                    f.text = texts_.back();
                    found = true;
                }
            if (!found) files_.push_back({name, texts_.back()});
        }
    }
    std::span<const gpu::EmbeddedShaderFile> files() const { return files_; }

private:
    std::deque<std::string> texts_;  // stable places for the views
    std::vector<gpu::EmbeddedShaderFile> files_;
};

}  // namespace qel::test
