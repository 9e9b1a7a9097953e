// The screen fade's readiness from the process-wide picture words: a picture
// of the new screen shown, pictures of the old one, a stale take, the live
// renderer's content with and without a resume since the change, and the
// 0x400F screen's five pictures; each word set as its writer would.
#include "runtime/host/present/picture_signals.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/gpu/presenter/compose/frame_composer.h"

namespace qel {
namespace {

namespace picture = gpu::picture;

void clear_words() {
    picture::shown_b.store(0);
    picture::shown_state.store(0);
    picture::taken_ns.store(0);
    picture::a_content_ns.store(0);
    picture::a_resume_ns.store(0);
}

std::int64_t ns(double seconds) { return std::int64_t(seconds * 1e9); }

// The fade as the interface frame drives it: the words are read before
// every update, 16 ms apart.
struct Fade {
    ui::ScreenTransition t;
    ui::PictureHold hold;
    double now = 100.0;
    void update(std::uint32_t mode, bool active = true) {
        read_picture_signals(hold);
        t.update(now, mode, active, hold);
    }
    void step(std::uint32_t mode) {
        now += 0.016;
        update(mode);
    }
};

struct Case {
    const char* what;
    std::uint32_t target;
    // Sets the words once the fade holds black; `c` is the change's time.
    std::function<void(double c)> publish;
    double release;  // seconds from black to the fade back in
};

TEST(PictureSignals, TheFadeHoldsBlackUntilTheWordsSayTheNewScreenIsUp) {
    const Case cases[] = {
        {"nothing published: 0.3 s of black", 0x400D, [](double) {}, 0.30},
        {"a picture of the new screen was shown", 0x400D,
         [](double c) {
             picture::taken_ns.store(ns(c));
             picture::shown_state.store(0x400D);
             picture::shown_b.store(11);
         },
         0.016},
        {"pictures are shown, but of the old screen: the 3.2 s limit", 0x400D,
         [](double c) {
             picture::taken_ns.store(ns(c));
             picture::shown_state.store(0x400C);
             picture::shown_b.store(20);
         },
         3.2 - 0.16},
        {"a take from before the change is stale", 0x400D,
         [](double c) {
             picture::taken_ns.store(ns(c - 1.5));
             picture::shown_state.store(0x400C);
         },
         0.30},
        {"live content, not resumed since the change", 0x400D,
         [](double c) {
             picture::a_content_ns.store(ns(c));
             picture::a_resume_ns.store(ns(c - 0.5));
         },
         3.2 - 0.16},
        {"live content resumed after the change", 0x400D,
         [](double c) {
             picture::a_content_ns.store(ns(c));
             picture::a_resume_ns.store(ns(c + 0.01));
         },
         0.016},
        {"0x400F after four pictures is not up yet", 0x400F,
         [](double c) {
             picture::taken_ns.store(ns(c));
             picture::shown_state.store(0x400F);
             picture::shown_b.store(14);
         },
         3.2 - 0.224},
        {"0x400F after five pictures, once calm for 0.24 s", 0x400F,
         [](double c) {
             picture::taken_ns.store(ns(c));
             picture::shown_state.store(0x400F);
             picture::shown_b.store(15);
         },
         0.24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear_words();
        picture::shown_b.store(10);  // the count at the change
        Fade f;
        const std::uint32_t from = k.target == 0x400F ? 0x400E : 0x400C;
        f.update(from, false);
        f.step(from);
        f.step(k.target);
        const double c = f.now;
        ASSERT_EQ(f.t.phase(), 1);
        while (f.t.phase() == 1 && f.now - c < 1) f.step(k.target);
        ASSERT_EQ(f.t.phase(), 2);
        const double black = f.now;
        k.publish(c);
        while (f.t.phase() == 2 && f.now - c < 10) f.step(k.target);
        EXPECT_EQ(f.t.phase(), 3);
        EXPECT_NEAR(f.now - black, k.release, 0.025);
    }
    clear_words();
}

}  // namespace
}  // namespace qel
