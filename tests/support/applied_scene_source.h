// A scene source for tests of the window layer: keeps every record the
// run's settings hand it (the menu's Apply and previews).
#pragma once

#include <vector>

#include "runtime/settings/bridge/scene_source_link.h"

namespace qel::test {

struct AppliedSceneSource final : gpu::SceneSourceLink {
    void apply(const RendererRecord& asked) override { applied.push_back(asked); }
    std::vector<RendererRecord> applied;
};

}  // namespace qel::test
