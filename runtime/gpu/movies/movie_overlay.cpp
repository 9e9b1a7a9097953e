// The movie overlay: probe hand-over, the replacement test, the decoder
// worker, the renderer hook, drawing into the interface layer and the movie
// test captures.
#include "runtime/gpu/movies/movie_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>
#include <system_error>

#include "runtime/gpu/movies/movie_capture.h"
#include "runtime/gpu/movies/movie_drawing.h"
#include "runtime/gpu/movies/movie_pack.h"

namespace qel::movies {

// process-wide: the scene renderer's thread reaches the live movie overlay through it: they meet nowhere else
std::atomic<HdFrameHook> hd_frame_hook{nullptr};
// Compared with steady_ms(): while the value is recent, want_locked without force holds back the
// overlay's own drawing, and capture_due treats the picture as enhanced.
std::atomic<std::int64_t> renderer_heartbeat_ms{0};

}  // namespace qel::movies

namespace qel {

namespace fs = std::filesystem;
using movies::HdFrame;
using movies::MovieShown;

namespace {

// The game's frame holds still this long (cycles, about 88 ms) before the
// HD picture gives way to the game's own.
constexpr std::uint64_t kStillCycles = 21929824;
constexpr std::int64_t kRendererRecentMs = 300;

// process-wide: the scene renderer's thread reaches the live movie overlay through it: they meet nowhere else
std::atomic<MovieOverlay*> g_overlay{nullptr};
std::atomic<int> g_hd_calls_in_flight{0};

// Counts itself in before it loads the overlay pointer. The destructor clears the pointer and then
// waits for the count to reach zero, so a call either sees null or finishes before the overlay
// goes away.
bool hd_frame_trampoline(const char* name, int frame, HdFrame& out) {
    g_hd_calls_in_flight.fetch_add(1);
    MovieOverlay* overlay = g_overlay.load();
    bool ok = overlay != nullptr && overlay->hd_frame(name, frame, out);
    g_hd_calls_in_flight.fetch_sub(1);
    return ok;
}

void print_out(const std::string& line) {
    std::cout << line << std::flush;
}

double seconds(std::uint64_t cycles) { return static_cast<double>(cycles) / 250000000.0; }

// Greatest frame of `name` not above `frame` (the first on a tie), or null.
const MovieOverlay::Decoded* newest_not_after(const std::vector<MovieOverlay::Decoded>& list, const std::string& name,
                                              int frame) {
    const MovieOverlay::Decoded* best = nullptr;
    for (const auto& d : list)
        if (d.name == name && d.frame <= frame && (best == nullptr || d.frame > best->frame)) best = &d;
    return best;
}

// Opens `pack` and decodes `frame` into a new RGBA vector; throws with the reason.
MovieOverlay::Decoded decode_frame(movies::PackReader& reader, const std::string& name, int frame) {
    const auto& h = reader.header();
    MovieOverlay::Decoded d;
    d.name = name;
    d.frame = frame;
    d.width = static_cast<int>(h.width);
    d.height = static_cast<int>(h.height);
    // The 4ull makes the size a 64-bit product, so width times height is not first formed in 32
    // bits.
    d.pixels = std::make_shared<std::vector<std::uint8_t>>(4ull * h.width * h.height);
    if (!reader.decode_rgba(static_cast<std::uint32_t>(frame), d.pixels->data(), 4ull * h.width))
        throw std::runtime_error("frame does not decode");
    return d;
}

}  // namespace

// Lists the boxes for the log as x0:y0-x1:y1, joined by commas, for example "10:300-500:340". The
// count is clamped because it indexes a fixed array.
std::string bands_text(const MovieShown& shown) {
    const int count = std::clamp(shown.box_count, 0, MovieShown::kMaxBoxes);
    if (count == 0) return "none";
    std::ostringstream out;
    for (int i = 0; i < count; ++i) {
        const auto& b = shown.boxes[i];
        if (i > 0) out << ',';
        out << b.x0 << ':' << b.y0 << '-' << b.x1 << ':' << b.y1;
    }
    return out.str();
}

// The worker starts first and the hook is published last, so a failed thread start throws with
// neither global pointing at a half-built overlay.
MovieOverlay::MovieOverlay(const movies::MovieEnv& env) : env_(env) {
    try {
        thread_ = std::thread([this] { worker(); });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
    g_overlay.store(this);
    movies::hd_frame_hook.store(&hd_frame_trampoline);
}

MovieOverlay::~MovieOverlay() {
    // The order matters. Clearing the hook stops new callers; clearing the pointer turns away
    // those that already read the hook; the wait lets calls already inside finish. Only then may
    // the worker be stopped and the members destroyed.
    movies::hd_frame_hook.store(nullptr);
    g_overlay.exchange(nullptr);
    while (g_hd_calls_in_flight.load() > 0) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the worker cannot test the flag, miss the notification and then
        // sleep for good. A decode in progress is finished before the join returns.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (drawn_.drawn > 0)
        std::fprintf(stderr,
                     "MOVIE PLAYBACK: %llu Enhanced draws, %llu showed an older frame than the game (decoder behind), "
                     "at most %d frames behind\n",
                     static_cast<unsigned long long>(drawn_.drawn), static_cast<unsigned long long>(drawn_.drawn_older),
                     drawn_.most_behind_drawn);
    if (stats_.served > 0 || stats_.refused > 0)
        std::fprintf(stderr,
                     "HD MOVIE RENDERER: %llu frames served, %llu showed an older frame (at most %d behind), %llu first "
                     "frames decoded on the spot, %llu requests refused\n",
                     static_cast<unsigned long long>(stats_.served),
                     static_cast<unsigned long long>(stats_.served_older), stats_.most_behind_served,
                     static_cast<unsigned long long>(stats_.decoded_on_spot),
                     static_cast<unsigned long long>(stats_.refused));
    // A texture still registered with the back end is left to it; only the
    // overlay's own copy of the pixels goes here.
}

// The folder is read before the lock is taken, so drawing and the renderer hook do not wait for
// it. All pictures and the current request are dropped even when loading fails, which leaves no
// movies and so the game's own picture.
void MovieOverlay::load_pack(const fs::path& folder) {
    movies::EnhancedSet set;
    std::string error;
    const bool ok = !folder.empty() && movies::load_enhanced(folder, set, &error);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        movies_.clear();
        decoded_.clear();
        first_.clear();
        request_name_.clear();
        request_frame_ = -1;
        folder_ = ok ? set.folder : fs::path();
        if (ok) movies_ = set.movies;
    }
    wake_.notify_all();
    if (env_.log_level > 0)
        print_out("HD movies: " +
                  (ok ? std::to_string(set.movies.size()) + " movies in " + set.folder.string() : error) + "\n");
}

bool MovieOverlay::available() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !movies_.empty();
}

