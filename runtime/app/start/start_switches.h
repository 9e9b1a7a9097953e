// The program's start-up switches: the variables its start-up steps, its
// run's set-up and its shutdown read through the process environment (the
// start copy, or a test's environment). Each step reads the record at the
// moment it reads its variable, so a value an earlier step exported (the
// settled data folder) is the one it sees.
#pragma once

#include <optional>
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

struct StartSwitches {
    std::optional<std::string> autoplay;           // QEL_AUTOPLAY: the auto-player's script (set: a bot run; not empty: a bot plays)
    std::string autoplay_record;                   // QEL_AUTOPLAY_RECORD: the bot's input record, an output of the run
    std::string autoplay_log;                      // QEL_AUTOPLAY_LOG: the bot's log, an output of the run
    std::optional<std::string> prepare_castle_cache;  // QEL_PREPARE_CASTLE_CACHE set: a castle preparer ("background": the background one)
    std::optional<std::string> attract_demo_prepare;  // QEL_ATTRACT_DEMO_PREPARE set: a demo preparer, of this demo
    std::optional<std::string> scene_source;       // QEL_SCENE_SOURCE: given at start, the scene source's choice ("0" or empty: off)
    std::string mod_pack;                          // QEL_MOD_PACK: the mod pack when the command line names none
    std::optional<std::string> data_root;          // QEL_DATA_ROOT: the data folder (the settled one once start-up exported it)
    std::string settings_file;                     // QEL_SETTINGS_FILE: the settings file (empty: the data folder's)
    bool gpu_allow_cpu_device = false;             // QEL_GPU_ALLOW_CPU_DEVICE is "1": the preview jobs may take a CPU device
    std::optional<double> boot_probe_hold;         // QEL_BOOT_PROBE_HOLD: seconds the boot probe holds its last picture
    bool boot_probe = false;                       // QEL_BOOT_PROBE not empty nor "0": the start's timing lines
    bool no_message_box = false;                   // QEL_NO_MESSAGE_BOX set: failures go to standard error only
    bool launcher = false;                         // QUILLFEN set: started by the launcher, which shows failures itself
    std::optional<std::string> launcher_name;      // QUILLFEN: the launcher's value
    std::optional<std::string> shutdown_trace;     // QEL_SHUTDOWN_TRACE: the shutdown's stage lines (set: on)
    std::optional<std::string> save_dir;           // QEL_SAVE_DIR: the save folder
    bool no_castle_refresh = false;                // QEL_NO_CASTLE_REFRESH set: the castle cache is not made again
    bool no_fast_boot = false;                     // QEL_NO_FAST_BOOT set: no fast boot is planned
    bool no_flyover_boot = false;                  // QEL_NO_FLYOVER_BOOT set: no flyover boot
    std::string presenter;                         // QEL_PRESENTER: "sdl" draws with the SDL presenter, not the GPU one
    std::optional<std::string> renderer;           // QEL_RENDERER: given at start, the Voodoo2 renderer's choice
    bool scene_offscreen = false;                  // QEL_SCENE_OFFSCREEN set: the scene draws offscreen
    bool no_title_theme = false;                   // QEL_NO_TITLE_THEME set: no title theme plays
    std::optional<std::string> online_presence;    // QEL_ONLINE_PRESENCE: the release check's presence switch
    std::optional<std::string> replay_resume;      // QEL_REPLAY_RESUME: the checkpoint a replay resumes from
    bool no_attract_demos = false;                 // QEL_NO_ATTRACT_DEMOS set: no attract demos play
    std::string attract_demos;                     // QEL_ATTRACT_DEMOS: the attract demos' folder (empty: configured)
    std::string attract_demo_cache_dir;            // QEL_ATTRACT_DEMO_CACHE_DIR: the demos' cache folder (empty: the saves')
    std::optional<std::string> attract_director;   // QEL_ATTRACT_DIRECTOR: the attract director's switch
};

// The switches as `env` holds them now.
StartSwitches read_start_switches(const ProcessEnvironment& env);

}  // namespace qel
