// The cached indices: the world and HUD packs, the player characters' packs
// and the merged monster packs, each read again when `revision` moved.
#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "runtime/scene/texture_packs/pack_files.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/pack_report.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::textures {
namespace fs = std::filesystem;
namespace {

using IndexPtr = std::shared_ptr<const Index>;

// A null pointer counts as stale, so a first request and a request after a revision change take
// the same path.
bool stale(const IndexPtr& p) { return !p || p->revision != revision.load(); }

fs::path characters_folder() { return program_folder() / "character_textures"; }

// The name becomes a path below characters_folder. The allowed set has no dot, so a ".." component
// cannot be written, and the required prefix keeps the path relative: "players/sor/yel00" passes,
// while "players/../x" and "Players/sor" fail.
bool character_name_ok(const std::string& name) {
    return name.size() <= kMaxCharacterNameBytes && name.rfind("players/", 0) == 0 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-/") == std::string::npos;
}

// The index of one character folder; a folder whose links lead outside
// character_textures is refused.
IndexPtr character_folder_index(const fs::path& root, const std::string& name, std::uint64_t rev) {
    const fs::path folder = root / name;
    std::error_code ec;
    // Tested before lies_inside, which also returns false for a path it cannot resolve and would
    // have an absent folder reported as lying outside.
    if (!fs::exists(folder, ec)) return read_index({}, rev);
    if (!lies_inside(root, folder)) {
        report_refusal(folder, "lies outside " + root.string());
        return read_index({}, rev);
    }
    return read_index(folder, rev);
}

// Only the sort key is changed; the path stored beside it keeps the real name. "/" orders before
// digits and "\" after them, so a folder named a\b sorts ahead of a0 here.
std::string sort_name(const fs::path& p) {
    std::string s = p.filename().string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

// The lock is held during the read, so callers arriving together wait for one read instead of each
// starting their own. The shared pointer keeps an old index alive for its holder after the slot is
// replaced.
IndexPtr index(bool hud) {
    // process-wide: the indexes of the texture packs on disk, read once and shared by every reader of the process
    static std::mutex m;
    static IndexPtr slots[2];
    std::lock_guard lock(m);
    IndexPtr& slot = slots[hud ? 1 : 0];
    if (stale(slot)) {
        const std::uint64_t rev = revision.load();
        slot = read_index(pack_path(hud), rev);
    }
    return slot;
}

IndexPtr character_index(const std::string& name) {
    if (!character_name_ok(name)) return nullptr;
    // process-wide: the indexes of the texture packs on disk, read once and shared by every reader of the process
    static std::mutex m;
    static std::unordered_map<std::string, IndexPtr> cache = [] {
        std::unordered_map<std::string, IndexPtr> c;
        c.max_load_factor(1.0f);
        return c;
    }();
    std::lock_guard lock(m);
    auto found = cache.find(name);
    if (found == cache.end()) {
        // The limit applies to new names only. Entries are never removed, so a name already in the
        // cache is still served and refreshed when the cache is full.
        if (cache.size() >= kMaxCharacterNames) {
            report_refusal(characters_folder() / name,
                           "more than " + std::to_string(kMaxCharacterNames) + " character folders asked for");
            return nullptr;
        }
        // The null entry is stale by definition, so the block below fills it under the same lock.
        found = cache.emplace(name, nullptr).first;
    }
    if (stale(found->second)) {
        const std::uint64_t rev = revision.load();
        const fs::path root = characters_folder();
        IndexPtr read = character_folder_index(root, name, rev);
        // The fallback folder lacks the players/ prefix, so callers cannot ask for it by name. Its
        // index is cached under the requested name.
        if (read->types.empty() && name == "players/sor/yel00")
            read = character_folder_index(root, "yellow-sorceress", rev);
        found->second = std::move(read);
    }
    return found->second;
}

// Merges the monster folders into one index. They are taken in name order and the first to list a
// key supplies its type, folder and alias together: if folders a and b both list a key, the entry
// from a is kept and the one from b is skipped.
IndexPtr monster_index() {
    // process-wide: the indexes of the texture packs on disk, read once and shared by every reader of the process
    static std::mutex m;
    static IndexPtr slot;
    std::lock_guard lock(m);
    if (!stale(slot)) return slot;
    // Loaded before any folder is read: if the revision moves meanwhile, the merged index carries
    // the older number and the next call reads again.
    const std::uint64_t rev = revision.load();
    auto merged = std::make_shared<Index>();
    merged->revision = rev;
    merged->dir = characters_folder() / "monsters";
    merged->types.max_load_factor(1.0f);
    merged->aliases.max_load_factor(1.0f);
    merged->folders.max_load_factor(1.0f);

    std::vector<std::pair<std::string, fs::path>> folders;
    std::error_code ec;
    bool counted_out = false;
    // An absent or unreadable folder sets ec and ends the loop, so the merged index comes out
    // empty and is kept until the revision moves.
    for (fs::directory_iterator it(merged->dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        if (folders.size() >= kMaxMonsterFolders) {
            counted_out = true;
            continue;
        }
        if (!lies_inside(merged->dir, it->path())) {
            report_refusal(it->path(), "lies outside " + merged->dir.string());
            continue;
        }
        folders.emplace_back(sort_name(it->path()), it->path());
    }
    if (counted_out)
        report_refusal(merged->dir, "more than " + std::to_string(kMaxMonsterFolders) +
                                        " monster folders; some are not read");
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    bool full = false;
    for (const auto& [name, folder] : folders) {
        const IndexPtr one = read_index(folder, rev);
        for (const auto& [key, type] : one->types) {
            if (merged->types.count(key) != 0) continue;
            // Checked after the duplicate test, so a repeated key at the limit does not count as
            // overflow. The break leaves only the key loop; full carries the stop to the folder
            // loop.
            if (merged->types.size() >= kMaxIndexKeys) {
                full = true;
                break;
            }
            merged->types.emplace(key, type);
            merged->folders.emplace(key, folder);
            if (auto alias = one->aliases.find(key); alias != one->aliases.end())
                merged->aliases.emplace(key, alias->second);
        }
        if (full) {
            report_refusal(folder, "the monster packs list more than " + std::to_string(kMaxIndexKeys) +
                                       " keys; the rest are ignored");
            break;
        }
    }
    slot = std::move(merged);
    return slot;
}

}  // namespace qel::textures