void MovieOverlay::set_enabled(bool enabled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = enabled;
    }
    wake_.notify_all();
}

// Decides whether the HD picture should replace the game's at this moment; the caller holds the
// mutex, and `out` is written only on true. With `force`, the fade and the renderer heartbeat are
// ignored, which lets submit keep frames decoding while nothing is to be drawn here.
bool MovieOverlay::want_locked(MovieShown& out, bool force) const {
    if (!enabled_ || movies_.empty() || !current_.shown) return false;
    if (!force) {
        if (current_.fade > 254) return false;
        // A recent heartbeat means the scene renderer is at work, so the overlay does not draw a
        // second picture over it.
        if (movies::steady_ms() - movies::renderer_heartbeat_ms.load() < kRendererRecentMs) return false;
    }
    if (current_.game_time - change_time_ > kStillCycles) return false;
    // The map holds the frame count of each movie, so a movie of 100 frames accepts 0 to 99.
    auto it = movies_.find(current_.name);
    if (it == movies_.end() || current_.frame < 0 || static_cast<std::uint32_t>(current_.frame) >= it->second)
        return false;
    out = current_;
    return true;
}

bool MovieOverlay::want(MovieShown& out, bool force) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return want_locked(out, force);
}

// Asking again for the same frame does nothing, so repeated calls during one game frame do not
// wake the worker. The caller holds the mutex.
void MovieOverlay::request_locked(const std::string& name, int frame) {
    if (name == request_name_ && frame == request_frame_) return;
    request_name_ = name;
    request_frame_ = frame;
    wake_.notify_all();
}

