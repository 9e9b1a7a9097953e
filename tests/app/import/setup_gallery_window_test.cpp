// The setup screens' gallery in a window under a private X server: each
// made-up state of the import screen is drawn, the window's picture is read
// back and checked at a few places found through the layout log (the dark
// backdrop, the footer's gold button, the progress bar's fill), and kept as
// a PNG when a check fails. Names that are not the gallery's draw nothing.
#include "runtime/app/import/setup_gallery.h"

#include <gtest/gtest.h>
#include "tests/host/kept_picture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "runtime/host/platform.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/host/present/presenter.h"
#include "runtime/host/ui/kit/layout.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = 860, kH = 640;

// A page that draws the named gallery screen every frame.
class GalleryPage final : public HostScreen {
public:
    explicit GalleryPage(std::string name) : name_(std::move(name)) {}
    bool process_event(const SDL_Event&) override { return false; }
    void draw(float scale) override { drawn_ = setup_gallery(name_, scale); }
    bool done() const override { return false; }
    bool drawn_ = false;

private:
    std::string name_;
};

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool found = false;
};

// The rectangle of a logged item ("I<TAB>region<TAB>key<TAB>x0...").
Box item(const std::string& lines, const std::string& region, const std::string& key) {
    std::istringstream in(lines);
    std::string line;
    const std::string head = "I\t" + region + "\t" + key + "\t";
    while (std::getline(in, line)) {
        if (line.rfind(head, 0) != 0) continue;
        Box b;
        if (std::sscanf(line.c_str() + head.size(), "%f\t%f\t%f\t%f", &b.x0, &b.y0, &b.x1, &b.y1) == 4) b.found = true;
        return b;
    }
    return {};
}

struct Rgb {
    int r, g, b;
};
Rgb rgb(std::uint32_t c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

class SetupGallery : public testing::Test {
protected:
    void SetUp() override {
        // The gallery's screen must not pick up game files of this machine.
        ::setenv("QEL_IMPORT_NO_AUTODETECT", "1", 1);
        reset_setup_gallery();
        log_was_ = ui_layout::log().enabled;
        ui_layout::log().enabled = true;
        ui_layout::log().path = (dir_.path() / "layout.tsv").string();
    }
    void TearDown() override {
        ui_layout::log().enabled = log_was_;
        reset_setup_gallery();
    }

    // Shows the named screen for a few frames and reads the window back.
    bool shoot(Platform& p, const std::string& name, PresentedPicture& pic, std::string& layout) {
        auto page = std::make_shared<GalleryPage>(name);
        p.show_screen(page);
        test::run_for(p, 0.3, 6);
        layout = ui_layout::log().lines;
        return page->drawn_ && p.capture_window(pic);
    }

    void keep_on_failure(const PresentedPicture& pic, const std::string& name) {
        test::keep_picture(pic, "setup_gallery_" + name + ".png", HasFailure());
    }

    test::ScratchDir dir_{"setup_gallery"};
    bool log_was_ = false;
};

TEST_F(SetupGallery, EachStateIsDrawnOnTheDarkBackdropWithItsFooterButton) {
    QEL_REQUIRE_DISPLAY();
    struct Case {
        const char* state;
        const char* button;  // the footer's primary button, empty for none
        bool enabled;
    };
    const Case cases[] = {
        {"welcome", "Start setup", true},     {"files", "Accept & install", true},
        {"files_empty", "Accept & install", false}, {"installing", "", false},
        {"error", "Choose files", true},      {"ready", "Play", true},
        {"reimport", "Accept & install", true},
    };
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        reset_setup_gallery();
        const std::string name = std::string("setup_") + c.state;
        PresentedPicture pic;
        std::string layout;
        ASSERT_TRUE(shoot(p, name, pic, layout));
        ASSERT_EQ(pic.width, kW);
        // The backdrop: near black with the theme's faint warm glow.
        for (const auto& at : {std::pair{2, 2}, std::pair{kW - 3, kH - 3}}) {
            const Rgb bg = rgb(pic.at(at.first, at.second));
            EXPECT_LT(bg.r + bg.g + bg.b, 3 * 70) << "backdrop at " << at.first << "," << at.second;
        }
        const Box button = item(layout, "footer", std::string("button:") + c.button);
        if (*c.button == '\0') {
            EXPECT_EQ(layout.find("\tfooter\tbutton:"), std::string::npos) << "no button while installing";
        } else {
            ASSERT_TRUE(button.found) << layout;
            // Inside the button, clear of its label: gold when it can be
            // pressed, a dull grey-brown when not.
            const Rgb face = rgb(pic.at(int(button.x0) + 6, int((button.y0 + button.y1) / 2)));
            if (c.enabled) {
                EXPECT_GT(face.r, face.b + 30) << face.r << "," << face.g << "," << face.b;
                EXPECT_GT(face.r, 60);
            } else {
                EXPECT_LT(face.r - face.b, 40) << face.r << "," << face.g << "," << face.b;
            }
        }
        if (std::string(c.state) == "installing") {
            const Box bar = item(layout, "body", "progress");
            ASSERT_TRUE(bar.found) << layout;
            const int y = int((bar.y0 + bar.y1) / 2);
            const Rgb filled = rgb(pic.at(int(bar.x0 + 0.2f * (bar.x1 - bar.x0)), y));
            const Rgb empty = rgb(pic.at(int(bar.x0 + 0.8f * (bar.x1 - bar.x0)), y));
            EXPECT_GT(filled.r + filled.g, empty.r + empty.g + 60) << "the bar is filled to about 43 %";
            EXPECT_NE(layout.find("\tbody\tstage:Unpack the disk image\t"), std::string::npos);
        }
        if (std::string(c.state) == "error") {
            EXPECT_NE(layout.find("\tbody\terror\t"), std::string::npos);
        }
        keep_on_failure(pic, c.state);
    }
}

TEST_F(SetupGallery, TheScreenIsMadeOnceAndOtherNamesDrawNothing) {
    QEL_REQUIRE_DISPLAY();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    PresentedPicture pic;
    std::string layout;
    ASSERT_TRUE(shoot(p, "setup_installing", pic, layout));
    ASSERT_TRUE(shoot(p, "setup_ready", pic, layout));
    EXPECT_EQ(layout.rfind("F\tsetup:Installing\t", 0), 0u) << "still the installing state";
    auto page = std::make_shared<GalleryPage>("players_unknown");
    p.show_screen(page);
    test::run_for(p, 0.1, 3);
    EXPECT_FALSE(page->drawn_);
    EXPECT_FALSE(setup_gallery("title", 1.0f));
}

}  // namespace
}  // namespace qel
