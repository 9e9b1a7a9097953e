// QSN2 serial audio and timing: SPORT1 autobuffered PCM output, the SPORT0
// receive port and the ADSP-2104 interval timer with its DRAM-refresh stub.
#include <stdexcept>

#include "runtime/sound/qsn2.h"

namespace qel {

uint32_t Qsn2::sport_receive(unsigned port) {
    if (port >= 2) throw std::out_of_range("ADSP SPORT receive port");
    require_bus_time("SPORT receive");
    touch();
    return 0;
}

void Qsn2::sport_transmit(unsigned port, uint16_t) {
    if (port >= 2) throw std::out_of_range("ADSP SPORT transmit port");
    require_bus_time("SPORT transmit");
    // While a single step runs, this sets cycles_ to the current instruction's time, which the
    // audio schedule below starts from.
    touch();
    ++stats_.sport_transmits;
    if (port == 0) return;
    const uint16_t ctl = control_regs_[15];
    // Both enable bits must be set; otherwise a port 1 transmit stops the audio event.
    if (!(control_regs_[31] & 0x0800) || !(ctl & 0x02)) {
        disarm(audio);
        return;
    }
    autobuffer_ireg_ = (ctl >> 9) & 7;
    // The two-bit modify field picks a register from the same group as the index register, so I4
    // to I7 pair with M4 to M7.
    uint32_t mreg = ((ctl >> 7) & 3) + (autobuffer_ireg_ >= 4 ? 4 : 0);
    int32_t m = (int32_t)dsp_->mreg(mreg);
    uint32_t l = dsp_->lreg(autobuffer_ireg_);
    autobuffer_length_ = l;
    if (m <= 0 || l == 0 || l % (4 * (uint32_t)m) != 0)
        throw std::runtime_error("SPORT1 autobuffer requires positive increment and whole stereo half-buffers");
    autobuffer_step_ = (uint32_t)m;
    dsp_->set_ireg(autobuffer_ireg_, dsp_->ireg(autobuffer_ireg_) & ~0xFu);
    // With the divider enabled, a register value of 7 gives 8 * 64 = 512 cycles per sample, the
    // same as the fixed rate.
    sample_period_ = (control_regs_[18] & 0x4000) ? ((uint32_t)control_regs_[17] + 1) * 64 : 512;
    audio_divisor_ = 4 * (uint32_t)m;
    uint64_t p = (uint64_t)l * sample_period_;
    if (p < audio_divisor_) throw std::runtime_error("SPORT1 audio timer period is shorter than one DSP cycle");
    // Half a buffer holds l / (4 * m) stereo frames: l = 1024 and m = 1 give 256 frames, or 131072
    // cycles at 512 each.
    audio_period_ = p / audio_divisor_;
    audio_fraction_ = (uint32_t)(p % audio_divisor_);
    audio_time_ = cycles_;
    audio_remainder_ = 0;
    schedule_audio();
}

bool Qsn2::timer_stub_present() const {
    static constexpr uint32_t kStub[5] = {0x0C0030, 0x804828, 0x904828, 0x0C0020, 0x0A001F};
    for (unsigned i = 0; i < 5; ++i)
        if (program_ram_[0x18 + i] != kStub[i]) return false;
    return true;
}

void Qsn2::arm_timer() {
    timer_start_ = cycles_;
    timers_fired_ = 0;
    // The flag outlasts this call, so later arms schedule nothing, yet live_count still works from
    // timer_start_.
    if (timer_ignored_) return;
    if (timer_stub_present()) {
        // The timer vector only refreshes DRAM, which the board need not model.
        timer_ignored_ = true;
        return;
    }
    schedule_at(internal, later(cycles_, (uint64_t)timer_scale_ * ((uint64_t)timer_start_count_ + 1)), 0);
}

void Qsn2::reset_timer() {
    if (timer_enabled_) arm_timer();
}

// Derives the count from elapsed time. With scale 1, start 3 and period 9, three cycles give 0,
// the fourth reloads 9 and the thirteenth reaches 0 again.
uint32_t Qsn2::live_count() const {
    uint64_t e = (cycles_ - timer_start_) / timer_scale_;
    if (e <= timer_start_count_) return (uint32_t)(timer_start_count_ - e);
    return (uint32_t)(timer_period_ - ((e - timer_start_count_ - 1) % ((uint64_t)timer_period_ + 1)));
}

void Qsn2::timer_capture() {
    uint32_t count = live_count();
    timer_start_count_ = count;
    control_regs_[28] = (uint16_t)count;
}

void Qsn2::timer_enable(bool on) {
    require_bus_time("timer enable");
    touch();
    ++stats_.timer_enables;
    if (on) {
        timer_enabled_ = true;
        arm_timer();
        return;
    }
    // Capture leaves timer_start_ alone, so repeating it on a stopped timer would subtract the
    // elapsed time twice.
    if (timer_enabled_) timer_capture();
    timer_enabled_ = false;
    disarm(internal);
}

}  // namespace qel