// Takes the game's latest movie state, notes when it last changed, and passes the frame on to the
// worker.
void MovieOverlay::submit(const MovieShown& shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown.shown) {
        // The comparison needs the previous state, so it must come before current_ is replaced
        // below. A new play of the same movie counts as a change even at the same frame number.
        if (shown.name != current_.name || !current_.shown || shown.play_id != last_play_id_ ||
            shown.frame != current_.frame) {
            change_time_ = shown.game_time;
            last_play_id_ = shown.play_id;
        }
        if (shown.name != logged_name_) {
            logged_name_ = shown.name;
            if (env_.log_level >= 1) {
                std::ostringstream line;
                line << "Movie shown: " << shown.name << " frame " << shown.frame << " at game time "
                     << seconds(shown.game_time) << " s";
                if (shown.has_text)
                    line << " (with text: " << shown.text_entries << " entries, boxes kept " << bands_text(shown) << ")";
                line << '\n';
                print_out(line.str());
            }
        }
    } else {
        // Forgetting the name makes the same movie log its line again the next time it appears.
        logged_name_.clear();
    }
    if (env_.log_level == 2 && (shown.probe_stage != logged_stage_ || shown.probe_blit != logged_blit_)) {
        logged_stage_ = shown.probe_stage;
        logged_blit_ = shown.probe_blit;
        std::ostringstream line;
        line << "Movie probe: reject " << shown.probe_stage << " model " << shown.probe_model << " blit 0x" << std::hex
             << shown.probe_blit << std::dec << " frame " << shown.probe_frame << " movie " << shown.probe_movie
             << " at " << seconds(shown.game_time) << " s\n";
        print_out(line.str());
    }
    current_ = shown;
    MovieShown wanted;
    if (want_locked(wanted, true)) request_locked(wanted.name, wanted.frame);
}

// Throws out the least useful pictures until the limit is met. Another movie's go first, then
// frames more than three behind the request, then those furthest from it. With frame 100
// requested, frame 95 scores -1005, 110 scores -10 and 97 scores -3, so 95 is the first to leave.
void MovieOverlay::trim_locked() {
    const std::size_t keep = static_cast<std::size_t>(env_.keep());
    // A loop, because hd_frame adds pictures without trimming and more than one may be over the
    // limit.
    while (decoded_.size() > keep) {
        std::size_t victim = 0;
        long lowest = 0;
        for (std::size_t i = 0; i < decoded_.size(); ++i) {
            const Decoded& d = decoded_[i];
            long value;
            if (d.name != request_name_)
                value = -1000000;
            else if (d.frame < request_frame_ - 3)
                value = static_cast<long>(d.frame - request_frame_) - 1000;
            else
                value = -static_cast<long>(std::abs(d.frame - request_frame_));
            if (i == 0 || value < lowest) {
                lowest = value;
                victim = i;
            }
        }
        decoded_.erase(decoded_.begin() + static_cast<long>(victim));
    }
}

// Shares the memory budget evenly among the kept frames, one first frame for each movie and two
// more. With the default of 8 ahead and 3 movies that is 14 + 2 + 3 = 19 shares. The divisor
// cannot be zero, since keep() is at least 7.
std::uint64_t MovieOverlay::picture_budget_locked() const {
    const std::uint64_t pictures = static_cast<std::uint64_t>(env_.keep()) + 2 + movies_.size();
    return kMemoryBudget / pictures;
}

