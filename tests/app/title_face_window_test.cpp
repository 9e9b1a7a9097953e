// The title page's lettering as a player's first start shows it, with the
// SDL presenter and with the GPU presenter on the machine's Vulkan device (a
// CPU device stands in for a GPU): the built program started with the game
// files (a stand-in game) and a fresh home, under a private X server. The
// page's heading and its list of ways into the game are read back from the
// window on both presenters; their letters are the same face at the same
// places (within a pixel: the presenters blend the letters' edges a little
// differently), not a second face that one path fell back to. Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/castle_probe_window_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

int brightness(std::uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// The page's left column (its heading and its list of ways into the game)
// as grey levels, each pixel the sum over its 3 x 3 neighbourhood: two
// renderers that blend a letter's edges a little differently still agree,
// two faces do not.
struct Letters {
    int width = 0, height = 0;
    std::vector<double> grey;
    std::size_t lit = 0;  // light letter pixels
    std::vector<bool> light;  // which pixels are light
    double at(int x, int y) const { return grey[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Letters letters_of(const test::WindowPicture& picture) {
    Letters l;
    if (picture.empty()) return l;
    const int x0 = picture.width * 5 / 100, x1 = picture.width * 45 / 100;
    const int y0 = picture.height * 5 / 100, y1 = picture.height * 70 / 100;
    l.width = x1 - x0;
    l.height = y1 - y0;
    l.grey.assign(std::size_t(l.width) * std::size_t(l.height), 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double sum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) sum += brightness(picture.at(x + i, y + j));
            l.grey[std::size_t(y - y0) * std::size_t(l.width) + std::size_t(x - x0)] = sum;
            l.light.push_back(brightness(picture.at(x, y)) > 480);
            l.lit += l.light.back();
        }
    return l;
}

// The correlation of the two columns' grey levels, at the best offset of up
// to `reach` pixels each way (the presenters may place the picture a pixel
// apart); 1 for the same picture. Only the inner part is compared.
double likeness(const Letters& a, const Letters& b, int reach = 1) {
    double best = -1;
    if (a.width != b.width || a.height != b.height || a.width <= 4 * reach || a.height <= 4 * reach) return best;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
            for (int y = 2 * reach; y < a.height - 2 * reach; ++y)
                for (int x = 2 * reach; x < a.width - 2 * reach; ++x) {
                    const double p = a.at(x, y), q = b.at(x + dx, y + dy);
                    sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q, n += 1;
                }
            const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            if (va > 0 && vb > 0) best = std::max(best, (sab - sa * sb / n) / std::sqrt(va * vb));
        }
    return best;
}

enum class Presenter { sdl, gpu };

class TitleFace : public testing::CastleProbeWindowRun {
protected:

    // A first start on `presenter` to its title page; the page's letters
    // once they stand still (three reads a CPU second apart agree: the page
    // has faded in).
    Letters title_letters(Presenter presenter, const std::string& name) {
        const fs::path home = scratch.path() / name;
        fs::create_directories(home);
        std::map<std::string, std::string> env = testing::player_window_environment(
            home, cache, home / "layout.txt",
            presenter == Presenter::gpu ? testing::WindowPresenter::vulkan : testing::WindowPresenter::sdl);
        child_ = testing::start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd, env);
        EXPECT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        testing::RunBound bound(child_.pid);
        test::ProgramWindowView view;
        std::optional<Window> window;
        Letters now;
        std::vector<std::vector<bool>> earlier;  // which pixels were light at each earlier read
        std::string trail;  // the light pixels of each read, for the failure's message
        const bool still = testing::until_child(
            child_.pid, bound,
            [&] {
                if (!window && !(window = view.program_window())) return false;
                // The page fades in once the launch picture is ready.
                if (testing::read_child_file(child_.out_file).find("Front end: launch picture ready") ==
                    std::string::npos)
                    return false;
                const double cpu = testing::child_cpu_seconds(child_.pid);
                testing::until_child(child_.pid, bound, [&] { return testing::child_cpu_seconds(child_.pid) > cpu + 1; },
                                     10);
                now = letters_of(view.picture(*window));
                trail += " " + std::to_string(now.lit);
                // The letters stand still when the same pixels are light in
                // two reads; the page's background (a breathing glow and
                // drifting embers) moves on, so the grey levels need not, and
                // what pulses may meet two reads in a row at two phases.
                // Three reads alike, whichever they are: a slow fade moves
                // little between two.
                int alike = 0;
                for (const std::vector<bool>& light : earlier) {
                    std::size_t moved = 0;
                    if (light.size() == now.light.size())
                        for (std::size_t i = 0; i < now.light.size(); ++i) moved += light[i] != now.light[i];
                    else
                        moved = now.lit;
                    alike += double(moved) <= 0.02 * double(now.lit);
                }
                earlier.push_back(now.light);
                return now.lit > 1000 && alike >= 2;
            },
            180);
        ::kill(child_.pid, SIGTERM);
        const testing::ChildResult r = testing::finish_child(child_, bound);
        child_.pid = -1;
        EXPECT_TRUE(still) << name << ": the title page's letters never stood still (light pixels per read:" << trail << ")\n"
                           << r.out << r.err;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        if (presenter == Presenter::gpu) {
            EXPECT_NE(r.err.find("PRESENTER attached: "), std::string::npos) << r.err;
        }
        return now;
    }

};

TEST_F(TitleFace, BothPresentersLetterTheTitlePageInTheSameFace) {
    const Letters sdl = title_letters(Presenter::sdl, "sdl");
    if (HasFatalFailure()) return;
    const Letters gpu = title_letters(Presenter::gpu, "gpu");
    if (HasFatalFailure()) return;
    ASSERT_EQ(sdl.width, gpu.width) << "the windows differ in size";
    ASSERT_EQ(sdl.height, gpu.height);
    const double alike = likeness(sdl, gpu);
    std::fprintf(stderr, "title letters: SDL %zu light pixels, GPU %zu, correlation %.3f\n", sdl.lit, gpu.lit, alike);
    // The same face at the same places correlates at 0.83-0.96 however the
    // two renderers blend and brighten its edges and wherever the glow
    // behind the heading stands; the same page moved by three pixels
    // correlates below 0.75, and the page lettered in another face (the
    // label face in place of the title face) at 0.60-0.62, its widths
    // parting the letters further along each word.
    EXPECT_GT(alike, 0.75) << "the presenters letter the title page differently";
}

}  // namespace
}  // namespace qel
