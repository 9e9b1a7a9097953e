// What a preview job is, as the menu and the application main see it: its
// configuration, its states and status record, and the process's job
// service through which the menu starts, stops and polls the one job. The
// job itself belongs to the application (it starts child runs of the
// program); the application installs the service before the menu draws.
#pragma once

#include <functional>
#include <string>

#include "runtime/scene_source/previews/preview_plan.h"

namespace qel::previews {

struct JobConfig {
    std::string program;  // required: the game executable the job starts
    std::string settings_path, build, data_root, disk, rom_set;
    Hardware hardware;  // ray_tracing -1 when the caller does not know better
    // The children may render on a CPU Vulkan device, as this process may.
    bool allow_cpu_device = false;
};

enum JobState : int { Idle = 0, Running = 1, Stopping = 2, Ready = 3, Paused = 4, Failed = 5 };

struct JobStatus {
    int state = Idle;  // a JobState
    std::string text;
    int done = 0, total = 0;  // planned pictures that exist, planned pictures
    std::string detail;       // the scene being rendered
};

// The operations of the process's one job; an empty member is a service
// that is not there (the menu then offers no Generate button).
struct JobService {
    std::function<bool(const JobConfig&, std::string& reason)> start;
    std::function<void()> cancel;
    std::function<JobStatus()> status;
    std::function<int()> generation;
};

void set_job_service(JobService service);
// A copy of the installed service (empty members before one is installed).
JobService job_service();

}  // namespace qel::previews