// Decodes one frame per turn, choosing the work anew each time so that a changed request takes
// effect after the current frame. Frames near the request come first; opening frames of the movies
// are fetched only when that window is full. The mutex is held except while opening and decoding.
void MovieOverlay::worker() {
    struct Role {
        std::unique_ptr<movies::PackReader> reader;
        fs::path pack;  // readers are keyed by pack path, so a new folder reopens
    };
    // Two readers, so that fetching another movie's first frame does not close the pack being
    // played.
    Role play, first;
    auto close_all = [&] {
        play = Role{};
        first = Role{};
    };
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        if (stop_) break;
        if (movies_.empty() && (play.reader || first.reader)) {
            close_all();
            continue;
        }
        std::string name;
        int frame = -1;
        bool is_first = false;
        auto movie = movies_.find(request_name_);
        if (movie != movies_.end() && request_frame_ >= 0) {
            // The window stops at the movie's end: with 8 ahead, request 10 covers 10 to 17, but
            // only 10 and 11 in a movie of 12 frames.
            const long end = std::min<long>(static_cast<long>(request_frame_) + env_.ahead, movie->second);
            auto held_first = first_.find(request_name_);
            for (long i = request_frame_; i < end && frame < 0; ++i) {
                // A frame already kept in first_ is not decoded a second time; draw and hd_frame
                // both look there too.
                if (held_first != first_.end() && held_first->second.frame == i) continue;
                bool held = std::any_of(decoded_.begin(), decoded_.end(),
                                        [&](const Decoded& d) { return d.name == request_name_ && d.frame == i; });
                if (!held) {
                    name = request_name_;
                    frame = static_cast<int>(i);
                }
            }
        }
        if (frame < 0) {
            for (const auto& [n, count] : movies_) {
                (void)count;
                if (first_.count(n) == 0) {
                    name = n;
                    frame = 0;
                    is_first = true;
                    break;
                }
            }
        }
        if (frame < 0) {
            // No predicate is needed: each wake-up goes back to the top, where the stop flag, the
            // movies and the request are all examined again.
            wake_.wait(lock);
            continue;
        }

        // The path and budget are copied while the lock is held, because load_pack may change the
        // folder and the movies during the decode.
        const fs::path pack = folder_ / fs::path(name + movies::kPackExtension);
        const std::uint64_t budget = picture_budget_locked();
        const auto started = std::chrono::steady_clock::now();
        lock.unlock();
        Role& role = is_first ? first : play;
        std::string error;
        Decoded result;
        bool ok = false;
        try {
            // The open pack is reused for consecutive frames; a different movie or folder changes
            // the path and forces a new reader.
            if (!role.reader || role.pack != pack) {
                role.reader = std::make_unique<movies::PackReader>();
                role.reader->set_memory_budget(budget);
                role.pack = pack;
                if (!role.reader->open(pack, &error)) throw std::runtime_error(error);
            }
            if (!role.reader->is_open()) throw std::runtime_error("cannot open " + pack.string());
            result = decode_frame(*role.reader, name, frame);
            ok = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        lock.lock();
        if (ok) {
            if (env_.log_decodes)
                std::fprintf(stderr, "HD MOVIE decode %s %d %.1f ms%s (request %s %d)%c", name.c_str(), frame, ms,
                             is_first ? " first" : "", request_name_.c_str(), request_frame_, '\n');
            // A load_pack while decoding made this result stale.
            if (folder_ / fs::path(name + movies::kPackExtension) == pack && movies_.count(name) != 0) {
                if (is_first) {
                    first_[name] = std::move(result);
                } else {
                    decoded_.push_back(std::move(result));
                    trim_locked();
                }
            }
        } else {
            std::fprintf(stderr, "HD movies: cannot show %s frame %d (%s); showing the original\n", name.c_str(), frame,
                         error.c_str());
            // Removing the movie stops the loop from choosing the same failing frame again and
            // makes want_locked refuse it, so the game's own picture stays. The path is compared
            // so that a failure in an old folder does not remove a movie of the new one.
            if (folder_ / fs::path(name + movies::kPackExtension) == pack) movies_.erase(name);
            // After a failure both readers are dropped, so the next decode starts with a fresh one
            // instead of a reader that failed to open.
            close_all();
        }
    }
    lock.unlock();
    close_all();
}

