// The program's 3D hero renderer as main hands it to the run: started by
// the run, it makes one renderer, never destroyed (the presenter thread may
// ask it for its texture until the program ends), installed as the
// presenter's overlay texture source, with its CPU read-back function
// beside the hub.
#pragma once

#include "runtime/select3d/renderer/renderer_link.h"

namespace qel::select3d {

class ProgramHeroRenderer final : public HeroRendererLink {
public:
    void start() override;
};

}  // namespace qel::select3d
