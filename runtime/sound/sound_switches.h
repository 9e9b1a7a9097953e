// The sound board's diagnostic switches, read in one place from the start
// copy of the environment: the command log's when its first line is logged,
// the stem mode's when the program is loaded, the DSP's handlers' at the
// first DSP that asks.
#pragma once

#include <string>

namespace qel {

struct SoundSwitches {
    std::string command_log;         // QEL_QSN_CMD_LOG: the sound command log's file (empty: none)
    bool stem_verify_clone = false;  // QEL_STEM_VERIFY_CLONE set: stem shadows run on the calling thread, compared with the primary
    bool dsp_interpreter = false;    // QEL_QSN_INTERPRETER beginning with neither the end nor '0': no pre-decoded DSP handlers
};

SoundSwitches read_sound_switches();

}  // namespace qel
