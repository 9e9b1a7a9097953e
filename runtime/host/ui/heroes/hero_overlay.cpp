// The hero overlay's service: hero notes and portraits, the capture loader,
// the interface captures of the select and title screens, the class faces
// and the text layout routines.
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/title_panel.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "runtime/disk/disk_identity.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/picture_bank.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/heroes.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/host/ui/kit/ui_switches.h"

namespace qel::hero_overlay {
namespace {

namespace fs = std::filesystem;

// Carries each hero portrait through stages held in ServiceState: a request sets capture_path, the
// file's arrival starts the loader thread, and its result becomes the stored picture, written as a
// PNG for the waiting hero keys. One portrait capture is under way at a time, and Overlay::service
// runs the stages from last to first demand, so a finished load frees the slot for a new request
// in the same pass. The loader works on a copied path and hands its image back through a future,
// so the state itself stays with the calling thread. Class face loading and text layout stand
// apart and use no overlay state.
constexpr const char* kNoteHeader = "# Tolvane Ashkeep PC port: values the host read from the game's saved hero (display only)";
constexpr double kSnapEvery = 0.012;
constexpr std::uintmax_t kSmallestCapture = 17;
constexpr int kCaptureReads = 20;
constexpr float kCaptureFocus = 0.3f;
constexpr const char* kCapturePrefix = "hero_capture_";
// What earlier versions named the capture they wrote into the heroes folder.
constexpr const char* kHeroesFolderCapturePrefix = ".capture_";

bool picture_mode(std::int32_t mode) { return mode >= 0x8000 && mode <= 0x8009; }

// Errors are dropped: if the folder could not be made, the write that follows fails and deals with
// it.
void make_folder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
}

// Checks against the growing list, so duplicates within `from` are dropped too and the order is
// kept: {A} with {B, A, B} becomes {A, B}.
void append_new(std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const std::string& k : from)
        if (std::find(to.begin(), to.end(), k) == to.end()) to.push_back(k);
}

// Removes the captures named `prefix`...".ppm" in `folder` that are older
// than any wait for one: those of a run that ended between a capture and
// its load. A fresh one may be another running copy's.
void remove_old_captures(const std::string& folder, const std::string& prefix) {
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || it->path().extension() != ".ppm") continue;
        // A separate error code, because the loop stops on `ec`: one file whose time cannot be
        // read must not end the sweep.
        std::error_code time_ec;
        const fs::file_time_type written = fs::last_write_time(it->path(), time_ec);
        if (!time_ec && now - written > std::chrono::minutes(2)) fs::remove(it->path(), time_ec);
    }
}

}  // namespace

// Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores. "Ann B/1" gives
// "Ann_B_1". The suffix comes on top of the 64 characters.
std::string file_stem(const std::string& key) {
    std::string stem;
    for (const char c : key) {
        if (stem.size() == kMaxStem) break;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        stem += plain ? c : '_';
    }
    return stem;
}

// An empty folder gives "" as well; otherwise the file would land in the working directory.
std::string hero_file(const std::string& folder, const std::string& key, const std::string& suffix) {
    const std::string stem = file_stem(key);
    if (stem.empty() || folder.empty()) return "";
    return (fs::path(folder) / fs::path(stem + suffix)).string();
}

