// Attract demos at start: finding, sorting and preparing the demos of a play
// run, and the start of an attract-demo preparer.
#include "runtime/app/run/start/attract_demo_start.h"

#include <ostream>
#include <stdexcept>

#include "runtime/app/start/start_switches.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

namespace {

// Sorts the attract demos of a play run by the state of their checkpoint caches, and sets up a
// process that prepares one demo. A play run looks for the specs, compares each cache's stored key
// with the expected one, and hands the pending specs to one background chain. A preparer process
// instead goes through start_attract_demo_preparer and then prepare_demo_run, which moves the
// result into the run's demo state. The folder name below serves both the spec folder and the
// cache folder under the save folder.
constexpr const char* kDemoFolderName = "attract_demos";

}  // namespace

AttractDemoStartEnvironment read_attract_demo_start_environment(const ProcessEnvironment& env) {
    AttractDemoStartEnvironment e;
    const StartSwitches switches = read_start_switches(env);
    e.no_attract_demos = switches.no_attract_demos;
    e.spec_folder = switches.attract_demos;
    // An unset switch becomes empty text, which start_attract_demo_preparer reads as not being a
    // preparer.
    e.prepare = switches.attract_demo_prepare.value_or("");
    e.cache_dir = switches.attract_demo_cache_dir;
    e.switches = read_attract_demo_switches(env);
    return e;
}

std::filesystem::path attract_demo_spec_folder(const std::string& configured,
                                               const std::filesystem::path& program_folder) {
    // A configured folder is returned without checking that it exists, and the search below is
    // then skipped.
    if (!configured.empty()) return configured;
    for (const std::filesystem::path& place :
         {program_folder / kDemoFolderName, program_folder / ".." / kDemoFolderName,
          program_folder / ".." / ".." / kDemoFolderName}) {
        // The error code form makes a place that can't be examined count as absent, where the
        // other form would throw.
        std::error_code ec;
        if (std::filesystem::is_directory(place, ec)) return place;
    }
    return {};
}

bool attract_demos_wanted(const AttractDemoRunFacts& f, const AttractDemoStartEnvironment& env) {
    // The save folder is required because the demo caches are kept under it.
    return f.platform && f.play_or_title && f.native_boot && !f.input_replay && !f.castle_preparer &&
           !f.save_folder.empty() && !env.no_attract_demos;
}

AttractDemoStart start_attract_demos(const AttractDemoRunFacts& facts, const AttractDemoStartEnvironment& env,
                                     const std::filesystem::path& program, const DemoCacheInputs& cache_inputs,
                                     AttractDemoStartServices& services, std::ostream& out, std::ostream& err) {
    AttractDemoStart start;
    if (!attract_demos_wanted(facts, env)) return start;
    try {
        start.cache_folder = facts.save_folder / kDemoFolderName;
        std::filesystem::create_directories(start.cache_folder);
        const std::filesystem::path folder = attract_demo_spec_folder(env.spec_folder, program.parent_path());
        for (AttractDemoSpec& spec : attract_demo_specs(folder)) {
            CastleBootCache cache;
            // This must run before the comparison below, which needs the key set up in the cache.
            prepare_attract_demo(cache, spec, start.cache_folder, cache_inputs);
            // A matching checkpoint is tested first, so such a demo is ready even if a failure was
            // also recorded for it. A failed demo is only counted and not queued again.
            if (cache.stored_key() == cache.key) {
                start.ready.push_back(ReadyDemo{std::move(spec), std::move(cache)});
            } else if (attract_demo_failed_before(cache)) {
                ++start.failed;
            } else {
                start.pending.push_back(spec.path.string());
            }
        }
        std::string status;
        if (!start.pending.empty()) {
            const PendingState state =
                services.pending ? services.pending(attract_demo_preparer_mark(start.cache_folder),
                                                    kDemoPreparerMarkKey, 0)
                                 : pending_state(attract_demo_preparer_mark(start.cache_folder), kDemoPreparerMarkKey, 0);
            // A chain that is already running prevents a second one. The status then reads
            // "waiting for preparation", as it does when nothing can be spawned.
            const bool started =
                state != PendingState::running && services.spawn && services.spawn(start.pending, start.cache_folder);
            status = started ? " being prepared in the background" : " waiting for preparation";
        }
        out << "Attract demo runs: " << start.ready.size() << " ready";
        // With three ready and two pending demos and a started chain, the line reads "Attract demo
        // runs: 3 ready, 2 being prepared in the background".
        if (!start.pending.empty()) out << ", " << start.pending.size() << status;
        out << "\n" << std::flush;
        start.ran = true;
    } catch (const std::exception& e) {
        err << "Attract demo runs unavailable: " << e.what() << "\n" << std::flush;
        // Demos collected before the failure are dropped, so the caller gets none rather than part
        // of the list; ran stays false unless the report was complete.
        start.ready.clear();
        start.pending.clear();
    }
    return start;
}

std::optional<AttractDemoPreparation> start_attract_demo_preparer(const AttractDemoStartEnvironment& env,
                                                                  bool input_replay,
                                                                  const DemoCacheInputs& cache_inputs,
                                                                  std::ostream& out) {
    if (env.prepare.empty() || !input_replay) return std::nullopt;
    AttractDemoPreparation p;
    if (env.cache_dir.empty() || !attract_demo_spec_read(env.prepare, p.spec))
        throw std::runtime_error(
            "attract demo preparation needs a readable .demo file and QEL_ATTRACT_DEMO_CACHE_DIR");
    p.folder = env.cache_dir;
    std::filesystem::create_directories(p.folder);
    prepare_attract_demo(p.cache, p.spec, p.folder, cache_inputs);
    // Dividing by 2.5e8 turns the window bounds into seconds: a show_from of 500000000 prints as
    // 2.
    out << "Attract demo: preparing " << p.spec.name << " (window " << static_cast<double>(p.spec.show_from) / 2.5e8
        << ".." << static_cast<double>(p.spec.show_to) / 2.5e8 << " s)\n"
        << std::flush;
    return p;
}

void prepare_demo_run(AttractDemos& demos, AttractDemoPreparation preparation, const AttractDemoSwitches& switches,
                      std::function<bool(const std::vector<std::string>&, const std::filesystem::path&)> launcher) {
    demos.recording_demo = true;
    // Taken before the spec is moved away below, so it does not rely on what a moved-from spec
    // holds.
    demos.next_demo_sample = preparation.spec.show_from;
    demos.demo_spec = std::move(preparation.spec);
    demos.demo_cache = std::move(preparation.cache);
    demos.demo_folder = std::move(preparation.folder);
    demos.switches = switches;
    demos.preparer_launcher = std::move(launcher);
}

}  // namespace qel
