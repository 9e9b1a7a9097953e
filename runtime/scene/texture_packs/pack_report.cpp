#include "runtime/scene/texture_packs/pack_report.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace qel::textures {
namespace {

std::mutex& sink_mutex() {
    // process-wide: the refusals of the texture packs, said once for the process
    static std::mutex m;
    return m;
}

RefusalSink& sink() {
    // process-wide: the refusals of the texture packs, said once for the process
    static RefusalSink s;
    return s;
}

}  // namespace

RefusalSink set_refusal_sink(RefusalSink next) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(sink(), std::move(next));
}

void report_refusal(const std::filesystem::path& where, std::string_view why) {
    std::string line = "HD texture pack refused: " + where.string() + ": ";
    line += why;
    line += '\n';
    std::lock_guard lock(sink_mutex());
    if (sink())
        sink()(line);
    else
        std::fputs(line.c_str(), stderr);
}

}  // namespace qel::textures
