// Saves of the application main: what start-up and shutdown call to choose
// and set up the save folder, settle the RTC seed, guard the run's files and
// write the play saves, with the order in which they are called.
//
// Start-up (stage 13, main thread, no other thread running yet):
//   const SaveEnvironment save_env = read_save_environment(env);
//   settle_rtc_seed(options, save_env);
//   ... arm the preparer's exit deadline ...
//   const auto folder = choose_save_folder(options, save_places(data_root, located_disk, located_rom_zip),
//                                          save_env);                       // runs check_save_options
//   const SaveFolderSetup setup = set_up_save_folder(folder, options, play_saves, save_env, hero_files(),
//                                                    std::cout, std::cerr);
//   if (setup.end_preparer) return 0;
//   check_board_options(options);
//   OutputPathGuard guard = make_output_path_guard();
//   register_run_files(guard, options, settings_path, plan_gallery_outputs);
//   ... --save-settings, --disk-info ...
//
// Board assembly: when play_saves.on(), play_saves.set_last_cmos(the CMOS as
// the machine holds it after its imports), so an unchanged CMOS is not
// rewritten by the first periodic save.
//
// Play session (run thread, between slices): its run hook is handed
//   [&play_saves](Machine& m, bool force) { play_saves.periodic(m, force); }
// and its reset services backup_play_saves, profile_capture and the hero
// files, with its own factory_nvram wrapped so that a blank CMOS is saved at
// the next full save:
//   services.factory_nvram = [&] { factory_nvram(); play_saves.set_last_cmos({}); };
// g_online_saves_held is the session's flag. Nothing here writes guest RAM
// or the board from the main thread while the game runs.
//
// Shutdown (main thread, after the run thread has ended): the shutdown's
// final-saves step calls write_final_play_saves; it runs even after a report
// failed, and the report's failure is raised once the saves are written.
#pragma once

#include "runtime/app/saves/final_saves.h"
#include "runtime/app/saves/hero_files.h"
#include "runtime/app/saves/play_saves.h"
#include "runtime/app/saves/rtc_seed.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/app/saves/save_backups.h"
#include "runtime/app/saves/save_folder.h"