// A negative value means unknown and leaves its line out. With both unknown nothing is due, which
// counts as success.
bool write_note(const std::string& path, int gold, int player) {
    if (gold < 0 && player < 0) return true;
    std::string text = std::string(kNoteHeader) + "\n";
    if (gold >= 0) text += "gold=" + std::to_string(gold) + "\n";
    if (player >= 0) text += "player=" + std::to_string(player) + "\n";
    const fs::path target = fs::path(path);
    DurableFileOptions options;
    // The temporary name ignores the callback's argument: "Ann.txt" gets "Ann.txt.tmp" whatever is
    // passed.
    options.temporary_name = [name = target.filename().string()](int) { return name + ".tmp"; };
    options.remove_stale = true;
    options.retry_transient = true;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    try {
        write_file_durably(target, text.data(), text.size(), options);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Runs on the loader thread and touches no overlay state. The caller tells failure by a width of
// 0.
Image load_capture(const std::string& path, const std::function<void()>& pause) {
    Image read;
    for (int i = 0; i < kCaptureReads; ++i) {
        if (hero_roster::read_ppm(path, read)) break;
        // Clears what a failed read may have left, so a later failure cannot pass for a picture.
        // With the 50 ms pause of the service the retries wait about one second in all.
        read = {};
        pause();
    }
    Image result;
    // Dark bars are cut before scaling, so the crop is worked out on the picture itself and not on
    // its borders.
    if (read.width > 0)
        result = hero_roster::downscale(hero_roster::trim_black_bars(read), kPortraitWidth, kPortraitHeight,
                                        kCaptureFocus);
    std::error_code ec;
    fs::remove(fs::path(path), ec);
    return result;
}

// Each colour has its own bank, read once for all 16 classes. A face that is missing keeps its
// empty slot, so the others stay at their index: colour 2, class 5 is entry 37.
std::vector<Image> load_class_faces(const std::string& disk_path) {
    static const char* const kLower[4] = {"yel", "blu", "red", "gre"};
    static const char* const kUpper[4] = {"YEL", "BLU", "RED", "GRE"};
    std::vector<Image> faces(64);
    for (int c = 0; c < 4; ++c) {
        std::vector<std::string> names;
        for (int i = 0; i < 16; ++i) {
            const hero_roster::ClassInfo* info = hero_roster::class_info(i);
            names.push_back(std::string(info ? info->code : "") + "_FACE_" + kUpper[c]);
        }
        std::vector<menu_theme::BankPicture> pictures;
        menu_theme::read_bank_pictures(disk_path, std::string("/players/sel/") + kLower[c], names, pictures);
        for (std::size_t i = 0; i < 16 && i < pictures.size(); ++i) {
            const menu_theme::BankPicture& p = pictures[i];
            if (p.pixels.empty() || p.width == 0 || p.height == 0) continue;
            Image face{int(p.width), int(p.height), p.pixels};
            std::vector<std::uint8_t> hd;
            std::uint32_t scale = 0;
            if (textures::replacement(reinterpret_cast<const std::uint8_t*>(p.pixels.data()), p.width, p.height, hd,
                                      true, &scale, "") &&
                scale > 0) {
                Image big{int(p.width * scale), int(p.height * scale), {}};
                big.pixels.assign(std::size_t(big.width) * std::size_t(big.height), 0);
                // Copies no more than either buffer holds. If the replacement is shorter than its
                // stated size, the remaining pixels stay zero.
                std::memcpy(big.pixels.data(), hd.data(), std::min(hd.size(), big.pixels.size() * 4));
                face = std::move(big);
            } else {
                // Each EPX pass doubles both sides, so a 32 x 32 face reaches 128 x 128 and needs
                // no scaling below. Other sizes are brought to 128 x 128 there.
                face = hero_roster::upscale_epx(hero_roster::upscale_epx(face));
            }
            if (face.width != 128 || face.height != 128) face = hero_roster::downscale(face, 128, 128, 0.5f);
            faces[std::size_t(c) * 16 + i] = std::move(face);
        }
    }
    return faces;
}

Overlay::Overlay(std::function<std::string()> heroes_folder, std::function<std::string()> captures_folder,
                 std::ostream& out)
    : heroes_folder_(std::move(heroes_folder)), captures_folder_(std::move(captures_folder)), out_(out) {}

// The first call refreshes because taken_at starts negative. Later calls within 12 ms share one
// snapshot, so several readers in a frame see the same state. The reference points into the cache,
// whose contents change at the next refresh.
const FrameCache& Overlay::snap(double now) {
    if (cache_.taken_at < 0 || now - cache_.taken_at > kSnapEvery) {
        cache_.snapshot = hero_roster::snapshot();
        cache_.taken_at = now;
    }
    return cache_;
}

bool Overlay::select_wanted(double now) {
    const hero_roster::SelectState& sel = snap(now).snapshot.select;
    if (!sel.active) return false;
    for (const hero_roster::SelectPlayer& p : sel.players)
        if (p.present) return true;
    return false;
}

// Waiting on a future without a task is undefined, hence the valid() check. The result stays in
// the future for capture_result to collect.
void Overlay::wait_for_loader() {
    if (s_.loader.valid()) s_.loader.wait();
}

// Forgets the keys the title pictures belong to, so that they are loaded anew after portrait files
// changed.
void Overlay::refresh_title_pictures() {
    s_.seen_keys.clear();
    sheets().thumb_keys = {};
    ++s_.title_refreshes;
}

// Writes the same picture under each key. A key without a stem or a failed write is passed over
// without a line, and the remaining keys still get theirs.
void Overlay::write_pictures(const std::string& folder, const std::vector<std::string>& keys, const Image& picture) {
    if (folder.empty()) return;
    for (const std::string& key : keys) {
        const std::string path = hero_file(folder, key, ".png");
        if (path.empty() || !hero_roster::write_png(path, picture)) continue;
        out_ << "Hero roster: picture of " << key << " saved" << std::endl;
    }
}

void Overlay::notes(const std::string& folder) {
    for (const hero_roster::SaveNote& note : hero_roster::take_save_notes()) {
        out_ << "Hero roster: " << note.key << " saved by the game";
        // Players are counted from 0 inside and shown from 1.
        if (note.player >= 0) out_ << " (player " << note.player + 1 << ")";
        out_ << std::endl;
        if ((note.gold >= 0 || note.player >= 0) && !folder.empty()) {
            make_folder(folder);
            const std::string path = hero_file(folder, note.key, ".txt");
            if (!path.empty()) write_note(path, note.gold, note.player);
        }
        // The maps are updated even when there is no folder or the note could not be written, so
        // the details view still has the values. An unknown value leaves the earlier entry in
        // place.
        if (note.gold >= 0) s_.gold_by_key[note.key] = note.gold;
        if (note.player >= 0) s_.player_by_key[note.key] = note.player;
    }
}

// Does nothing unless a capture was asked for and no load is under way. A missing file, or one
// below the smallest size, counts as not yet arrived.
void Overlay::capture_arrival(double now) {
    if (s_.capture_path.empty() || s_.loader.valid()) return;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(s_.capture_path), ec);
    if (!ec && size >= kSmallestCapture) {
        s_.pending_names = std::exchange(s_.capture_names, {});
        // Emptying capture_path hands the file to the loader, which removes it; end_run and the
        // give-up branch then leave it alone.
        const std::string path = std::exchange(s_.capture_path, std::string());
        // The async policy forces a thread. A deferred task would not start by itself, and the
        // zero-length wait in capture_result would not report it ready.
        s_.loader = std::async(std::launch::async, [path] {
            return load_capture(path, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        });
    } else if (now - s_.capture_requested_at > kCaptureGiveUpSeconds) {
        // The window may still write the file after the wait has run out, so the path is
        // remembered for removal instead of being forgotten.
        s_.abandoned_captures.push_back(std::exchange(s_.capture_path, std::string()));
        s_.capture_names.clear();
    }
}

void Overlay::remove_working_captures(const std::string& captures, const std::string& heroes) {
    std::error_code ec;
    // fs::remove returns true when it deleted something. A path whose file has not come yet
    // therefore stays on the list and is tried again next pass.
    std::erase_if(s_.abandoned_captures, [&](const std::string& path) { return fs::remove(fs::path(path), ec); });
    const std::pair<const std::string&, const char*> folders[] = {{captures, kCapturePrefix},
                                                                  {heroes, kHeroesFolderCapturePrefix}};
    for (const auto& [folder, prefix] : folders) {
        if (folder.empty() || std::find(s_.swept_folders.begin(), s_.swept_folders.end(), folder) !=
                                  s_.swept_folders.end())
            continue;
        // Noted before the sweep, so a folder that cannot be read is not tried again on each pass.
        // A folder that changes during the run is swept when it first appears.
        s_.swept_folders.push_back(folder);
        remove_old_captures(folder, prefix);
    }
}

// The loader is waited for first because it removes its own file. After that come the capture
// still asked for and those given up; a file that is already gone is no error.
void Overlay::end_run() {
    wait_for_loader();
    std::error_code ec;
    if (!s_.capture_path.empty()) fs::remove(fs::path(std::exchange(s_.capture_path, std::string())), ec);
    s_.capture_names.clear();
    for (const std::string& path : std::exchange(s_.abandoned_captures, {})) fs::remove(fs::path(path), ec);
}

void Overlay::capture_result(const std::string& folder, double now) {
    // A wait of zero seconds only polls, so the main loop does not stall while the picture is
    // decoded.
    if (!s_.loader.valid() || s_.loader.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // get() leaves the future invalid, which is what lets capture_requests take the next request.
    Image image = s_.loader.get();
    if (image.width > 0) {
        s_.picture = std::move(image);
        s_.picture_at = now;
        // Saves that came while no recent picture existed get theirs now. After a failed load they
        // stay deferred and wait for the next capture.
        append_new(s_.pending_names, s_.deferred_names);
        s_.deferred_names.clear();
        write_pictures(folder, s_.pending_names, s_.picture);
    }
    if (!s_.pending_names.empty()) {
        refresh_title_pictures();
        s_.pending_names.clear();
    }
}

void Overlay::capture_requests(Host& host, const std::string& folder, const std::string& captures, double now) {
    // Tested before the request is taken: taking it while a capture is under way would lose it,
    // since there is room for one path.
    if (!s_.capture_path.empty() || s_.loader.valid()) return;
    const hero_roster::CaptureRequest request = hero_roster::take_capture_request();
    if (!request.pending || folder.empty()) return;
    // A save uses the stored picture while it is younger than 900 seconds: one taken at 100 serves
    // a save at 999, but not one at 1000.
    if (request.for_save && s_.picture.width > 0 && now - s_.picture_at < kPictureReuseSeconds) {
        write_pictures(folder, request.keys, s_.picture);
        refresh_title_pictures();
    } else if (!request.for_save) {
        if (captures.empty()) return;
        // The window's durable write makes the folder (owner only) and
        // checks the path against the run's inputs.
        s_.capture_path = (fs::path(captures) / capture_name(request.id)).string();
        s_.capture_names.clear();
        s_.capture_requested_at = now;
        host.request_capture(s_.capture_path);
    } else {
        // No recent picture: the keys wait, without duplicates, until a capture has loaded.
        append_new(s_.deferred_names, request.keys);
    }
}

// Asks for one picture per number of players and one per combination of slots, each once per run.
// Players in slots 0 and 2 give count 2 and mask 5, so the files are hero_select_2p.ppm and
// hero_select_slots_5.ppm.
void Overlay::select_captures(Host& host, double now) {
    const hero_roster::SelectState& sel = snap(now).snapshot.select;
    int count = 0, mask = 0;
    for (int k = 0; k < 4; ++k)
        if (sel.players[std::size_t(k)].present) {
            ++count;
            mask |= 1 << k;
        }
    // A changed count restarts the wait, and the clock starts on the next pass with the same
    // count. Pictures are thus taken of a screen that has settled.
    if (count == 0 || count != s_.select_count) {
        s_.select_count = count;
        s_.count_since = -1.0;
        return;
    }
    if (s_.count_since < 0) s_.count_since = now;
    const fs::path dir = fs::path(s_.ui_capture_dir);
    if (now - s_.count_since > 2.5 && !s_.select_shot[std::size_t(count)]) {
        s_.select_shot[std::size_t(count)] = true;
        host.request_capture((dir / ("hero_select_" + std::to_string(count) + "p.ppm")).string());
    }
    if (mask != s_.mask_now) {
        s_.mask_now = mask;
        // The slots can change while the count stays, so the mask has a clock of its own. The 3.2
        // second condition keeps its picture behind the one for the count, due after 2.5 seconds.
        s_.mask_since = now;
    } else if (now - s_.mask_since > 1.2 && now - s_.count_since > 3.2 && !s_.mask_done[std::size_t(mask)]) {
        s_.mask_done[std::size_t(mask)] = true;
        char name[40];
        std::snprintf(name, sizeof name, "hero_select_slots_%x.ppm", unsigned(mask));
        host.request_capture((dir / name).string());
    }
}

void Overlay::ask_title_shot(Host& host, const std::string& name, double now) {
    const fs::path path = fs::path(s_.ui_capture_dir) / name;
    std::error_code ec;
    // The error code doubles as the test for an existing file: without one there is no time to
    // compare, and its mere appearance will count as written.
    s_.shot_time_before = fs::last_write_time(path, ec);
    s_.shot_file_before = !ec;
    s_.shot_asked_at = now;
    host.request_capture(path.string());
}

bool Overlay::title_shot_written(const std::string& name, double now) const {
    if (now - s_.shot_asked_at > kCaptureGiveUpSeconds) return true;  // the window never wrote it
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(fs::path(s_.ui_capture_dir) / name, ec);
    // Tests for a different time, not a later one, so a clock set back does not hide the new file.
    return !ec && (!s_.shot_file_before || t != s_.shot_time_before);
}

// Steps through the pictures by how long the title has been held: title after 4 seconds, details
// opened after 5, captured after 6, closed after 7. Leaving the title resets the clock but not the
// finished steps, so the sequence resumes where it stopped.
void Overlay::title_captures(Host& host, double now) {
    const hero_roster::Snapshot& shot = snap(now).snapshot;
    const bool title = host.front_end_screen() == 1 && !host.front_end_confirming() && shot.heroes_counted &&
                       (host.game_status() & 0x100u) != 0;
    if (!title) {
        s_.title_since = -1.0;
        return;
    }
    if (s_.title_since < 0) s_.title_since = now;
    const double held = now - s_.title_since;
    TitleState& st = hero_overlay::title();
    if (!s_.title_shot) {
        if (held > 4.0) {
            s_.title_shot = true;
            ask_title_shot(host, "hero_title.ppm", now);
        }
    } else if (!s_.details_shot) {
        // The details view of the first hero, shown fully faded in, once the
        // title's picture is written (the view would be in it otherwise).
        if (!shot.heroes.empty() && held > 5.0 && !st.details_open && title_shot_written("hero_title.ppm", now)) {
            st.selected = st.details_hero = 0;
            st.details_open = true;
            // An opening time one second in the past makes the view appear with its fade already
            // done.
            st.details_opened_at = now - 1.0;
        } else if (st.details_open && held > 6.0) {
            s_.details_shot = true;
            ask_title_shot(host, "hero_title_details.ppm", now);
        }
    } else if (st.details_open && held > 7.0 && title_shot_written("hero_title_details.ppm", now)) {
        st.details_open = false;
    }
}

// The order matters. Arrival and result come before requests, so a slot freed in this pass can be
// used at once. The folders are asked for anew each pass and may be empty, in which case the steps
// that need them do nothing.
void Overlay::service(Host& host, double now) {
    if (!s_.ui_capture_checked) {
        s_.ui_capture_checked = true;
        if (const std::string& dir = ui::ui_switches().hero_ui_capture; !dir.empty()) {
            s_.ui_capture_dir = dir;
            make_folder(s_.ui_capture_dir);
        }
    }
    const std::string folder = heroes_folder_ ? heroes_folder_() : std::string();
    const std::string captures = captures_folder_ ? captures_folder_() : std::string();
    notes(folder);
    remove_working_captures(captures, folder);
    capture_arrival(now);
    capture_result(folder, now);
    if (picture_mode(snap(now).snapshot.mode)) {
        // Placed after capture_result, so a load that just finished still writes its portraits,
        // and before capture_requests, so a save in these modes cannot reuse the old picture.
        s_.picture = {};
        s_.deferred_names.clear();
    }
    capture_requests(host, folder, captures, now);
    // The select and title pictures wait while a portrait capture is asked for and its file has
    // not been picked up.
    if (!s_.ui_capture_dir.empty() && s_.capture_path.empty()) {
        select_captures(host, now);
        title_captures(host, now);
    }
}

std::string heroes_folder() {
    const std::string save = pc_menu_save_folder();
    return save.empty() ? std::string() : (fs::path(save) / "heroes").string();
}

std::string captures_folder() {
    const std::optional<fs::path> cache = disk_identity::cache_folder();
    return cache ? (*cache / "hero_captures").string() : std::string();
}

// Begins with the prefix that remove_working_captures sweeps for, so files left by a run that
// ended early are found later. Process 4321 and request 7 give "hero_capture_4321_7.ppm".
std::string capture_name(std::uint64_t id) {
    return kCapturePrefix + std::to_string(::getpid()) + "_" + std::to_string(id) + ".ppm";
}

// Made at the first call and kept until the program ends.
Overlay& overlay() {
    static Overlay o([] { return heroes_folder(); }, [] { return captures_folder(); }, std::cout);
    return o;
}

// Drops characters from the end until the rest and the dots fit. If the dots alone are too wide
// they are returned anyway, so the result can exceed `width`.
std::string fit(const Measure& measure, std::string text, float width) {
    if (measure(text) <= width) return text;
    while (!text.empty() && measure(text + "...") > width) text.pop_back();
    return text + "...";
}

// Fills each line with as many words as fit. Runs of white space count as one break, and text
// without words gives no lines.
std::vector<std::string> wrap(const Measure& measure, const std::string& text, float width, std::uint64_t max_lines) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty()) words.push_back(std::exchange(word, std::string()));
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& w : words) {
        const std::string candidate = line.empty() ? w : line + " " + w;
        // The second condition lets a word wider than the line stand alone instead of pushing an
        // empty line before it. Such a word is not split.
        if (measure(candidate) > width && !line.empty()) {
            lines.push_back(std::exchange(line, w));
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (max_lines < 1) max_lines = 1;
    if (lines.size() > max_lines) {
        lines.resize(std::size_t(max_lines));
        // Marks the cut. At one unit per character, "alpha beta gamma" in width 10 and one line
        // keeps "alpha beta"; with " ..." added it is too wide, so fit makes it "alpha b...".
        lines.back() = fit(measure, lines.back() + " ...", width);
    }
    return lines;
}

namespace {
Measure font_measure(ImFont* font, float size) {
    return [font, size](const std::string& s) {
        // Without a font all text measures 0, so fit returns it whole and wrap puts it on one
        // line.
        if (font == nullptr) return 0.0f;
        // The huge width limit and the wrap width of 0 make ImGui measure the text as a single
        // line.
        return font->CalcTextSizeA(size, 1e30f, 0.0f, s.data(), s.data() + s.size()).x;
    };
}
}  // namespace

std::string fit(ImFont* font, float size, std::string text, float width) {
    return fit(font_measure(font, size), std::move(text), width);
}

std::vector<std::string> wrap(ImFont* font, float size, const std::string& text, float width,
                              std::uint64_t max_lines) {
    return wrap(font_measure(font, size), text, width, max_lines);
}

}  // namespace qel::hero_overlay
