// Host facts: the process-wide record behind a mutex.
#include "runtime/host/ui/menus/pc_menu_host_info.h"

#include <mutex>

namespace qel {
namespace {

std::mutex g_mutex;
PcMenuHostInfo g_info;

}  // namespace

void set_pc_menu_host_info(const PcMenuHostInfo& info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_info = info;
}

PcMenuHostInfo pc_menu_host_info() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_info;
}

}  // namespace qel
