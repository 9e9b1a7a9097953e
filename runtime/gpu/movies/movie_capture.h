// Movie test captures: a picture written as a binary PPM after the run's
// output guard accepted the path, under a temporary name moved over the target.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/platform/files/output_path_guard.h"

namespace qel::movies {

inline constexpr const char* kMovieCaptureRole = "movie test capture";

// Writes `width` x `height` RGBA pixels (row y at rgba + y x stride) as RGB.
// Throws std::runtime_error (or qel::DurableFileError) when the path is
// refused or cannot be written; the target then stays as it was.
void write_movie_capture(const OutputPathGuard& guard, const std::string& path, const std::uint8_t* rgba, int width,
                         int height, std::uint64_t stride);

// A movie name made safe as one file-name component: characters other than
// letters, digits, '-', '_' and '.' become '_', and a name of dots only too.
std::string capture_name_part(const std::string& name);

}  // namespace qel::movies
