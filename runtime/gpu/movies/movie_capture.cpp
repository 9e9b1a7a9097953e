// Movie test captures written through the output guard and a durable write.
#include "runtime/gpu/movies/movie_capture.h"

#include <stdexcept>
#include <vector>

#include "runtime/platform/files/durable_file.h"

namespace qel::movies {

void write_movie_capture(const OutputPathGuard& guard, const std::string& path, const std::uint8_t* rgba, int width,
                         int height, std::uint64_t stride) {
    if (rgba == nullptr || width <= 0 || height <= 0 || stride < 4ull * static_cast<std::uint64_t>(width))
        throw std::runtime_error("a movie test capture needs a picture: " + path);
    guard.validate_output(path, kMovieCaptureRole);
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    write_file_durably(path, DurableFileOptions{}, [&](DurableSink& sink) {
        sink.write(head.data(), head.size());
        std::vector<std::uint8_t> row(3u * static_cast<unsigned>(width));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = rgba + static_cast<std::uint64_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                row[3 * x + 0] = src[4 * x + 0];
                row[3 * x + 1] = src[4 * x + 1];
                row[3 * x + 2] = src[4 * x + 2];
            }
            sink.write(row.data(), row.size());
        }
    });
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
    if (dots_only)
        for (char& c : out) c = '_';
    return out;
}

}  // namespace qel::movies
