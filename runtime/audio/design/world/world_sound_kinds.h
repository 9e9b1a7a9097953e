// World-sound kinds: what a world-sound source sounds like, from the names of
// the textures of the level geometry, refined by the renderer's fluid tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel {
class OutputPathGuard;
}

namespace qel::world_sound {

constexpr unsigned kKindCount = 26;  // 0 "none" .. 25 "field"

// The kind's name; "none" for a kind above 25.
char const* kind_name(unsigned kind);
// The name rule; pure. 0 when no keyword matches.
std::uint8_t kind_of_texture(std::string_view name);
// The kind number of an exact kind name (1..25), or -1 ("none" is not accepted).
int kind_of_name(std::string_view name);

// What the scene renderer knows about a texture, as the classifier needs it.
class TextureFacts {
public:
    struct Entry {
        bool ready = false;
        float mean[3] = {0.0f, 0.0f, 0.0f};  // red, green, blue
        std::uint64_t hash = 0;
    };
    virtual ~TextureFacts() = default;
    // The texture's name; sets `unavailable` while its model set's names cannot be read.
    virtual std::string name(unsigned tid, bool& unavailable) = 0;
    virtual bool lava(unsigned tid) = 0;
    virtual bool water(unsigned tid) = 0;
    virtual int level_type() const = 0;
    virtual Entry entry(unsigned tid) = 0;
    // Whether the content hash is one of the game's water textures.
    virtual bool water_hash(std::uint64_t hash) const = 0;
    // For the names log: whether the renderer has a texture source, the names
    // of a model set in index order, and the guest level word.
    virtual bool has_texture_source() const { return false; }
    virtual std::vector<std::string> texture_names(unsigned /*model_set*/) { return {}; }
    virtual std::uint32_t level_word() const { return 0; }
};

// `ws_tex_kind`: the kind of a guest texture id, remembered per id once its
// name was available.
class TextureKinds {
public:
    explicit TextureKinds(TextureFacts& facts) : facts_(facts) {}
    // `unavailable` (optional) is set when the name could not be read yet;
    // `cls` (the object's LOD class) is only written to the names log.
    std::uint8_t kind(unsigned tid, bool* unavailable = nullptr, signed char cls = -1);
    std::size_t remembered() const { return cache_.size(); }
    // Appends every model set's names to `path` once, when the first of its
    // textures is classified (checked with `guard` when one is given).
    void set_names_log(std::string path, OutputPathGuard const* guard = nullptr);

private:
    void log_model_set(unsigned model_set, signed char cls);

    TextureFacts& facts_;
    std::unordered_map<unsigned, std::uint8_t> cache_;
    std::string names_log_;
    OutputPathGuard const* guard_ = nullptr;
    std::unordered_set<unsigned> named_sets_;
};

}  // namespace qel::world_sound
