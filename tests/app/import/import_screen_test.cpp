// The import screen's flow over the real import on fixture files: Files,
// Installing and Ready; failures and cancels that keep the data folder as it
// was; the Back table; dropped files, keys and the test switches; the ROM
// set check's hand-over and the dialog mailbox; and the install checklist.
#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/import/importer/manifest.h"
#include "tests/app/import/import_screen_flow.h"

namespace qel::import_screen_test {
namespace {

using Mode = ImportScreen::Mode;
using Step = ImportScreen::Step;
using RowState = ImportScreen::RowState;

// The event is zeroed and gets just a scancode and the repeat flag; keysym.sym and mod stay 0. A
// test that needs a modifier or a release changes the returned copy, as the Tab test does with
// KMOD_LSHIFT and SDL_KEYUP.
SDL_Event key(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event pad_button(std::uint8_t button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = button;
    return e;
}

// The event borrows the buffer. The tests pass a std::string's data(), or null for a drop without
// a name, so the string has to outlive the process_event call, and a handler must not release the
// name with SDL_free.
SDL_Event drop(char* name) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = name;
    return e;
}

// Hidden rows are dropped, so an index here can differ from one in checklist(). With the copy row
// (index 2) hidden, checklist()[3] comes out as element 2 and the result has four entries instead
// of five.
std::vector<RowState> states(const ImportScreen& s) {
    std::vector<RowState> out;
    for (const auto& r : s.checklist())
        if (r.shown) out.push_back(r.state);
    return out;
}

// Walks the whole first run with the worker held halfway. The hold is set up before start(), the
// state is inspected while the worker waits at gate_, and opening the gate lets the import run to
// Ready. The closing delay is then measured with hand-fed frame times, so no real second has to
// pass.
TEST_F(ImportScreenFlow, ARawImageWalksFilesInstallingReadyAndClosesOneSecondAfterTheImport) {
    hold_import();
    // Captured from before the screen exists until after it closes, because the started and done
    // lines that are checked at the end go to stdout.
    testing::internal::CaptureStdout();
    auto s = screen(Mode::FirstRun, zip_.string() + "|" + raw_.string());
    EXPECT_EQ(s->step(), Step::Files);
    EXPECT_EQ(s->zip_note(), "Checking...");
    EXPECT_TRUE(s->can_accept()) << "the import may start while the ROM set is checked";
    EXPECT_EQ(s->disk_note(), "Raw image: used where it is (keep the file there)");
    s->set_copy_raw(true);
    EXPECT_EQ(s->disk_note(), "Raw image: copied into the data folder (3.2 GB)");
    // The ROM set is checked in the background, so the note and zip_ok() are read after this wait.
    // The disk's note above needed no wait: it was there as soon as the screen was made.
    ASSERT_TRUE(check_ended(*s));
    EXPECT_EQ(s->zip_note(), "ROM set checked");
    EXPECT_TRUE(s->zip_ok());

    s->start();
    EXPECT_EQ(s->step(), Step::Installing);
    EXPECT_TRUE(s->running());
    // Held at the free-space question before the copy: the rows above it are done.
    ASSERT_TRUE(gate_->wait_entered());
    frame(*s);
    // Stage is compared as a number, which relies on its enumerators being declared in the order
    // the import passes through them. Putting a new stage in the wrong place would upset
    // comparisons like this one.
    EXPECT_GE(int(s->stage()), int(import::Stage::checking_disk));
    EXPECT_EQ(s->checklist()[0].state, RowState::done);
    EXPECT_EQ(s->checklist()[2].label, "Copy the disk image");
    EXPECT_TRUE(s->checklist()[2].shown);
    // The worker stays blocked until this call. Waiting for Ready before opening the gate would
    // run into the time limit of frames_until.
    gate_->open();
    ASSERT_TRUE(frames_until(*s, [&] { return s->step() == Step::Ready; }));
    EXPECT_TRUE(s->imported());
    EXPECT_FALSE(s->running());
    EXPECT_EQ(s->result().disk_image, data_ / "tolvank.img");
    // Five rows, because set_copy_raw(true) brought in the copy row; a raw image used in place
    // would give four.
    EXPECT_EQ(states(*s), std::vector<RowState>(5, RowState::done));
    import::GameData loaded;
    std::string why;
    EXPECT_TRUE(import::load(data_, loaded, &why, facts_)) << why;

    // Nobody presses Play: the screen closes after one second of interface time.
    for (int i = 0; i < 9; ++i) frame(*s, 0.1f);
    // Nine frames of 0.1 s make 0.9 s, still short of the second. The next frame of 0.15 s brings
    // the sum to 1.05 s, and one more follows before done() is expected, so the result does not
    // hang on float rounding near exactly 1.0.
    EXPECT_FALSE(s->done());
    frame(*s, 0.15f);
    frame(*s, 0.1f);
    EXPECT_TRUE(s->done());
    // done() alone means the screen has finished its work; Exit sets quit_requested() as well, as
    // the cancel test below shows. A caller has to look at both to tell the two endings apart.
    EXPECT_FALSE(s->quit_requested());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Import: started (ROM set " + zip_.string() + ", disk " + raw_.string() + ")\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Import: done (" + import::path_text(data_ / "tolvank.img") + ")\n"), std::string::npos);
}

// Cancelling has two stages. Escape during the import records a request and leaves the screen
// open, and the worker acts on that request once the gate lets it go on. The same key means Back
// again when nothing is running.
TEST_F(ImportScreenFlow, CancelDuringTheImportStaysOnInstallingAndLeavesTheDataFolderAsItWas) {
    fs::create_directories(data_);
    write_bytes((data_ / "keep.txt").string(), {'o', 'l', 'd'});
    // Taken after keep.txt is written and before the import starts, so the comparison at the end
    // catches a changed folder in both directions: leftovers of the import and a lost old file.
    const std::vector<std::string> before = listing();
    hold_import();
    testing::internal::CaptureStdout();
    auto s = screen(Mode::FirstRun, zip_.string() + "|" + raw_.string());
    s->set_copy_raw(true);
    s->start();
    // The worker is known to be inside the import from here on. Without this wait Escape could
    // come before the import got going, or after it had finished, and the test would depend on
    // timing.
    ASSERT_TRUE(gate_->wait_entered());
    frame(*s);
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(s->cancel_requested());
    EXPECT_FALSE(s->done()) << "Back during an import only asks it to stop";
    // The request was made while the worker stood at the gate. It has to be released to notice the
    // request, and running() turns false after that.
    gate_->open();
    ASSERT_TRUE(frames_until(*s, [&] { return !s->running(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s->step(), Step::Installing);
    // A cancel has a stage of its own, apart from failed, but shares the failure view and the
    // error text with it. Code that looks for Stage::failed alone would miss this ending.
    EXPECT_EQ(s->stage(), import::Stage::cancelled);
    EXPECT_TRUE(s->failure_view());
    EXPECT_EQ(s->error(), "The import was cancelled. Nothing was changed.");
    EXPECT_NE(out.find("Import: cancelled: The import was cancelled. Nothing was changed.\n"), std::string::npos)
        << out;
    EXPECT_EQ(listing(), before);
    // The chosen files stay for another try; Back now leaves (first run: Exit).
    EXPECT_EQ(s->zip_path(), zip_.string());
    EXPECT_EQ(s->focus_items(), std::vector<std::string>{"Choose files"});
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(s->done());
    EXPECT_TRUE(s->quit_requested());
}

// The same missing file is reported twice: first by the background check, then by the import
// itself. The screen is used again afterwards with a good ROM set, so a failure must leave it able
// to start a second import.
TEST_F(ImportScreenFlow, AFailedImportShowsTheImportsMessageAndCanBeStartedAgain) {
    testing::internal::CaptureStdout();
    auto s = screen(Mode::Reimport, (in_ / "none.zip").string() + "|" + raw_.string());
    ASSERT_TRUE(check_ended(*s));
    EXPECT_FALSE(s->zip_ok());
    EXPECT_NE(s->zip_note().find("The ROM set was not found"), std::string::npos) << s->zip_note();
    EXPECT_FALSE(s->can_accept());
    s->start();  // the button is disabled, but start() itself does not look
    ASSERT_TRUE(frames_until(*s, [&] { return !s->running(); }));
    EXPECT_EQ(s->stage(), import::Stage::failed);
    // The check and the import word the problem alike, so the player reads one message in both
    // places.
    EXPECT_EQ(s->error(), s->zip_note());
    // A bad ROM set stops the import in its first row, so that row carries the failure mark.
    EXPECT_EQ(states(*s).front(), RowState::failed);
    EXPECT_FALSE(fs::exists(data_ / "game_data.ini"));

    // A better ROM set chosen after the failure, then the import again.
    s->set_zip(zip_.string());
    ASSERT_TRUE(check_ended(*s));
    EXPECT_EQ(s->step(), Step::Installing) << "a new choice does not change the step";
    // Choosing a new file leaves the step at Installing, so the test goes back to Files by hand
    // before it starts again.
    s->go(Step::Files);
    s->start();
    ASSERT_TRUE(frames_until(*s, [&] { return s->step() == Step::Ready; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Import: failed: The ROM set was not found"), std::string::npos) << out;
    // In re-import mode the Ready step offers Close as its one focus item.
    EXPECT_EQ(s->focus_items(), std::vector<std::string>{"Close"});
}

#if QEL_HAVE_CHD_WRITER
// Runs a good CHD first and a damaged one after it into the same data folder. The second import
// therefore has an earlier result to spoil, and the listing shows that it leaves the folder's
// entries as they were.
TEST_F(ImportScreenFlow, ACompressedDiskIsUnpackedAndADamagedOneEndsInFailed) {
    const fs::path good = write_chd("tolvank.chd");
    auto s = screen(Mode::FirstRun, zip_.string() + "|" + good.string());
    EXPECT_EQ(s->disk_note(), "CHD image: unpacked into the data folder once (3.2 GB free space)");
    EXPECT_EQ(s->checklist()[2].label, "Unpack the disk image");
    s->start();
    ASSERT_TRUE(frames_until(*s, [&] { return !s->running(); }));
    ASSERT_EQ(s->step(), Step::Ready) << s->error();
    // Unpacking has to give back the bytes of the raw fixture image exactly, not just a file of
    // the right size.
    EXPECT_EQ(read_bytes((data_ / "tolvank.img").string()), read_bytes(raw_.string()));

    // The second argument picks the hunk to damage. It comes back in the expected error, "hunk 3
    // of", which shows that the failure is found while unpacking and not at the header check.
    const fs::path damaged = write_chd("damaged.chd", 3);
    auto d = screen(Mode::FirstRun, zip_.string() + "|" + damaged.string());
    // Taken after the good import, so it already holds tolvank.img and the files written with it.
    const std::vector<std::string> before = listing();
    d->start();
    ASSERT_TRUE(frames_until(*d, [&] { return !d->running(); }));
    EXPECT_EQ(d->step(), Step::Installing);
    EXPECT_EQ(d->stage(), import::Stage::failed);
    // rfind with position 0 can match at the very start only, which makes this a starts-with test.
    // The rest of the message is left open; the same idiom is used for the other notes.
    EXPECT_EQ(d->error().rfind("damaged.chd is damaged: hunk 3 of ", 0), 0u) << d->error();
    EXPECT_EQ(d->checklist()[2].state, RowState::failed) << "it failed while unpacking";
    EXPECT_EQ(d->checklist()[1].state, RowState::pending) << "the failure view checks no row";
    EXPECT_EQ(listing(), before) << "the earlier import is kept whole";
}
#endif

TEST_F(ImportScreenFlow, TheBackActionFollowsTheStepAndTheMode) {
    struct Case {
        const char* state;
        Mode mode;
        bool done, quit, cancel;
    };
    // Read a row as step shown, mode, then the expected done, quit and cancel. For example
    // {"files", Reimport, true, false, false} closes the screen without leaving the program, while
    // the same step on the first run also asks to quit. On "ready" Escape is still consumed,
    // though it changes nothing.
    const Case cases[] = {
        {"welcome", Mode::Reimport, true, true, false},     {"files", Mode::FirstRun, true, true, false},
        {"files", Mode::Reimport, true, false, false},      {"installing", Mode::FirstRun, false, false, true},
        {"error", Mode::FirstRun, true, true, false},       {"error", Mode::Reimport, true, false, false},
        {"ready", Mode::FirstRun, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.mode == Mode::FirstRun ? " first run" : " re-import"));
        // A new screen for each case, since done and the quit and cancel requests from one row
        // would otherwise carry over into the next.
        auto s = screen(c.mode);
        s->show_for_test(c.state);
        EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE)));
        EXPECT_EQ(s->done(), c.done);
        EXPECT_EQ(s->quit_requested(), c.quit);
        EXPECT_EQ(s->cancel_requested(), c.cancel);
    }
    // The controller's east button is Back too; a key repeat is not.
    auto s = screen(Mode::Reimport);
    // False means the event was not used. The interface then hands it on to ImGui, so the return
    // value matters as much as the unchanged state.
    EXPECT_FALSE(s->process_event(key(SDL_SCANCODE_ESCAPE, true)));
    EXPECT_FALSE(s->done());
    EXPECT_FALSE(s->process_event(pad_button(SDL_CONTROLLER_BUTTON_A)));
    EXPECT_TRUE(s->process_event(pad_button(SDL_CONTROLLER_BUTTON_B)));
    EXPECT_TRUE(s->done());
}

TEST_F(ImportScreenFlow, DroppedFilesAreTakenByTheirEndingAndRefusedDuringAnImport) {
    auto s = screen();
    s->show_for_test("welcome");
    // The upper-case ending must still be recognised as a ROM set, while the path itself keeps its
    // spelling: on a case-sensitive file system a lower-cased copy would name another file.
    std::string upper = (in_ / "TOLVANK.ZIP").string();
    EXPECT_TRUE(s->process_event(drop(upper.data())));
    EXPECT_EQ(s->zip_path(), upper) << "passed on as dropped, not lower-cased";
    EXPECT_EQ(s->step(), Step::Files);
    // A name that is nothing but ".zip" has no extension by the rules of std::filesystem; it
    // counts as a hidden file's name. It goes to the disk's card, whose note then says that it was
    // not found.
    std::string bare = ".zip";
    EXPECT_TRUE(s->process_event(drop(bare.data())));
    EXPECT_EQ(s->disk_path(), ".zip");
    EXPECT_EQ(s->disk_note(), "The disk image was not found: .zip");
    EXPECT_FALSE(s->disk_ok());
    std::string raw = raw_.string();
    EXPECT_TRUE(s->process_event(drop(raw.data())));
    EXPECT_TRUE(s->disk_ok());
    EXPECT_FALSE(s->process_event(drop(nullptr)));

    auto busy = screen();
    busy->show_for_test("installing");
    // The same path was accepted a few lines above on an idle screen. Here the running import has
    // its files already, so the drop is refused and the shown path stays.
    EXPECT_FALSE(busy->process_event(drop(raw.data())));
    EXPECT_NE(busy->disk_path(), raw);
}

// Four ways for a disk to be wrong, each with its own note. A matching ending or a matching
// signature is not enough to mark the card good.
TEST_F(ImportScreenFlow, ADiskIsMarkedGoodOnlyAfterItsHeaderAndSizeCheck) {
    // 1 KB that starts like a CHD, and a file of text named like one.
    std::vector<std::uint8_t> fake(1024, 0);
    // Just the eight signature bytes are set and the rest of the header stays zero, so the file
    // passes for a CHD at first sight and fails when its header is read.
    std::memcpy(fake.data(), "MComprHD", 8);
    write_bytes((in_ / "fake.chd").string(), fake);
    write_bytes((in_ / "notes.chd").string(), {'h', 'e', 'l', 'l', 'o', '\n'});
    // The note is compared by its start, because the CHD message goes on with a detail that this
    // test does not fix.
    struct Case {
        std::string file;
        std::string note_starts;
    };
    // Each case says what is wrong with it: a file of another kind, one
    // that is not there, a folder.
    std::filesystem::create_directories(in_ / "tolvank");
    const Case cases[] = {
        {"fake.chd", "fake.chd cannot be read as a CHD: "},
        {"notes.chd", "Not a CHD or raw hard disk image"},
        {"gone.chd", "The disk image was not found: " + (in_ / "gone.chd").string()},
        {"tolvank", "This is a folder: choose the disk image file in it (tolvank.chd or tolvank.img)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto s = screen(Mode::FirstRun, zip_.string() + "|" + (in_ / c.file).string());
        EXPECT_FALSE(s->disk_ok());
        EXPECT_EQ(s->disk_note().rfind(c.note_starts, 0), 0u) << s->disk_note();
        // The ROM set is the good fixture and its check may still be running, which alone would
        // allow the import; it is the disk that blocks it.
        EXPECT_FALSE(s->can_accept());
    }
}

// The home folder is an argument, so the table does not depend on the account that runs the test.
// The typed text is worked through in an order that shows in the results: outer spaces go first,
// then a matching pair of quotes, then an address or a leading "~" is resolved.
TEST(TypedPath, SpacesQuotesAddressesAndTheHomeFolder) {
    struct Case {
        const char* typed;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/games/tolvank.zip", "/home/u", "/games/tolvank.zip"},
        {"  /games/tolvank.zip \n", "/home/u", "/games/tolvank.zip"},
        {"'/my games/tolvank.zip'", "/home/u", "/my games/tolvank.zip"},
        {"\"/my games/tolvank.chd\"", "/home/u", "/my games/tolvank.chd"},
        {"'/unclosed.zip", "/home/u", "'/unclosed.zip"},
        {"file:///my%20games/tolvank.zip", "/home/u", "/my games/tolvank.zip"},
        {"file://localhost/a%2fb%zz", "/home/u", "/a/b%zz"},
        {"~/roms/tolvank.zip", "/home/u", "/home/u/roms/tolvank.zip"},
        {"~", "/home/u", "/home/u"},
        {"~other/tolvank.zip", "/home/u", "~other/tolvank.zip"},
        {"~/roms/tolvank.zip", "", "~/roms/tolvank.zip"},
        {"'~/roms/x.zip'", "/home/u", "/home/u/roms/x.zip"},
        {"   ", "/home/u", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(typed_path(c.typed, c.home), c.path);
    }
}

TEST_F(ImportScreenFlow, WithoutAFileDialogATypedPathIsTaken) {
    auto s = screen();
    if (s->dialog_available()) GTEST_SKIP() << "this desktop has a file dialog: the path field is not shown";
    const std::vector<std::string> items = s->focus_items();
    EXPECT_NE(std::find(items.begin(), items.end(), "##typedroms"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "##typeddisk"), items.end());
    // The first argument picks the card: false is the disk, true the ROM set. The spaces lie
    // outside the quotes here, so both layers have to be removed before the path is usable.
    s->take_typed(false, "  '" + raw_.string() + "'  ");
    EXPECT_EQ(s->disk_path(), raw_.string());
    EXPECT_TRUE(s->disk_ok());
    s->take_typed(true, "   ");
    EXPECT_TRUE(s->zip_path().empty()) << "an empty field chooses nothing";
    // A folder typed as the ROM set is said to be one, as the disk's field
    // says it, however long the screen runs on.
    s->take_typed(true, in_.string());
    EXPECT_EQ(s->zip_path(), in_.string());
    // Several frames, so that a background check ending late would have the chance to replace the
    // folder note with another one.
    for (int i = 0; i < 5; ++i) frame(*s);
    EXPECT_FALSE(s->zip_ok());
    EXPECT_EQ(s->zip_note(), "This is a folder: choose the ROM set file in it (tolvank.zip)");
    EXPECT_FALSE(s->can_accept());
    frame(*s);
}

// Regression: Tab never left the ROM set's field, so a disk path typed after
// Tab replaced the ROM set's path. Tab and Shift+Tab move between the fields
// and the buttons, typing or not.
TEST_F(ImportScreenFlow, TabAndShiftTabMoveBetweenTheFieldsAndButtons) {
    auto s = screen();
    if (s->dialog_available()) GTEST_SKIP() << "this desktop has a file dialog: the path field is not shown";
    std::string raw_path = raw_.string();
    // The drop does two jobs: it chooses a good disk and brings the screen to the Files step,
    // where the path fields are drawn.
    s->process_event(drop(raw_path.data()));
    ASSERT_EQ(s->step(), Step::Files);
    ASSERT_TRUE(frames_until(*s, [&] { return s->disk_ok(); }));
    // One full key stroke, routed as the shell does it: the screen sees the event first, and ImGui
    // gets it if the screen did not use it. A frame runs between press and release, because ImGui
    // works on the input per frame, and two more follow so that a focus move can settle before it
    // is read.
    const auto press = [&](SDL_Scancode code, bool shift = false) {
        SDL_Event e = key(code);
        if (shift) e.key.keysym.mod = KMOD_LSHIFT;
        // Shift is sent as a key of its own too, pressed before Tab and released after it, so that
        // ImGui sees it held for the whole stroke.
        if (shift) {
            SDL_Event sh = key(SDL_SCANCODE_LSHIFT);
            ctx_.input().on_event(sh);
        }
        if (!s->process_event(e)) ctx_.input().on_event(e);
        frame(*s);
        e.type = SDL_KEYUP;
        if (!s->process_event(e)) ctx_.input().on_event(e);
        if (shift) {
            SDL_Event sh = key(SDL_SCANCODE_LSHIFT);
            sh.type = SDL_KEYUP;
            ctx_.input().on_event(sh);
        }
        frame(*s);
        frame(*s);
    };
    // Text goes straight to ImGui's input, past process_event. The event is zeroed and strncpy
    // leaves the last byte alone, so the text stays terminated even when it is cut.
    const auto type = [&](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        ctx_.input().on_event(e);
        frame(*s);
        frame(*s);
    };
    // ImGui knows a window by name once a frame has drawn it, so this lookup has to come after the
    // frames above.
    ImGuiWindow* window = ImGui::FindWindowByName("##qel_setup");
    ASSERT_NE(window, nullptr);
    // GetID hashes the label with the window's ID stack. The result matches the drawn widget as
    // long as the screen draws these items in this window without an extra PushID; wrapping them
    // in one would break the comparisons below.
    const ImGuiID roms = window->GetID("##typedroms"), disk = window->GetID("##typeddisk");
    const ImGuiID accept = window->GetID("Accept & install");
    // NavId is the item that has the keyboard focus; GetActiveID() is the one being edited. A
    // field can be focused without taking text, so the test checks the two separately.
    const auto focused = [] { return GImGui->NavId; };
    // To the ROM set's field, and typing there.
    for (int i = 0; i < 8 && focused() != roms; ++i) press(SDL_SCANCODE_TAB);
    ASSERT_EQ(focused(), roms);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(ImGui::GetActiveID(), roms) << "Enter started the typing";
    type("/mnt/roms.zip");
    // Tab while typing: the ROM set's path is taken, and the focus is the
    // disk's field, whose typing replaces nothing of the ROM set's.
    press(SDL_SCANCODE_TAB);
    EXPECT_EQ(s->zip_path(), "/mnt/roms.zip");
    EXPECT_EQ(focused(), disk);
    // Tab may leave the disk's field just focused or already open for typing. Enter is pressed in
    // the first case alone, since in an open field it would end the typing.
    if (ImGui::GetActiveID() != disk) press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(ImGui::GetActiveID(), disk);
    type("/mnt/disk.img");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(s->zip_path(), "/mnt/roms.zip");
    EXPECT_EQ(s->disk_path(), "/mnt/disk.img");
    // On to the buttons, and back.
    bool reached = false;
    // The loops over Tab are bounded, so a focus that gets stuck ends in a failed expectation and
    // not in an endless test.
    for (int i = 0; i < 4 && !reached; ++i) {
        press(SDL_SCANCODE_TAB);
        reached = focused() == accept;
    }
    EXPECT_TRUE(reached) << "Tab reached the Accept button";
    for (int i = 0; i < 6 && focused() != roms; ++i) press(SDL_SCANCODE_TAB, true);
    EXPECT_EQ(focused(), roms) << "Shift+Tab went back to the first field";
}

// Covers the switches in four set-ups: a pick without a separator, a pick of the disk alone, no
// pick at all, and a full pick with copy and start. The last one runs a real import from the
// constructor.
TEST_F(ImportScreenFlow, TheTestSwitchesChooseCopyAndStartOnlyWithAPick) {
    const std::string both = zip_.string() + "|" + raw_.string();
    {
        ImportScreenSwitches sw;
        sw.test_pick = zip_.string();  // no "|": nothing is chosen, and nothing is searched
        ImportScreen s(Mode::FirstRun, data_, nullptr, options_, sw);
        EXPECT_TRUE(s.zip_path().empty());
        EXPECT_TRUE(s.disk_path().empty());
    }
    {
        ImportScreenSwitches sw;
        sw.test_pick = "|" + raw_.string();
        sw.test_copy = "true";
        ImportScreen s(Mode::FirstRun, data_, nullptr, options_, sw);
        EXPECT_TRUE(s.zip_path().empty());
        EXPECT_EQ(s.disk_path(), raw_.string());
        EXPECT_FALSE(s.copy_raw()) << "only \"1\" turns the copy on";
    }
    {
        // The search is turned off as well, so an automatic find cannot stand in for the missing
        // pick and hide a wrongly obeyed start switch.
        ImportScreenSwitches sw;
        sw.no_autodetect = true;
        sw.test_copy = "1";
        sw.test_start = "1";
        ImportScreen s(Mode::FirstRun, data_, nullptr, options_, sw);
        EXPECT_FALSE(s.copy_raw()) << "without a pick the other switches are ignored";
        EXPECT_EQ(s.step(), Step::Files);
    }
    testing::internal::CaptureStdout();
    ImportScreenSwitches sw;
    sw.test_pick = both;
    sw.test_copy = "1";
    sw.test_start = "1";
    ImportScreen s(Mode::FirstRun, data_, nullptr, options_, sw);
    EXPECT_TRUE(s.copy_raw());
    EXPECT_EQ(s.step(), Step::Installing) << "started before the first frame";
    EXPECT_TRUE(s.running());
    ASSERT_TRUE(frames_until(s, [&] { return !s.running(); }));
    testing::internal::GetCapturedStdout();
    // The captured text is thrown away just before this; the capture merely keeps the import's
    // lines out of the test's output.
    EXPECT_EQ(s.step(), Step::Ready) << s.error();
    EXPECT_EQ(s.result().disk_source, "raw_copy");
}

// The picks are seams a test sets: the shipped screen reads only the search
// switch from the environment, and the old test variables choose nothing.
TEST_F(ImportScreenFlow, OnlyTheSearchSwitchIsReadFromTheEnvironment) {
    const char* const names[] = {"QEL_IMPORT_TEST_PICK", "QEL_IMPORT_TEST_COPY", "QEL_IMPORT_TEST_START",
                                 "QEL_IMPORT_NO_AUTODETECT"};
    // Cleared before the first read, so that a variable set in the shell that runs the tests
    // cannot change the result.
    for (const char* name : names) ::unsetenv(name);
    ImportScreenSwitches none = ImportScreenSwitches::from_process();
    EXPECT_FALSE(none.test_pick || none.test_copy || none.test_start || none.no_autodetect);
    ::setenv("QEL_IMPORT_TEST_PICK", ("|" + raw_.string()).c_str(), 1);
    ::setenv("QEL_IMPORT_TEST_COPY", "1", 1);
    ::setenv("QEL_IMPORT_TEST_START", "1", 1);
    ::setenv("QEL_IMPORT_NO_AUTODETECT", "", 1);
    const ImportScreenSwitches read = ImportScreenSwitches::from_process();
    // Built without a switches argument while the four variables are still set. The loop after it
    // clears them before the first expectation, so a failing check cannot leave them behind for
    // later tests in the same process.
    ImportScreen s(Mode::FirstRun, data_, nullptr, options_);
    for (const char* name : names) ::unsetenv(name);
    EXPECT_FALSE(read.test_pick || read.test_copy || read.test_start);
    EXPECT_TRUE(read.no_autodetect);
    EXPECT_TRUE(s.disk_path().empty()) << "no pick from the environment, and no search";
    EXPECT_TRUE(s.zip_path().empty());
    EXPECT_FALSE(s.copy_raw());
    EXPECT_FALSE(s.running());
}

// Two checks are started back to back and may end in either order. The good file is the later
// choice, so a "not found" from the first one must not show up, even after some more frames.
TEST_F(ImportScreenFlow, OnlyTheLatestRomSetChecksResultIsShown) {
    auto s = screen();
    s->set_zip((in_ / "missing.zip").string());
    s->set_zip(zip_.string());
    ASSERT_TRUE(check_ended(*s));
    // The first check ended too, and wrote where nobody reads any more.
    for (int i = 0; i < 5; ++i) frame(*s);
    EXPECT_EQ(s->zip_note(), "ROM set checked");
    EXPECT_TRUE(s->zip_ok());
}

TEST_F(ImportScreenFlow, ADialogPickFromAnotherThreadIsTakenByTheNextScreenThatDraws) {
    {
        auto s = screen();
        // The thread is joined at once, so the pick has surely been delivered before the next
        // line. An empty disk_path() there means that it waits for a frame, not that it is late.
        // False stands for the disk, true for the ROM set.
        std::thread([&] { deliver_import_dialog_pick(false, raw_.string()); }).join();
        EXPECT_TRUE(s->disk_path().empty()) << "taken at the start of a frame";
        frame(*s);
        EXPECT_EQ(s->disk_path(), raw_.string());
        EXPECT_TRUE(s->disk_ok());
    }
    // A pick that arrives after its screen was closed waits for the next one.
    std::thread([&] { deliver_import_dialog_pick(true, zip_.string()); }).join();
    // The mailbox belongs to no screen: the first one is gone when this pick arrives, and a screen
    // made afterwards collects it with its first frame.
    auto next = screen();
    frame(*next);
    EXPECT_EQ(next->zip_path(), zip_.string());
    // The pick starts the ROM set check, which may already have ended by the
    // end of the frame on a fast machine.
    EXPECT_TRUE(next->zip_note() == "Checking..." || next->zip_note() == "ROM set checked") << next->zip_note();
    frame(*next);
    EXPECT_EQ(next->zip_path(), zip_.string()) << "taken once";
}

TEST_F(ImportScreenFlow, TheChecklistFollowsTheDiskAndTheFurthestRowReached) {
    // A raw image without the copy has four rows; with it, five.
    auto s = screen(Mode::FirstRun, "|" + raw_.string());
    // The copy row stays in the list at index 2 with shown set to false, so the indexes of the
    // later rows do not move when the disk or the switch changes.
    EXPECT_FALSE(s->checklist()[2].shown);
    s->set_copy_raw(true);
    EXPECT_TRUE(s->checklist()[2].shown);

    // The showcase states.
    auto installing = screen();
    installing->show_for_test("installing");
    EXPECT_EQ(states(*installing), (std::vector<RowState>{RowState::done, RowState::done, RowState::active,
                                                          RowState::pending, RowState::pending}));
    auto error = screen();
    error->show_for_test("error");
    EXPECT_TRUE(error->failure_view());
    // The row that failed is marked and row 0 is pending again, although it comes earlier: the
    // failure view ticks off nothing.
    EXPECT_EQ(states(*error), (std::vector<RowState>{RowState::pending, RowState::failed, RowState::pending,
                                                     RowState::pending, RowState::pending}));
    // Rows count from 0. Done gives 5, one past the last row, so that each of the five lies before
    // it; failed gives -1, because the stage itself does not say where the import stopped. That
    // row has to come from the furthest one reached.
    EXPECT_EQ(ImportScreen::current_row(import::Stage::verifying_disk), 1);
    EXPECT_EQ(ImportScreen::current_row(import::Stage::done), 5);
    EXPECT_EQ(ImportScreen::current_row(import::Stage::failed), -1);
}

TEST_F(ImportScreenFlow, AcceptNeedsBothFilesAGoodDiskAndAGoodOrRunningRomSetCheck) {
    auto s = screen();
    EXPECT_FALSE(s->can_accept());
    s->set_disk((in_ / "nothing.img").string());
    s->set_zip(zip_.string());
    EXPECT_FALSE(s->can_accept()) << "not a disk image";
    s->set_disk(raw_.string());
    // Asked straight after the two setters, without a frame in between: a ROM set check that has
    // not ended counts as good enough, and one that ended badly does not.
    EXPECT_TRUE(s->can_accept()) << "while the check still runs";
    s->set_zip((in_ / "none.zip").string());
    ASSERT_TRUE(check_ended(*s));
    EXPECT_FALSE(s->can_accept()) << "the ROM set check failed";
}

TEST_F(ImportScreenFlow, TheLayoutLogNamesTheStepsItemsAndTheCompactBreadcrumb) {
    ui_layout::Log& log = ui_layout::log();
    // The layout log is shared by the whole process. Its switch and path are saved here and put
    // back at the end, so later tests do not write into this test's scratch folder.
    const bool was = log.enabled;
    const std::string path = log.path;
    log.enabled = true;
    log.path = (dir_.path() / "layout.tsv").string();
    auto s = screen(Mode::Reimport, zip_.string() + "|" + raw_.string());
    frame(*s);
    EXPECT_EQ(log.lines.rfind("F\tsetup:Game files\t1280\t720\n", 0), 0u) << log.lines;
    for (const char* k : {"\ttitle\t", "\tstep:Game files\t", "\tfile:ROM set (tolvank.zip)\t",
                          "\tnote:Hard disk (tolvank.chd)\t", "\tbutton:Accept & install\t"})
        EXPECT_NE(log.lines.find(k), std::string::npos) << k;
    // The copy switch shows for a raw image only.
    EXPECT_EQ(s->focus_items().back(), "Accept & install");
    EXPECT_NE(std::find(s->focus_items().begin(), s->focus_items().end(), "##copyraw"), s->focus_items().end());

    // A narrow window gives the one-line breadcrumb.
    frame(*s, 1.0f / 60, 200, 720);
    EXPECT_NE(log.lines.find("\theader\tstep\t"), std::string::npos) << log.lines;
    // This also relies on the log holding the latest frame alone; the full step line from the
    // first, wider frame would otherwise still be found.
    EXPECT_EQ(log.lines.find("\tstep:Game files\t"), std::string::npos);

    auto ready = screen(Mode::Reimport);
    ready->show_for_test("ready");
    frame(*ready);
    EXPECT_NE(log.lines.find("\tbutton:Close\t"), std::string::npos);
    EXPECT_NE(log.lines.find("\treadytext\t"), std::string::npos);
    log.enabled = was;
    log.path = path;
}

// Escape while a path is being typed ends the typing; only the next Escape
// goes back. Events reach the screen first and ImGui after, as the
// interface shell hands them on.
TEST_F(ImportScreenFlow, EscapeWhileTypingAPathLeavesTheFieldNotTheScreen) {
    auto s = screen(Mode::Reimport);
    if (s->dialog_available()) GTEST_SKIP() << "this desktop has a file dialog: the path field is not shown";
    s->show_for_test("files");
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    frame(*s);
    frame(*s);
    // The disk's path field where the frame drew it.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const std::string item = "\tpath:Hard disk (tolvank.chd)\t";
    const std::size_t at = log.lines.rfind(item);
    // Switched back before the assertion, because a failed ASSERT returns from the test at once
    // and would leave the shared log on.
    log.enabled = was;
    ASSERT_NE(at, std::string::npos) << log.lines;
    std::istringstream(log.lines.substr(at + item.size())) >> x0 >> y0 >> x1 >> y1;
    // One event per frame, with the screen asked first. Motion, press and release thus reach ImGui
    // in separate frames, as a real click does.
    const auto send = [&](SDL_Event e) {
        if (!s->process_event(e)) ctx_.input().on_event(e);
        frame(*s);
    };
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // The middle of the logged rectangle, so the click still hits the field when the layout
    // changes.
    e.motion.x = int((x0 + x1) / 2);
    e.motion.y = int((y0 + y1) / 2);
    send(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = int((x0 + x1) / 2);
    e.button.y = int((y0 + y1) / 2);
    send(e);
    e.type = SDL_MOUSEBUTTONUP;
    send(e);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "/mnt");
    send(e);
    // ImGui keeps one current context for its free functions; GetIO() would read another one's
    // state if this test's context were not made current first.
    ctx_.make_current();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the click did not start the typing";

    send(key(SDL_SCANCODE_ESCAPE));
    // The release has to be sent too. Without it ImGui would take Escape as still held.
    e = key(SDL_SCANCODE_ESCAPE);
    e.type = SDL_KEYUP;
    send(e);
    frame(*s);
    EXPECT_FALSE(s->done()) << "Escape left the screen while a path was typed";
    EXPECT_EQ(s->step(), Step::Files);
    ctx_.make_current();
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Escape did not end the typing";
    // Now Escape is Back: a re-import's Files step closes.
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(s->done());
}

TEST_F(ImportScreenFlow, AZeroSizedWindowStillTakesPicksCollectsTheWorkerAndCloses) {
    auto s = screen(Mode::FirstRun, zip_.string() + "|" + raw_.string());
    s->start();
    // A frame of size 0 by 0 has nothing to draw, yet it must still collect the finished worker
    // and count interface time. At 0.2 s a frame, the closing second after Ready takes about five
    // of them.
    ASSERT_TRUE(test::eventually([&] {
        frame(*s, 0.2f, 0, 0);
        return s->done();
    }));
    EXPECT_TRUE(s->imported());
}

}  // namespace
}  // namespace qel::import_screen_test
