// The process's preview job service.
#include "runtime/scene_source/previews/preview_job.h"

#include <mutex>
#include <utility>

namespace qel::previews {
namespace {

struct Installed {
    std::mutex mutex;
    JobService service;
};

Installed& installed() {
    // process-wide: the preview job installed for the process's one program
    static Installed i;
    return i;
}

}  // namespace

void set_job_service(JobService service) {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    i.service = std::move(service);
}

JobService job_service() {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    return i.service;
}

}  // namespace qel::previews
