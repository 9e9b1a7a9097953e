// The run's link to the program's 3D hero renderer. The program's main
// makes the renderer's link and hands it to the run, which starts it before
// its window and presenter exist. A run made without one uses
// no_hero_renderer(), whose every call does nothing: the select screen then
// keeps its plates.
#pragma once

namespace qel::select3d {

class HeroRendererLink {
public:
    virtual ~HeroRendererLink() = default;
    // Makes the renderer and installs it as the presenter's overlay texture
    // source and the select screen's renderer. Calling it again is harmless.
    virtual void start() {}
};

// The link of a run without the 3D hero renderer.
HeroRendererLink& no_hero_renderer();

}  // namespace qel::select3d