// Serves the scene renderer: the exact frame if held, else the newest earlier one, else the
// prefetched first frame, else a decode on the calling thread. False means that no HD picture is
// available for the request.
bool MovieOverlay::hd_frame(const char* name_c, int frame, HdFrame& out) {
    if (name_c == nullptr) return false;
    const std::string name = name_c;
    std::unique_lock<std::mutex> lock(mutex_);
    auto movie = movies_.find(name);
    if (!enabled_ || movie == movies_.end() || frame < 0 || static_cast<std::uint32_t>(frame) >= movie->second)
        return false;
    // Moves the worker's window to the renderer's position even when an older picture has to serve
    // this time.
    request_locked(name, frame);
    const Decoded* entry = newest_not_after(decoded_, name, frame);
    if (entry == nullptr) {
        auto f = first_.find(name);
        if (f != first_.end() && f->second.frame <= frame) entry = &f->second;
    }
    if (entry == nullptr) {
        const fs::path pack = folder_ / fs::path(name + movies::kPackExtension);
        const std::uint64_t budget = picture_budget_locked();
        // The lock is released for the slow decode, so the worker and the draw can go on. A local
        // reader is used because the worker's readers belong to its own thread.
        lock.unlock();
        Decoded d;
        bool ok = false;
        try {
            movies::PackReader reader;
            reader.set_memory_budget(budget);
            std::string error;
            if (reader.open(pack, &error)) {
                d = decode_frame(reader, name, frame);
                ok = true;
            }
        } catch (const std::exception&) {
            ok = false;
        }
        lock.lock();
        if (!ok) {
            ++stats_.refused;
            return false;
        }
        ++stats_.decoded_on_spot;
        decoded_.push_back(std::move(d));
        // Taken after the insertion, since adding to the vector may move its elements.
        entry = &decoded_.back();
    }
    ++stats_.served;
    // An older picture is accepted in place of waiting: request 50 answered with 47 counts as 3
    // behind. The log line is limited to 12 so a slow decoder does not flood the output.
    if (entry->frame < frame) {
        ++stats_.served_older;
        stats_.most_behind_served = std::max(stats_.most_behind_served, frame - entry->frame);
        if (env_.log_level > 0 && late_logged_ < 12) {
            ++late_logged_;
            std::fprintf(stderr, "HD MOVIE late: %s frame %d shown %d\n", name.c_str(), frame, entry->frame);
        }
    }
    // The shared pointer is handed over in place of a copy of the pixels, so the lock is held only
    // briefly here.
    out.pixels = entry->pixels;
    out.width = entry->width;
    out.height = entry->height;
    out.frame = entry->frame;
    label_ = entry->name + " " + std::to_string(entry->frame);
    return true;
}

bool MovieOverlay::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    MovieShown shown;
    if (!want_locked(shown, false)) return false;
    if (texture_ && texture_->name == shown.name) return true;
    return std::any_of(decoded_.begin(), decoded_.end(), [&](const Decoded& d) { return d.name == shown.name; });
}

void MovieOverlay::set_texture_host(movies::MovieTextureHost* host) { host_ = host; }

// Brings the texture up to date under the lock, then draws without it. The label is cleared
// whenever nothing is drawn, so showing() does not report an old picture.
void MovieOverlay::draw(bool integer_scaling) {
    std::unique_lock<std::mutex> lock(mutex_);
    MovieShown shown;
    if (!want_locked(shown, false)) {
        label_.clear();
        return;
    }
    // A result of -1 has two meanings, that the texture is already good enough or that nothing
    // suitable is decoded; the first-frame check below tells them apart.
    const int pick = movies::pick_upload(decoded_, texture_ ? texture_->name : std::string(),
                                         texture_ ? texture_->frame : -1, shown);
    const Decoded* chosen = pick >= 0 ? &decoded_[static_cast<std::size_t>(pick)] : nullptr;
    if (chosen == nullptr) {
        // The prefetched first frame is held apart from the decoded list (the
        // decoder skips it); it shows until a later frame is decoded.
        const auto first = first_.find(shown.name);
        // Keeps the prefetched frame from replacing a later one: a texture at frame 12 is not put
        // back to frame 0.
        const bool texture_newer =
            texture_ && texture_->name == shown.name && first != first_.end() && texture_->frame >= first->second.frame;
        if (first != first_.end() && first->second.frame <= shown.frame && !texture_newer) chosen = &first->second;
    }
    if (chosen != nullptr) {
        const Decoded& c = *chosen;
        // A texture keeps the size it was created with, so a picture of another size needs a new
        // one. The registered handle is returned to the host before its record is replaced.
        if (!texture_ || texture_->width != c.width || texture_->height != c.height) {
            if (texture_ && texture_->registered && host_ != nullptr) host_->destroy_texture(texture_->id);
            texture_ = std::make_unique<Texture>();
            texture_->width = c.width;
            texture_->height = c.height;
        }
        texture_->pixels = *c.pixels;
        if (host_ != nullptr) {
            if (!texture_->registered) {
                texture_->id = host_->create_texture(c.width, c.height);
                // A null handle leaves the texture unregistered; nothing is drawn then, and
                // creation is tried again at the next upload.
                texture_->registered = texture_->id != nullptr;
            }
            if (texture_->registered) host_->update_texture(texture_->id, texture_->pixels.data(), c.width, c.height);
        }
        texture_->name = c.name;
        texture_->frame = c.frame;
    }
    const bool holds = texture_ && texture_->name == shown.name && texture_->registered;
    if (!holds) {
        label_.clear();
        return;
    }
    // Copied so that drawing and the label below need nothing guarded by the lock; the worker and
    // the renderer hook can then proceed during the ImGui calls.
    void* texture_id = texture_->id;
    const int texture_frame = texture_->frame;
    const std::string texture_name = texture_->name;
    lock.unlock();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiIO& io = ImGui::GetIO();
    movies::MovieViewport view{viewport->Pos.x,
                               viewport->Pos.y,
                               viewport->Size.x,
                               viewport->Size.y,
                               io.DisplayFramebufferScale.x,
                               io.DisplayFramebufferScale.y};
    const movies::MovieDrawPlan plan = movies::plan_movie_draw(view, integer_scaling, shown);
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (const auto& r : plan.bands) list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), 0xFF000000u);
    // The grey level darkens the picture by multiplying its colours, while alpha stays at 255: a
    // fade of 100 gives 155.
    const ImU32 tint = IM_COL32(plan.tint, plan.tint, plan.tint, 255);
    for (const auto& s : plan.strips)
        list->AddImage(reinterpret_cast<ImTextureID>(texture_id), ImVec2(s.at.x0, s.at.y0), ImVec2(s.at.x1, s.at.y1),
                       ImVec2(s.u0, s.v0), ImVec2(s.u1, s.v1), tint);

    lock.lock();
    label_ = texture_name + " " + std::to_string(texture_frame);
    lock.unlock();
    ++drawn_.drawn;
    if (texture_frame < shown.frame) {
        ++drawn_.drawn_older;
        drawn_.most_behind_drawn = std::max(drawn_.most_behind_drawn, shown.frame - texture_frame);
    }
}

