// The option-preview job of the enhancements page: fills the cache folder
// beside the settings file with a before and an after picture of every
// graphics option that has a sample scene, one child run of the program per
// scene that still lacks pictures, on a thread of its own, and records in
// the cache's manifest which options show no visible change and what
// failed. The menu and the option-preview run start it and poll its status.
#pragma once

#include <functional>
#include <string>

#include "runtime/scene_source/previews/preview_cache.h"
#include "runtime/scene_source/previews/preview_job.h"
#include "runtime/scene_source/previews/preview_plan.h"

namespace qel::previews {

// False with the reason when the job cannot start ("the game executable is
// not known", "already running"); the status then stays as it was.
bool start_job(const JobConfig& config, std::string& reason);
// Asks a running job to stop; nothing in any other state.
void cancel_job();
JobStatus job_status();
// Raised after every finished run and at the end of every job.
int job_generation();
// Installs the four operations above as the process's job service.
void install_job_service();

struct ChildRun;
// What starts and waits for one child run; the job uses run_child unless a
// test installs another (an empty function restores run_child).
using ChildRunner = std::function<int(const ChildRun&)>;
void set_child_runner_for_test(ChildRunner runner);
// The clock the job's waits for a child use (seconds; an empty function
// restores the steady clock), for tests of the time limit.
void set_child_clock_for_test(std::function<double()> now);
// Waits for the job thread and forgets the job (tests).
void reset_job_for_test();

}  // namespace qel::previews
