// The realm hub's objects as the object pass treats them: the hub objects
// hidden by model number (QEL_HUB_HIDE), and the fitting of a boss-key model
// onto the flat key picture of a hub pedestal.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/matrix.h"

namespace qel::scene_render::rules {

// Inclusive ranges of model numbers of the hub's model set (9). The text is
// items separated by commas and blanks, each a number or low-high, numbers
// in C notation; reading stops at the first place where no number can be
// read, keeping the items before it. A range written high-low holds nothing.
class HubHiddenObjects {
public:
    HubHiddenObjects() = default;
    explicit HubHiddenObjects(const char* text);
    bool hidden(std::uint32_t model_number) const;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

// The hub's model set, whose objects the hidden ranges name.
constexpr std::uint16_t kHubModelSet = 9;

// The key model's world transform on a pedestal: upright along the
// picture's vertical axis, centred across it, its origin where the letter's
// lower edge sits in the picture, scaled to the letter's height and turned
// by `angle` about that axis (the same way on screen from either side).
// `object` is the pedestal's transform into the world, `camera` the view's
// camera-to-world transform. False, writing nothing, when the pedestal's
// picture spans no area or no height.
bool hub_key_world(const scene::Mesh& mesh, const scene::Mat34& object, const scene::Mat34& camera, char letter,
                   float angle, scene::Mat34& out);

}  // namespace qel::scene_render::rules
