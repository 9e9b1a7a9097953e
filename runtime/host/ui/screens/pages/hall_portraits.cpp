// The Hall of Heroes' portraits: composing, the worker and the textures.
#include "runtime/host/ui/screens/pages/hall_portraits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"
#include "runtime/host/ui/theme/picture_bank.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::hall_portraits {
namespace {

// Makes hero portraits on a background thread and moves them to the textures the Hall draws. The
// worker reads source pictures, composes each portrait and queues it under a lock. Once a frame,
// update_portraits restarts the worker if the texture revision has changed, takes a few results,
// shrinks them into a shared atlas and copies the selected one into the large texture. The
// revision ties this together: it stops an outdated worker and marks results that no longer apply.
// Slots and textures are touched only outside the worker, so the lock covers just the result
// queue.
constexpr std::size_t kResultsPerFrame = 4;

// The source range [first, end) of one output pixel, clamped to the source.
void span(double from, double to, int count, int& first, int& end) {
    // Count must be at least 1, or the clamp has no valid range. Rounding outwards includes partly
    // covered pixels: 12.0 to 12.5 gives [12, 13).
    first = std::clamp(int(std::floor(from)), 0, count - 1);
    end = std::min(int(std::ceil(to)), count);
    // A range starting at or past the end would be empty, so it is widened to one pixel. The
    // averaging in compose_portrait then has something to read.
    if (end <= first) end = std::min(first + 1, count);
}

std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& rgba, std::size_t count) {
    // The result has exactly count words whatever the input length: missing bytes stay zero and
    // surplus ones are dropped.
    std::vector<std::uint32_t> out(count, 0);
    std::memcpy(out.data(), rgba.data(), std::min(rgba.size(), count * 4));
    return out;
}

// One picture as the worker uses it: the HUD pack's replacement when it has
// one, else the picture itself.
Portrait with_replacement(const menu_theme::BankPicture& p) {
    std::vector<std::uint8_t> hd;
    std::uint32_t scale = 0;
    if (textures::replacement(reinterpret_cast<const std::uint8_t*>(p.pixels.data()), p.width, p.height, hd, true,
                              &scale, std::string()) &&
        scale > 0) {
        // The replacement is a whole multiple of the original size: 128 x 256 at scale 4 becomes
        // 512 x 1024. A scale of 0 would give an empty picture, so the test above falls back to
        // the original.
        const std::int32_t w = std::int32_t(p.width * scale), h = std::int32_t(p.height * scale);
        return {w, h, words_of(hd, std::size_t(w) * std::size_t(h))};
    }
    return {std::int32_t(p.width), std::int32_t(p.height), p.pixels};
}

// The table may write a model in capitals.
bool same_letters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A code character's art by the alias of its `kind` row (player 1's first).
std::string alias_of(const std::vector<code_char_art::Art>& rows, const std::string& model, const char* kind) {
    const code_char_art::Art* first = nullptr;
    for (const code_char_art::Art& a : rows) {
        if (!same_letters(a.model, model) || a.kind != kind) continue;
        if (a.player == 1) return a.alias;
        // Remembers the first matching row of another player, used when no row for player 1 turns
        // up. With no match the alias is empty, which key_art turns into a failure.
        if (first == nullptr) first = &a;
    }
    return first != nullptr ? first->alias : std::string();
}

// Here w and h are the unscaled size, and the pack's factor k multiplies both. The output is
// written only on success, so a failed call leaves the caller's portrait as it was.
bool key_art(const std::string& alias, std::uint32_t w, std::uint32_t h, Portrait& out) {
    if (alias.empty()) return false;
    std::vector<std::uint8_t> rgba;
    std::uint32_t k = 0;
    if (!textures::replacement_key(alias, w, h, rgba, true, &k, nullptr) || k == 0) return false;
    out.width = std::int32_t(w * k);
    out.height = std::int32_t(h * k);
    out.pixels = words_of(rgba, std::size_t(out.width) * std::size_t(out.height));
    return true;
}

