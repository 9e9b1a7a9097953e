// Fixture of the import screen's tests: game files made at test time under
// fixture-sized release facts (a ROM set, a raw image and, with the CHD
// writer, CHDs of it), a headless interface context whose clock the test
// steps, and a gate that holds the import at its free-space question so a
// test can look at a running import.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/app/import/import_screen.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/import/import_fixture.h"
#include "tests/support/eventually.h"
#if QEL_HAVE_CHD_WRITER
#include "tests/import/chd/chd_writer.h"
#endif

namespace qel::import_screen_test {

namespace fs = std::filesystem;
using namespace import_test;

// Holds whoever calls wait() until open() (or until the gate goes away).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, opened = false;

    void wait() {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return opened; });
    }
    bool wait_entered() {
        return test::eventually([&] {
            std::lock_guard<std::mutex> lock(m);
            return entered;
        });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m);
        opened = true;
        cv.notify_all();
    }
};

class ImportScreenFlow : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(in_);
        write_fixture_rom_set(zip_.string());
        write_fixture_disk(raw_.string(), facts_, fixture_program(facts_));
        options_.facts = &facts_;
        options_.available_space = [gate = gate_](const fs::path&) {
            gate->wait();
            return std::optional<std::uint64_t>(1ull << 40);
        };
        gate_->open();  // open unless a test closes it
    }
    void TearDown() override { gate_->open(); }

    // A gate that is shut: the import stops at its free-space question.
    void hold_import() {
        auto g = std::make_shared<Gate>();
        gate_.swap(g);
        options_.available_space = [gate = gate_](const fs::path&) {
            gate->wait();
            return std::optional<std::uint64_t>(1ull << 40);
        };
    }

    std::unique_ptr<ImportScreen> screen(ImportScreen::Mode mode = ImportScreen::Mode::FirstRun,
                                         const std::string& pick = "") {
        ImportScreenSwitches s;
        s.no_autodetect = true;
        if (!pick.empty()) s.test_pick = pick;
        return std::make_unique<ImportScreen>(mode, data_, nullptr, options_, s);
    }

    // One interface frame of `dt` seconds of interface time at W × H.
    void frame(ImportScreen& s, float dt = 1.0f / 60.0f, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, dt);
        s.draw(1.0f);
        ctx_.end_frame();
    }

    // Frames until `done` holds (a hang only meets the bound).
    template <typename Done>
    bool frames_until(ImportScreen& s, Done&& done) {
        return test::eventually([&] {
            frame(s);
            return done();
        });
    }

    bool check_ended(ImportScreen& s) {
        return frames_until(s, [&] { return s.zip_note() != "Checking..."; });
    }

#if QEL_HAVE_CHD_WRITER
    fs::path write_chd(const std::string& name, std::optional<std::uint32_t> corrupt_hunk = {}) {
        chd_test::ChdOptions o;
        o.metadata.push_back(chd_test::gddd(16, 16, 32, 512));  // 4 MiB, the fixture facts' disk size
        o.corrupt_data_hunk = corrupt_hunk;
        const Bytes raw = read_bytes(raw_.string());
        const fs::path p = in_ / name;
        chd_test::save_file(p, chd_test::build_chd(raw, o).bytes);
        return p;
    }
#endif

    // The names and sizes in the data folder.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data_, ec))
            names.push_back(e.path().filename().string() + ":" +
                            std::to_string(e.is_regular_file() ? e.file_size() : 0));
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir_{"import_screen"};
    fs::path in_ = dir_.path() / "in", data_ = dir_.path() / "data";
    fs::path zip_ = in_ / "tolvank.zip", raw_ = in_ / "tolvank.img";
    ReleaseFacts facts_ = small_release_facts();
    import::Options options_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    ui::UiContext ctx_;
};

}  // namespace qel::import_screen_test
