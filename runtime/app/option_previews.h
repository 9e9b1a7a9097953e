// The option-preview job of the enhancements page: the pictures that show
// what each graphics option's choices look like, kept in a cache folder
// beside the settings file. This build has no scene renderer to draw them,
// so a started job ends at once as failed with that reason; the job's
// interface (start, status, cache folder) is the one the option-preview run
// and the menu use.
#pragma once

#include <string>

namespace qel::previews {

struct JobConfig {
    std::string program;  // required: the game executable the job starts
    std::string settings_path, build, data_root, disk, rom_set;
};

struct JobStatus {
    int state = 0;  // 0 never started, 1 and 2 running, 3 finished, others failed
    std::string text;
    int done = 0, total = 0;
};

// False with the reason when the job cannot start ("the game executable is
// not known", "already running").
bool start_job(const JobConfig& config, std::string& reason);
JobStatus job_status();
// "option_previews" in the settings file's folder.
std::string cache_folder(const std::string& settings_path);

// Forgets the job (tests).
void reset_job_for_test();

}  // namespace qel::previews
