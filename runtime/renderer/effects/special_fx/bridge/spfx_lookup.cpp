/*
 * Resolves a draw key to its effect class through per-model tables held in SpfxCore, filling a
 * table from the name reader the first time a model is seen. A one-entry shortcut per pair avoids
 * the map search for runs of draws from one model. The second function asks the same texture
 * tables whether a whole set can be skipped, and it never triggers a read.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_lookup.h"

namespace qel::spfx {

namespace {

// Three failures return null and leave the model open; the fourth stores it without names.
constexpr std::uint32_t kRetries = 3;

}  // namespace

const spfx::ClassResult* spfx_lookup(spfx::SpfxCore& core, int pair, std::uint32_t key, const SpfxNameReader& reader,
                                     std::uint32_t& failed_reads) {
    const std::uint32_t model = key >> 16;
    const int p = pair & 1;
    spfx::SpfxCore::ModelClasses* classes = nullptr;
    // The one-model shortcut: the last model of this pair (its key + 1, so
    // that 0 means none).
    if (core.last_model[p] != nullptr && core.last_model_key[p] == model + 1) {
        // This pointer refers to an element of the model cache, so whoever erases or clears that
        // cache must reset the shortcut too.
        classes = core.last_model[p];
    } else {
        auto& models = core.model_cache(p);
        auto found = models.find(model);
        if (found == models.end()) {
            std::vector<std::string> names;
            std::string folder;
            if (!reader || !reader(model, names, folder)) {
                ++failed_reads;
                auto& failures = core.scan_cache(p);
                if (++failures[model] <= kRetries) return nullptr;
                // Given up: an entry without names answers every later call.
                spfx::SpfxCore::ModelClasses none;
                none.ready = true;
                found = models.emplace(model, std::move(none)).first;
            } else {
                spfx::SpfxCore::ModelClasses m;
                m.ready = true;
                m.named = true;
                // Both per-entry arrays take their length from names, so they are sized before
                // names is moved away below.
                m.classes.resize(names.size());
                m.done.assign(names.size(), 0);
                m.names = std::move(names);
                m.dir = std::move(folder);
                found = models.emplace(model, std::move(m)).first;
            }
        }
        classes = &found->second;
        core.last_model[p] = classes;
        core.last_model_key[p] = model + 1;
    }
    // Key 0x00120003 asks for entry 3 of model 0x12. The entry is not compared with the table's
    // length here, and a model stored without names has an empty table.
    return core.entry_of(*classes, key & 0xFFFFu);
}

bool spfx_set_without_effects(spfx::SpfxCore& core, std::uint32_t model) {
    auto& models = core.model_cache(kSpfxTextureClasses);
    const auto found = models.find(model);
    // An unknown set yields false, so its draws still go through classification. A set stored
    // without names has no entries to loop over and yields true.
    if (found == models.end()) return false;
    spfx::SpfxCore::ModelClasses& m = found->second;
    for (std::size_t i = 0; i < m.classes.size(); ++i)
        if (core.entry_of(m, i) != nullptr) return false;
    return true;
}

}  // namespace qel::spfx
