// Interface drawing through SDL's 2D renderer: keeps one SDL texture per
// registry id (created, refreshed and destroyed as the overlay record's
// texture uploads say) and draws its commands as clipped triangle lists.
// A change of more texture bytes than one frame may upload goes up in rows
// into new textures over several frames while the overlay drawn so far (and
// the textures it draws with) stays on the screen; the change is then put
// in force whole with its overlay. A small change that comes meanwhile goes
// up at once, and its overlay is shown at once unless it draws with a
// texture still going up; larger ones wait behind it.
// Debian's ImGui library carries no SDL renderer back end, so this is ours.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "runtime/host/ui/overlay_snapshot.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace qel::ui {

class SdlUiRenderer {
public:
    explicit SdlUiRenderer(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~SdlUiRenderer();
    SdlUiRenderer(const SdlUiRenderer&) = delete;
    SdlUiRenderer& operator=(const SdlUiRenderer&) = delete;

    // Takes the snapshot's texture records (its list is left empty) and
    // applies them, or stages them with its commands when they are too many
    // bytes for one frame or a staged change still goes up; then draws the
    // overlay in force over whatever the renderer holds; `whole` (a reader
    // of this picture wants the interface last sent) uploads all that is
    // staged first. Throws std::runtime_error on SDL failures ("interface
    // texture: ...").
    void draw(OverlaySnapshot& snapshot, bool whole = false);
    // Uploads all that is staged now, putting it in force.
    void finish_uploads();
    // Texture records arrive without a frame to draw (a frame skipped): as
    // draw, without drawing.
    void apply_textures(OverlaySnapshot& snapshot);
    // A staged change still goes up: the loop should keep drawing frames.
    bool uploading() const { return !staging_.empty(); }
    // The most texture bytes one call uploaded so far.
    std::uint64_t largest_frame_upload() const { return largest_frame_upload_; }
    // Says on standard error, as each staged change is put in force, how
    // many bytes it took over how many frames.
    void log_staged_changes(bool on) { log_ = on; }
    // The renderer lost its textures: forget ours (the registry sends them
    // again after resend_all).
    void forget_textures();

    // Keeps the picture the renderer holds now (the game's, before the
    // interface is drawn over it) as the held-picture texture that
    // interface commands name by the reserved held-picture key; false when
    // it cannot be read back (the previous held picture is then dropped).
    bool hold_picture();

private:
    struct StagedTexture {
        gpu::OverlayTexture record;  // a destroy record when it has no size
        SDL_Texture* texture = nullptr;
        std::uint32_t rows_done = 0;
        bool complete() const { return record.destroys() || (texture && rows_done == record.height); }
    };
    struct StagedChange {
        std::vector<StagedTexture> textures;
        OverlaySnapshot overlay;  // its commands, without texture records
        bool overlay_came = false;
        bool empty() const { return textures.empty() && !overlay_came; }
        bool holds(std::uint64_t id) const {
            for (const StagedTexture& st : textures)
                if (st.record.id == id) return true;
            return false;
        }
    };
    // Applies or stages `s`'s records (and its commands when `drawn`).
    void take(OverlaySnapshot& s, bool drawn);
    void apply_now(const gpu::OverlayTexture& up);
    // Stages records as the change going up when none does, else behind it.
    void stage(std::vector<gpu::OverlayTexture>& records);
    // Puts the overlay's commands in force, or stages them with the change
    // whose textures they draw with; an older overlay staged there or
    // after is dropped.
    void place_overlay(const OverlaySnapshot& s);
    // Uploads the staged textures' next rows within `share` bytes, putting
    // each change in force once all of its rows are in; returns the bytes.
    std::uint64_t upload_staged_rows(std::uint64_t share);
    void put_staged_in_force();
    static void drop(StagedChange& change);
    void draw_commands(const OverlaySnapshot& s);

    SDL_Renderer* renderer_;
    std::map<std::uint64_t, SDL_Texture*> textures_;
    OverlaySnapshot shown_;            // the commands in force, without texture records
    StagedChange staging_, waiting_;  // the change going up; those that came meanwhile, merged
    std::uint64_t largest_frame_upload_ = 0;
    std::uint64_t staged_change_bytes_ = 0, staged_change_frames_ = 0;  // of the change going up
    bool log_ = false;
};

}  // namespace qel::ui
