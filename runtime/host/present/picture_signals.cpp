// Picture signals: the shared picture words into the screen fade's record.
#include "runtime/host/present/picture_signals.h"

#include "runtime/gpu/presenter/compose/frame_composer.h"

namespace qel {

void read_picture_signals(ui::PictureHold& hold) {
    hold.shown_b = gpu::picture::shown_b.load();
    hold.shown_state = gpu::picture::shown_state.load();
    hold.taken_ns = gpu::picture::taken_ns.load();
    hold.a_content_ns = gpu::picture::a_content_ns.load();
    hold.a_resume_ns = gpu::picture::a_resume_ns.load();
}

}  // namespace qel
