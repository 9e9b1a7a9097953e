// A presented picture kept for a look after a failure: written as an opaque
// PNG into the working folder when the test has failed (which then says
// where it lies) or when QEL_TEST_KEEP_PICTURES is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/host/present/presenter.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::test {

inline void keep_picture(const PresentedPicture& pic, const std::string& file_name, bool failed) {
    if (!failed && std::getenv("QEL_TEST_KEEP_PICTURES") == nullptr) return;
    const std::string path = (std::filesystem::current_path() / file_name).string();
    previews::Image image;
    image.width = pic.width;
    image.height = pic.height;
    image.pixels.resize(pic.pixels.size());
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) image.pixels[i] = pic.pixels[i] | 0xFF000000u;
    const bool written = previews::write_png(path, image);
    if (failed) ADD_FAILURE() << (written ? "the picture is kept as " : "the picture could not be kept as ") << path;
}

}  // namespace qel::test