int next_slot(const bool done[kSlots], int wanted) {
    const int v = std::clamp(wanted, 0, kSlots - 1);
    int best = -1;
    for (int s = 0; s < kSlots; ++s)
        if (!done[s] && (best < 0 || std::abs(s - v) < std::abs(best - v))) best = s;
    return best;
}

void worker_body(std::uint64_t w, std::string disk_path) {
    PortraitCache& cache = portrait_cache();
    // The worker runs while the shared revision equals the one it was started with. Storing
    // another value asks it to stop, and it notices at the next check.
    const auto live = [&] { return cache.worker_revision.load() == w; };
    std::vector<std::string> names;
    for (int c = 0; c < 16; ++c) {
        names.push_back("#" + std::to_string(kSelectColYel[c]));
        // Two names per class are added side by side, which is why the loop below finds a class's
        // pictures at 2c and 2c + 1.
        names.push_back("#" + std::to_string(kSelectColYel[c] + 76));
    }
    std::vector<menu_theme::BankPicture> pictures;
    menu_theme::read_bank_pictures(disk_path, "/select", names, pictures);
    // Checked after each slow read, so that a thread waiting in join is not held up by the
    // remaining work.
    if (!live()) return;
    std::vector<code_char_art::Art> rows;
    const std::filesystem::path pack = textures::pack_path(true);
    // With no pack the table stays empty, so each secret character ends up marked missing and
    // borrows its class's portrait.
    if (!pack.empty()) rows = code_char_art::read_table(pack);
    if (!live()) return;
    // The main thread may ask for the roster at the same moment; C++ guarantees that a function's
    // static is initialised once, with other threads waiting.
    const std::vector<RosterEntry>& roster = HallOfHeroesScreen::full_roster();
    bool done[kSlots] = {};
    for (int step = 0; step < kSlots && live(); ++step) {
        // The wanted slot is read again for each portrait, so moving the selection redirects the
        // remaining work towards it.
        const int slot = next_slot(done, cache.wanted_slot.load());
        if (slot < 0) break;
        done[slot] = true;
        DecodedPortrait result;
        result.slot = slot;
        result.revision = w;
        const RosterEntry& e = roster[std::size_t(slot)];
        Portrait made;
        if (e.kind == secret) {
            Portrait colm, base;
            if (key_art(alias_of(rows, e.key, "colm"), 128, 256, colm)) {
                // The column picture is required but the base is optional; without it
                // compose_portrait gets a null pointer and uses the hero picture alone.
                const bool has_base = key_art(alias_of(rows, e.key, "base"), 128, 64, base);
                made = compose_portrait(colm.pixels.data(), colm.width, colm.height,
                                        has_base ? base.pixels.data() : nullptr, base.width, base.height);
            } else {
                result.missing = true;
            }
        } else {
            const std::size_t c = std::size_t(e.hero_class);
            // If the class picture was not read, the result is queued with no pixels and without
            // the missing mark. The receiver skips it and the slot stays not ready.
            if (pictures.size() > 2 * c + 1 && !pictures[2 * c].pixels.empty()) {
                const Portrait first = with_replacement(pictures[2 * c]);
                Portrait second;
                if (!pictures[2 * c + 1].pixels.empty()) second = with_replacement(pictures[2 * c + 1]);
                made = compose_portrait(first.pixels.data(), first.width, first.height,
                                        second.pixels.empty() ? nullptr : second.pixels.data(), second.width,
                                        second.height);
            }
        }
        result.width = made.width;
        result.height = made.height;
        result.pixels = std::move(made.pixels);
        if (!live()) break;
        // The lock is taken after composing and held just for the push, so the frame that collects
        // results hardly waits.
        const std::lock_guard<std::mutex> lock(cache.results_lock);
        cache.results.push_back(std::move(result));
    }
}

