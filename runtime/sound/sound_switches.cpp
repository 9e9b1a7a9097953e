// The sound board's diagnostic switches from the start copy of the
// environment.
#include "runtime/sound/sound_switches.h"

#include "runtime/platform/process/start_environment.h"
#include "runtime/sound/dsp/adsp2104.h"

namespace qel {

SoundSwitches read_sound_switches() {
    SoundSwitches s;
    if (const char* v = start_value("QEL_QSN_CMD_LOG")) s.command_log = v;
    s.stem_verify_clone = start_value("QEL_STEM_VERIFY_CLONE") != nullptr;
    s.dsp_interpreter = !Adsp2104::translation_for(start_value("QEL_QSN_INTERPRETER"));
    return s;
}

}  // namespace qel
