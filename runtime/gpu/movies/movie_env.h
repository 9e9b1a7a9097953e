// Environment switches of the movie packs and the movie overlay, read in one
// place into a plain struct.
#pragma once

#include <string>
#include <vector>

namespace qel::movies {

struct MovieEnv {
    std::string movie_dir;        // QEL_MOVIE_DIR: the movie folder (empty: beside the program)
    int ahead = 8;                // QEL_MOVIE_AHEAD: frames decoded ahead, 1..32 (default 8)
    int log_level = 0;            // QEL_MOVIE_LOG: 0 unset, 2 when it begins with "2", else 1
    bool log_decodes = false;     // QEL_MOVIE_LOG begins with "3": one line per decoded frame
    std::string capture_folder;   // --test-movie-capture: folder of movie test captures
    std::vector<int> test_frames; // --test-movie-frames (default "45"), only with a capture folder

    int keep() const { return ahead + 6; }  // decoded frames kept in normal running
};

// Reads the switches from the given values (null: unset).
MovieEnv parse_movie_env(const char* movie_dir, const char* ahead, const char* log, const char* capture,
                         const char* test_frames);
// The process's switches, read from the environment once.
const MovieEnv& movie_env();

}  // namespace qel::movies
