// Environment switches of the movie packs and the movie overlay, and the
// movie player's test captures (test hooks).
#include "runtime/gpu/movies/movie_env.h"

#include <cstdlib>
#include <string_view>
#include "runtime/platform/process/start_environment.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel::movies {

namespace {

// A decimal integer with an optional sign; false on anything else or overflow.
bool parse_int(std::string_view text, long long& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        // Checked before the multiplication, so v stays below about 10 to the 12th and cannot
        // overflow; callers narrow the range further.
        if (v > 100000000000LL) return false;
        v = v * 10 + (c - '0');
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

// Bad values never fail the start: a field whose text does not parse keeps its default.
MovieEnv parse_movie_env(const char* movie_dir, const char* ahead, const char* log, const char* capture,
                         const char* test_frames) {
    MovieEnv env;
    if (movie_dir != nullptr) env.movie_dir = movie_dir;
    long long a = 0;
    // Zero, negative and unreadable values leave the default of 8, while 100 is cut to 32.
    if (ahead != nullptr && parse_int(ahead, a) && a > 0) env.ahead = a > 32 ? 32 : static_cast<int>(a);
    if (log != nullptr) {
        // Only the first character counts, and "3" gives level 1 together with the per-decode
        // lines.
        env.log_level = log[0] == '2' ? 2 : 1;
        env.log_decodes = log[0] == '3';
    }
    if (capture != nullptr && capture[0] != '\0') {
        env.capture_folder = capture;
        std::string_view list = test_frames != nullptr ? std::string_view(test_frames) : std::string_view("45");
        while (true) {
            std::size_t comma = list.find(',');
            std::string_view piece = list.substr(0, comma);
            long long v = 0;
            // Unusable pieces are skipped without ending the list: "45,,x,90" gives 45 and 90. The
            // range test makes the cast to int exact.
            if (!piece.empty() && parse_int(piece, v) && v >= -2147483647LL && v <= 2147483647LL)
                env.test_frames.push_back(static_cast<int>(v));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return env;
}

const MovieEnv& movie_env() {
    // Built on the first call and shared from then on, so later changes to the switches have no
    // effect. An empty frame list is passed as null because only null selects the default "45"; an
    // empty string would select no frames.
    static const MovieEnv env =
        parse_movie_env(qel::start_value("QEL_MOVIE_DIR"), qel::start_value("QEL_MOVIE_AHEAD"), qel::start_value("QEL_MOVIE_LOG"),
                        qel::test_hooks().movie_capture.c_str(),
                        qel::test_hooks().movie_frames.empty() ? nullptr : qel::test_hooks().movie_frames.c_str());
    return env;
}

}  // namespace qel::movies
