// The gore tracker's diagnostic logs, read in one place from the start copy
// of the environment, once in a run.
#pragma once

namespace qel::gore {

struct GoreSwitches {
    bool death_log = false;  // QEL_GORE_DEATH_LOG not empty: a line for each death the tracker sees
    bool boss_log = false;   // QEL_GORE_BOSS_LOG not empty: the bosses' lines
};

GoreSwitches read_gore_switches();

// The record of the run, read on first use (from any thread).
const GoreSwitches& gore_switches();

}  // namespace qel::gore
