// Diagnostic outputs through the run's output guard.
#include "runtime/platform/files/diagnostic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace qel {
namespace {

struct RunGuard {
    std::mutex mutex;
    std::shared_ptr<const OutputPathGuard> guard;
    std::set<std::pair<std::string, std::string>> refused;  // (role, path) already reported
};

RunGuard& state() {
    // Never destroyed: the finishers at the process's end (a recording's
    // summary file) check their outputs after the static destructors ran.
    // process-wide: the finishers at the process's end check their outputs after the static destructors ran
    static RunGuard* const s = new RunGuard;
    return *s;
}

void refuse(const std::filesystem::path& path, const std::string& role, const std::string& reason) {
    RunGuard& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.refused.emplace(role, path.string()).second) return;
    }
    std::fprintf(stderr, "%s %s not written: %s\n", role.c_str(), path.string().c_str(), reason.c_str());
}

}  // namespace

void publish_run_guard(OutputPathGuard guard) {
    auto published = std::make_shared<const OutputPathGuard>(std::move(guard));
    RunGuard& s = state();
    std::lock_guard lock(s.mutex);
    s.guard = std::move(published);
}

std::shared_ptr<const OutputPathGuard> run_guard() {
    RunGuard& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.guard) s.guard = std::make_shared<const OutputPathGuard>(make_output_path_guard());
    return s.guard;
}

bool diagnostic_output_allowed(const std::filesystem::path& path, std::string_view role, const OutputPathGuard* own) {
    const std::string name(role);
    try {
        run_guard()->validate_output(path, name);
        if (own != nullptr) own->validate_output(path, name);
    } catch (const std::exception& e) {
        refuse(path, name, e.what());
        errno = EPERM;
        return false;
    }
    return true;
}

int open_output_file(const std::filesystem::path& path, OutputMode mode) {
    // Not blocking and not emptied before it is known to be a regular file:
    // a FIFO or a device put there after the check is neither waited on nor
    // written.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (mode == OutputMode::append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if (mode == OutputMode::replace && ::ftruncate(fd, 0) != 0) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool open_output_stream(std::ofstream& out, const std::filesystem::path& path, OutputMode mode) {
    const int fd = open_output_file(path, mode);
    if (fd < 0) return false;
    // The stream opens the descriptor's own file (the link in /proc names
    // the open file, not the path), already emptied: it only appends.
    out.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary | std::ios::app);
    const int reason = errno;
    ::close(fd);
    if (!out.is_open()) {
        errno = reason != 0 ? reason : EIO;
        return false;
    }
    return true;
}

std::FILE* open_diagnostic_output(const std::filesystem::path& path, std::string_view role, OutputMode mode,
                                  const OutputPathGuard* own) {
    if (!diagnostic_output_allowed(path, role, own)) return nullptr;
    const std::string name(role);
    const int fd = open_output_file(path, mode);
    if (fd < 0 && errno == EPERM) {
        refuse(path, name, "not a regular file");
        return nullptr;
    }
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, mode == OutputMode::append ? "a" : "w");
    if (file == nullptr) {
        // The caller may name the system's reason in a message of its own.
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        refuse(path, name, std::string("cannot open (") + std::strerror(reason) + ")");
        errno = reason;
    }
    return file;
}

const std::vector<std::string>& diagnostic_output_switches() {
    static const std::vector<std::string> names = {
        "QEL_AUDIO_TRACE",          // the audio output's block trace
        "QEL_AUTOPLAY_DUMP",        // the auto-player's RAM dumps (a folder)
        "QEL_AUTOPLAY_LOG",         // the auto-player's log
        "QEL_AUTOPLAY_RECORD",      // the auto-player's input record
        "QEL_BOSS_CUE_LOG",         // the boss cues' attempts
        "QEL_COVERAGE_OUT",         // the executed-code map
        "QEL_HERO_RAM_DUMP",        // the heroes' RAM dumps (a folder)
        "QEL_HERO_UI_CAPTURE",      // the hero overlay's captures (a folder)
        "QEL_HOST_AUDIO_TAP",       // the converted audio blocks
        "QEL_MENU_CAPTURE",         // the menu's last picture
        "QEL_MENU_ROWS_LOG",        // the menu rows drawn
        "QEL_MOTION_BLUR_DUMP",     // the motion blur's dump (a folder)
        "QEL_PRESENT_CAPTURE",      // the presenter's timed captures
        "QEL_PRESENT_DUMP",         // the presenter's dump
        "QEL_PRESENT_TRACE",        // the presenter's trace
        "QEL_QSN_CMD_LOG",          // the sound command log
        "QEL_REPLAY_CHECKPOINT",    // the replay's checkpoints
        "QEL_SCENE_AUDIT",          // the frame audit log
        "QEL_SCENE_DUMP_TEXTURES",  // the decoded textures (a folder)
        "QEL_SCENE_EXPOSURE_LOG",   // the auto exposure's lines
        "QEL_SCENE_FLUID_LOG",      // the fluid surfaces' log
        "QEL_SCENE_FOG_NAMES",      // the fog classifier's log
        "QEL_SCENE_GPU_PASSES",     // the pass profile
        "QEL_SCENE_LIGHTS_DUMP",    // the lights built
        "QEL_SCENE_RECORD",         // the scene stream and its summary
        "QEL_SCENE_SHOTS",          // the timed shots (a folder)
        "QEL_SCENE_TRACE",          // the scene refresh trace
        "QEL_SELECT3D_CAPTURE",     // the select screen's capture
        "QEL_SOAK_DIR",             // the soak log and samples (a folder)
        "QEL_SOUND_ENGINE_STATS",   // the sound engine's statistics
        "QEL_SOUND_EVENT_LOG",      // the sound events
        "QEL_SPFX_COLOR_LOG",       // the special effects' colour log
        "QEL_STEM_CAPTURE",         // the sound stems' captures (a name start)
        "QEL_UI_LAYOUT_LOG",        // the interface's layout log
        "QEL_UI_NAV_LOG",           // the menu's navigation log
        "QEL_VOODOO_DUMP",          // the Voodoo command dump
        "QEL_VOODOO_PROGRESS_FILE", // the scan-out progress
        "QEL_VOODOO_SETUP_LOG",     // the triangle setup log
        "QEL_WIDE_LOG",             // the widescreen hook's log
        "QEL_WORLD_SOUND_DUMP",     // the world-sound sources
        "QEL_WORLD_SOUND_NAMES",    // the world-sound names log
    };
    return names;
}

const std::vector<std::string>& diagnostic_output_options() {
    static const std::vector<std::string> names = {
        "--trace", "--snapshot", "--dsp-profile", "--save-sound-program", "--audio-capture", "--frame-capture",
        "--frame-gallery", "--input-replay-audit", "--live-input-audit", "--ui-capture", "--menu-save-test",
        "--save-nvram",
    };
    return names;
}

}  // namespace qel