// Returns the texture to the host and marks it unregistered. A second call does nothing, and draw
// shows no picture until an upload registers a texture again.
void MovieOverlay::shutdown_imgui() {
    if (texture_ && texture_->registered) {
        if (host_ != nullptr) host_->destroy_texture(texture_->id);
        texture_->registered = false;
        texture_->id = nullptr;
    }
}

// Gives the path for a capture that is due now, or an empty string. At most one path is returned
// per call, and each movie and test frame pair is handed out once.
std::string MovieOverlay::capture_due() {
    if (env_.capture_folder.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_.shown || current_.game_time - change_time_ > kStillCycles || current_.fade > 254) return {};
    MovieShown shown;
    const bool wanted = want_locked(shown, false);
    // The renderer may be showing the HD picture while the overlay holds back, so the file is
    // named as enhanced in that case as well.
    const bool renderer = movies::steady_ms() - movies::renderer_heartbeat_ms.load() <= 299 && enabled_ &&
                          movies_.count(current_.name) != 0;
    int frame = current_.frame;
    if (wanted) {
        // The overlay should be showing the movie but has no texture of it yet; nothing is marked
        // as captured, so a later call can still succeed. Otherwise the texture's frame is used,
        // which may be behind the game's.
        if (!texture_ || texture_->name != current_.name) return {};
        frame = texture_->frame;
    }
    for (int g : env_.test_frames) {
        // A test frame of 45 is met by any frame from 45 to 60, since the exact one may never be
        // on screen when this is called. The file name carries the frame that is really shown.
        if (g <= frame && static_cast<long>(frame) <= static_cast<long>(g) + 15 &&
            captured_.count({current_.name, g}) == 0) {
            // Marked when the path is handed out, before any file exists, so a capture that fails
            // later is not offered again.
            captured_.insert({current_.name, g});
            const std::string file = "movie_" + movies::capture_name_part(current_.name) + "_" + std::to_string(frame) +
                                     (wanted || renderer ? "_enhanced" : "_original") + ".ppm";
            return (fs::path(env_.capture_folder) / file).string();
        }
    }
    return {};
}

std::string MovieOverlay::showing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return label_;
}

MovieOverlay::Statistics MovieOverlay::statistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The serving and drawing counts are kept in separate records and are merged only in this
    // copy.
    Statistics s = stats_;
    s.drawn = drawn_.drawn;
    s.drawn_older = drawn_.drawn_older;
    s.most_behind_drawn = drawn_.most_behind_drawn;
    return s;
}

std::vector<std::pair<std::string, int>> MovieOverlay::decoded_frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& d : decoded_) out.emplace_back(d.name, d.frame);
    return out;
}

std::vector<std::pair<std::string, int>> MovieOverlay::first_frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [n, d] : first_) out.emplace_back(n, d.frame);
    return out;
}

}  // namespace qel
