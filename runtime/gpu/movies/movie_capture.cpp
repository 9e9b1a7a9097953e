// Movie test captures written through the output guard and a durable write.
#include "runtime/gpu/movies/movie_capture.h"

#include <stdexcept>
#include <vector>

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/image/ppm_image.h"

namespace qel::movies {

// Checks the picture, asks the guard about the path, forms the whole PPM in memory and only then
// writes it, so a bad picture or a refused path throws before the target is touched. A separate
// helper turns a movie name into text usable inside a file name.
void write_movie_capture(const OutputPathGuard& guard, const std::string& path, const std::uint8_t* rgba, int width,
                         int height, std::uint64_t stride) {
    if (rgba == nullptr || width <= 0 || height <= 0 || stride < 4ull * static_cast<std::uint64_t>(width))
        throw std::runtime_error("a movie test capture needs a picture: " + path);
    guard.validate_output(path, kMovieCaptureRole);
    const std::vector<std::uint8_t> file =
        form_ppm_from_rgba(std::uint32_t(width), std::uint32_t(height), rgba, std::size_t(stride));
    write_file_durably(path, file.data(), file.size());
}

std::string capture_name_part(const std::string& name) {
    std::string out = name;
    bool dots_only = true;
    for (char& c : out) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) c = '_';
        if (c != '.') dots_only = false;
    }
    // A name such as ".." passes the character test above, yet names a folder, so it becomes "__".
    // An empty name also counts as dots only and stays empty.
    if (dots_only)
        for (char& c : out) c = '_';
    return out;
}

}  // namespace qel::movies