void forget_slots(PortraitCache& cache) {
    for (PortraitSlot& s : cache.slots) s = PortraitSlot{};
    // No slot has this number, so the next ready selection is copied into the large texture again.
    cache.large_slot = -1;
}

}  // namespace

PortraitCache& portrait_cache() {
    // Never destroyed: the worker may still run while the process ends.
    // process-wide: the portraits are made on a worker that may still run while the process ends
    static PortraitCache* cache = new PortraitCache();
    return *cache;
}

// Treats the sources as one canvas 128 units wide, with the hero on rows 0 to 256 and the base on
// the 64 rows below. Each output pixel covers a quarter unit, starting at (6, 44), and takes the
// average of the source pixels under it. Sources of any resolution therefore line up.
Portrait compose_portrait(const std::uint32_t* hero, std::int32_t a, std::int32_t b, const std::uint32_t* base,
                          std::int32_t c, std::int32_t d) {
    Portrait out;
    if (hero == nullptr || a < 1 || b < 1) return out;
    const bool use_base = base != nullptr && c > 0 && d > 0;
    out.width = kWidth;
    out.height = kHeight;
    out.pixels.resize(std::size_t(kWidth) * kHeight);
    for (int k = 0; k < kHeight; ++k) {
        const double ey = 44 + k / 4.0;
        // The change to the base falls on output row 848, since 44 + 848 / 4 = 256. Without a
        // base, rows beyond that point repeat the hero's last row through the clamping in span.
        const bool lower = use_base && ey >= 256;
        const std::uint32_t* src = lower ? base : hero;
        const int sw = lower ? c : a, sh = lower ? d : b;
        int y0 = 0, y1 = 0;
        if (lower)
            span((ey - 256) * d / 64, (ey + 0.25 - 256) * d / 64, sh, y0, y1);
        else
            span(ey * b / 256, std::min(ey + 0.25, 256.0) * b / 256, sh, y0, y1);
        const double sx = sw / 128.0;
        for (int j = 0; j < kWidth; ++j) {
            const double ex = 6 + j / 4.0;
            int x0 = 0, x1 = 0;
            // For a source 512 wide, sx is 4 and the first column covers 24 to 25, a single pixel.
            // At 1024 it covers 48 to 50 and averages two.
            span(ex * sx, (ex + 0.25) * sx, sw, x0, x1);
            std::uint64_t r = 0, g = 0, bl = 0, n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t p = src[std::size_t(y) * std::size_t(sw) + std::size_t(x)];
                    r += p & 0xFF;
                    g += (p >> 8) & 0xFF;
                    bl += (p >> 16) & 0xFF;
                    ++n;
                }
            if (n > 0) {
                r /= n;
                g /= n;
                bl /= n;
            }
            // Source alpha is not used: the average takes in colour alone and the result is made
            // fully opaque.
            out.pixels[std::size_t(k) * kWidth + std::size_t(j)] =
                std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(bl) << 16 | 0xFF000000u;
        }
    }
    return out;
}

// Gives the complete order for a selection that does not move, using the same choice as the worker
// but without a thread.
std::vector<int> worker_order(int wanted) {
    bool done[kSlots] = {};
    std::vector<int> order;
    for (int s = next_slot(done, wanted); s >= 0; s = next_slot(done, wanted)) {
        done[s] = true;
        order.push_back(s);
    }
    return order;
}

void start_portrait_worker(std::uint64_t revision, const std::string& disk_path) {
    try {
        // The previous thread must be joined before this, because assigning over a joinable
        // std::thread ends the program. The path is copied into the new thread, so the caller's
        // string need not outlive the call.
        portrait_cache().worker = std::thread(worker_body, revision, disk_path);
    } catch (const std::system_error&) {
        // No thread: the Hall shows its placeholders.
    }
}

