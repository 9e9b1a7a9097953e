// The prop library: the models of the loaded prop packs, found by name.
// A pack file ("QELPROP1") is outside input: every count and size is checked
// against its bounds and against the bytes left in the file before anything
// is allocated, and each refusal is one clear message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/props/prop_model.h"

namespace qel::props {

namespace pack_limits {
constexpr std::uint32_t kMaxModels = 256;
constexpr std::uint32_t kMaxNames = 32;
constexpr std::uint32_t kNameBytes = 16;
constexpr std::uint32_t kMaxVertices = 200000;
constexpr std::uint32_t kMaxIndices = 600000;
constexpr std::uint32_t kMaxTextureSide = 4096;
constexpr std::uint32_t kWebpSlack = 4096;  // encoded size may exceed the raw size by this much
}  // namespace pack_limits

// Model flag bits.
namespace prop_flags {
constexpr std::uint32_t kPart = 0x0400;
}  // namespace prop_flags

class PropLibrary {
public:
    // Reads one pack. With `clear` every model and both name indices are
    // emptied first; without it the pack's models are appended. On a failing
    // record the models of earlier records stay, the failing one is dropped,
    // `error` (when given) receives the message and false is returned.
    bool load_pack(const std::string& path, bool clear, std::string* error);

    // The model the name index gives (the first model loaded with that name).
    const PropModel* by_name(const std::string& name) const;
    // The part models (flag 0x400) that carry a name, in load order; null when none.
    const std::vector<const PropModel*>* group(const std::string& name) const;

    std::size_t size() const { return models_.size(); }
    const PropModel& model(std::size_t index) const { return *models_[index]; }
    // The model a prop texture id names, or null.
    const PropModel* model_of_texture(std::uint32_t texture_id) const;

private:
    void add_model(std::unique_ptr<PropModel> model);

    std::vector<std::unique_ptr<PropModel>> models_;
    std::unordered_map<std::string, std::size_t> name_index_;
    std::unordered_map<std::string, std::vector<const PropModel*>> name_groups_;
};

}  // namespace qel::props
