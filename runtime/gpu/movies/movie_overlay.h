// The movie overlay: replaces the game's own cinematics with the frames of
// high-definition movie packs while the game keeps its timing, fades and
// sound. The run thread submits what the game shows; a decoder worker
// decodes the frames around it ahead of time; the main thread draws the
// matching frame into the interface layer (4:3 with bands, the game's fade,
// holes over the game's text) and names movie test captures; the scene
// renderer fetches frames through `hd_frame_hook`.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/gpu/movies/movie_env.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::movies {

// A screen area where the game draws text, in its 512 x 384 screen.
struct TextBox {
    std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The game's movie frame on screen, as the run hook probes it from guest RAM.
struct MovieShown {
    static constexpr int kMaxBoxes = 24;
    bool shown = false;
    std::string name;               // the game's movie path after "movies/"
    std::int32_t frame = -1;
    std::int32_t fade = 255;        // 0 full picture .. 255 black
    std::uint32_t play_id = 0;      // a change counts as a change of the frame
    std::uint64_t game_time = 0;    // guest CPU cycles at the probe
    bool has_text = false;
    std::int32_t box_count = 0;
    std::array<TextBox, kMaxBoxes> boxes{};
    // Diagnostics of the probe.
    std::int32_t probe_stage = 0;
    std::uint32_t probe_model = 0;
    std::uint32_t probe_blit = 0;
    std::int32_t probe_frame = 0;
    std::int32_t probe_movie = 0;
    std::int32_t text_entries = 0;
};

// An HD frame handed to another renderer: packed RGBA rows.
struct HdFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frame = -1;
};

using HdFrameHook = bool (*)(const char* name, int frame, HdFrame& out);
// Set while an overlay lives; the scene renderer calls it for movie textures.
// process-wide: the scene renderer's thread reaches the live movie overlay through it: they meet nowhere else
extern std::atomic<HdFrameHook> hd_frame_hook;
// Steady-clock milliseconds of the scene renderer's last rendered frame.
extern std::atomic<std::int64_t> renderer_heartbeat_ms;
using qel::steady_ms;

// Where the overlay's picture lives on the GPU: the platform's ImGui renderer
// back end makes RGBA32 textures and fills them. Main thread only.
class MovieTextureHost {
public:
    virtual ~MovieTextureHost() = default;
    virtual void* create_texture(int width, int height) = 0;
    virtual void update_texture(void* texture, const std::uint8_t* rgba, int width, int height) = 0;
    virtual void destroy_texture(void* texture) = 0;
};

}  // namespace qel::movies

namespace qel {

// "x0:y0-x1:y1" per box, comma separated; "none" without boxes.
std::string bands_text(const movies::MovieShown& shown);

class MovieOverlay {
public:
    // All decoded pictures together (decoded list, first frames, one in the
    // making) stay within this; each pack's picture size is checked against
    // its share before the pack is used.
    static constexpr std::uint64_t kMemoryBudget = 2ull << 30;

    struct Decoded {
        std::string name;
        std::int32_t frame = -1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::shared_ptr<std::vector<std::uint8_t>> pixels;
    };
    struct Statistics {
        std::uint64_t drawn = 0, drawn_older = 0;
        int most_behind_drawn = 0;
        std::uint64_t served = 0, served_older = 0;
        int most_behind_served = 0;
        std::uint64_t decoded_on_spot = 0, refused = 0;
    };

    // Starts the decoder worker and installs the renderer hook.
    explicit MovieOverlay(const movies::MovieEnv& env = movies::movie_env());
    ~MovieOverlay();
    MovieOverlay(const MovieOverlay&) = delete;
    MovieOverlay& operator=(const MovieOverlay&) = delete;

    // Reads the folder's manifest and replaces the movie state (an empty
    // path or a failed manifest leaves no movies).
    void load_pack(const std::filesystem::path& folder);
    bool available() const;
    void set_enabled(bool enabled);
    // A probe result from the run thread.
    void submit(const movies::MovieShown& shown);
    // The replacement test; on true `out` is the shown frame.
    bool want(movies::MovieShown& out, bool force) const;
    // Serves an HD frame to another renderer.
    bool hd_frame(const char* name, int frame, movies::HdFrame& out);
    // Whether an HD frame replaces the game's movie picture now.
    bool active() const;

    // Main thread, inside the ImGui frame: draws the HD picture into the
    // background draw list. Needs a texture host to draw anything.
    void set_texture_host(movies::MovieTextureHost* host);
    void draw(bool integer_scaling);
    // Releases the overlay's texture while the ImGui back end still exists.
    void shutdown_imgui();
    // The path of a movie test capture due now, or empty.
    std::string capture_due();

    // "name frame" of the HD frame last drawn or served, or empty.
    std::string showing() const;
    Statistics statistics() const;  // main thread
    // The decoded list and first-frame map as (name, frame) pairs.
    std::vector<std::pair<std::string, int>> decoded_frames() const;
    std::vector<std::pair<std::string, int>> first_frames() const;

private:
    bool want_locked(movies::MovieShown& out, bool force) const;
    void request_locked(const std::string& name, int frame);
    void trim_locked();
    std::uint64_t picture_budget_locked() const;
    void worker();

    struct Texture {
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0;
        void* id = nullptr;
        bool registered = false;
        std::string name;
        int frame = -1;
    };

    const movies::MovieEnv env_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;

    std::filesystem::path folder_;
    std::map<std::string, std::uint32_t> movies_;
    bool enabled_ = false;
    movies::MovieShown current_;
    std::uint64_t change_time_ = 0;
    std::uint32_t last_play_id_ = 0;
    std::string logged_name_;
    std::int32_t logged_stage_ = -1;
    std::uint32_t logged_blit_ = 0;
    std::string request_name_;
    int request_frame_ = -1;
    std::vector<Decoded> decoded_;
    std::map<std::string, Decoded> first_;
    std::string label_;
    Statistics stats_;        // served and refused, under the mutex
    Statistics drawn_;        // drawn frames, main thread only
    std::uint64_t late_logged_ = 0;

    std::unique_ptr<Texture> texture_;
    movies::MovieTextureHost* host_ = nullptr;
    std::set<std::pair<std::string, int>> captured_;

    std::thread thread_;
};

}  // namespace qel