int shown_slot(const RosterEntry& entry) {
    // A secret character without art of its own is sent to its class's slot: "ivy" has index 27
    // and class 3, so it shows slot 3. Class entries use their own index.
    const PortraitCache& cache = portrait_cache();
    if (entry.kind == secret && entry.index >= 0 && entry.index < kSlots &&
        cache.slots[entry.index].use_class_portrait)
        return entry.hero_class;
    return entry.index;
}

void update_portraits(const RosterEntry* selected, float /*frame_time*/) {
    PortraitCache& cache = portrait_cache();
    const double now = ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0;
    const std::uint64_t r = textures::revision.load();
    // Set before a worker may be started below, so a new one begins with the current selection.
    cache.wanted_slot = selected != nullptr ? selected->index : 0;
    if (r != cache.revision) {
        if (cache.worker.joinable()) {
            // Stops the old worker, and the join that follows makes sure it can queue nothing
            // more. Clearing the results before the join could leave a late one behind.
            cache.worker_revision = 0;
            cache.worker.join();
        }
        cache.revision = r;
        // Must be stored before the thread starts, because the worker compares it with its own
        // revision and would otherwise quit at once.
        cache.worker_revision = r;
        {
            const std::lock_guard<std::mutex> lock(cache.results_lock);
            cache.results.clear();
        }
        forget_slots(cache);
        start_portrait_worker(r, pc_menu_host_info().disk);
    }
    // Both pixel buffers are written directly further down, so they are made before any result is
    // taken.
    cache.atlas.make(kAtlasWidth, kAtlasHeight);
    cache.large.make(kWidth, kHeight);

    bool changed = false;
    // The limit spreads the shrinking work over several frames when many portraits are waiting.
    for (std::size_t taken = 0; taken < kResultsPerFrame; ++taken) {
        DecodedPortrait d;
        {
            const std::lock_guard<std::mutex> lock(cache.results_lock);
            if (cache.results.empty()) break;
            // Taken from the back, so the newest result comes first; it is the one closest to the
            // latest selection. The lock is released before the pixel work.
            d = std::move(cache.results.back());
            cache.results.pop_back();
        }
        if (d.revision != r || d.slot < 0 || d.slot >= kSlots) continue;
        PortraitSlot& slot = cache.slots[d.slot];
        if (d.missing) {
            // Ready without pixels: shown_slot now redirects this entry to its class, whose slot
            // may itself still be waiting.
            slot.ready = true;
            slot.use_class_portrait = true;
            slot.shown_at = now;
            changed = true;
            continue;
        }
        if (d.pixels.empty()) continue;
        if (d.width == kWidth && d.height == kHeight && d.pixels.size() >= std::size_t(kWidth) * kHeight) {
            const std::size_t left = std::size_t(kCellWidth) * std::size_t(d.slot % kAtlasColumns);
            const std::size_t top = std::size_t(kCellHeight) * std::size_t(d.slot / kAtlasColumns);
            for (std::size_t y = 0; y < std::size_t(kCellHeight); ++y)
                for (std::size_t x = 0; x < std::size_t(kCellWidth); ++x) {
                    // Each atlas pixel comes from a 2 x 2 block of the portrait, which is why the
                    // full size was checked first.
                    const std::uint32_t* row0 = &d.pixels[(2 * y) * kWidth + 2 * x];
                    const std::uint32_t* row1 = row0 + kWidth;
                    const std::uint32_t q[4] = {row0[0], row0[1], row1[0], row1[1]};
                    std::uint32_t out = 0xFF000000u;
                    for (int ch = 0; ch < 3; ++ch) {
                        // Starting at 2 rounds to nearest: 10, 10, 11 and 11 add up to 44 with it
                        // and give 11, where plain division of 42 would give 10.
                        std::uint32_t sum = 2;
                        for (std::uint32_t v : q) sum += (v >> (8 * ch)) & 0xFF;
                        out |= (sum / 4) << (8 * ch);
                    }
                    cache.atlas.pixels[(top + y) * kAtlasWidth + left + x] = out;
                }
        }
        slot.width = d.width;
        slot.height = d.height;
        slot.pixels = std::move(d.pixels);
        slot.ready = true;
        slot.use_class_portrait = false;
        slot.shown_at = now;
        // The large texture holds older pixels of this slot, so forgetting it makes the copy below
        // run again.
        if (cache.large_slot == d.slot) cache.large_slot = -1;
        changed = true;
    }
    if (changed) cache.atlas.touch();

    // Runs after the results are taken, so a portrait that arrived this frame can be shown
    // straight away. Until the selected one is ready, the large texture keeps the previous picture
    // and the test repeats each frame.
    if (selected != nullptr) {
        const int s = shown_slot(*selected);
        if (s >= 0 && s < kSlots && s != cache.large_slot) {
            const PortraitSlot& slot = cache.slots[s];
            if (slot.ready && slot.width == kWidth && slot.height == kHeight &&
                slot.pixels.size() >= std::size_t(kWidth) * kHeight) {
                std::copy_n(slot.pixels.begin(), std::size_t(kWidth) * kHeight, cache.large.pixels.begin());
                cache.large.touch();
                cache.large_slot = s;
                cache.large_time = now;
            }
        }
    }
    // Flushed last, when this frame's writes to both buffers are finished.
    cache.atlas.flush();
    cache.large.flush();
}

bool draw_thumb(ImDrawList* list, const RosterEntry& entry, ImVec2 p0, ImVec2 p1, float brightness, double now) {
    const PortraitCache& cache = portrait_cache();
    const int s = shown_slot(entry);
    if (s < 0 || s >= kSlots) return false;
    const PortraitSlot& slot = cache.slots[s];
    const ImTextureID atlas = cache.atlas.drawable();
    // False tells the caller that nothing was drawn. With a null list the answer is still true for
    // a ready portrait, so the call can serve as a plain test.
    if (!slot.ready || slot.pixels.empty() || atlas == nullptr) return false;
    // Fades in over a quarter of a second: 0.1 s after arrival f is 0.4 and the alpha 102.
    const float f = std::clamp(float(now - slot.shown_at) * 4.0f, 0.0f, 1.0f);
    const float col = float(s % kAtlasColumns), row = float(s / kAtlasColumns);
    const ImVec2 uv0(col / kAtlasColumns, row / kAtlasRows);
    const ImVec2 uv1(uv0.x + 1.0f / kAtlasColumns, uv0.y + 1.0f / kAtlasRows);
    // Brightness becomes one grey level used for red, green and blue, so 0.5 tints with 128 and
    // darkens without shifting the colour. The fade goes into alpha alone.
    const auto g = std::uint32_t(std::lround(std::clamp(brightness, 0.0f, 1.0f) * 255));
    const auto a = std::uint32_t(std::lround(f * 255));
    if (list != nullptr) list->AddImage(atlas, p0, p1, uv0, uv1, g | g << 8 | g << 16 | a << 24);
    return true;
}

ImTextureID large_texture() { return portrait_cache().large.drawable(); }

void stop_portrait_worker() {
    PortraitCache& cache = portrait_cache();
    if (cache.worker.joinable()) {
        cache.worker_revision = 0;
        cache.worker.join();
    }
    // Makes the next update_portraits see a different revision and start a new worker, unless the
    // texture revision is itself 0. Portraits already made stay in their slots until then.
    cache.revision = 0;
}

void reset_portraits() {
    PortraitCache& cache = portrait_cache();
    // The worker is stopped first; otherwise it could add a result after the queue has been
    // emptied.
    stop_portrait_worker();
    {
        const std::lock_guard<std::mutex> lock(cache.results_lock);
        cache.results.clear();
    }
    forget_slots(cache);
    cache.revision = 0;
    cache.worker_revision = 0;
    cache.atlas.clear();
    cache.large.clear();
}

}  // namespace qel::hall_portraits
