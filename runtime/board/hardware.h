// The qel_hardware_ boundary: how the CPU side reaches the board.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/cpu/board_link.h"

extern "C" {

// Physical bus access outside guest RAM. False on failure; the reason is in
// qel_hardware_last_error, and qel_hardware_last_access_unmapped tells whether
// no device decoded the address.
bool qel_hardware_read(uint64_t physical, uint32_t width, uint64_t* value);
bool qel_hardware_write(uint64_t physical, uint32_t width, uint64_t value);
const char* qel_hardware_last_error(void);
bool qel_hardware_last_access_unmapped(void);

// The CPU interrupt lines as last routed by the system controller.
uint8_t qel_hardware_irq_lines(void);
// Level of PCI interrupt n at the system controller (sources 8 + n).
void qel_hardware_pci_irq(uint32_t n, bool level);

// Host callbacks. Each is installed with an opaque user pointer that is passed
// back on every call; null removes it.
typedef void (*qel_hardware_dma_write_fn)(uint32_t address, uint64_t count, void* user);
typedef void (*qel_hardware_cpu_observe_fn)(void* user, uint32_t device_mask);
typedef void (*qel_hardware_cpu_wait_fn)(uint32_t cycles, void* user);
typedef void (*qel_hardware_reset_fn)(uint32_t line, bool level, void* user);
typedef uint32_t (*qel_hardware_input_fn)(uint32_t port, void* user);

// Scan-out frames of the graphics device: a pointer to the first 32-bit pixel
// (or null), width, height, sequence, time in bus ticks, period in attoseconds.
typedef void (*qel_hardware_frame_fn)(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence,
                                      uint64_t time, uint64_t period, void* user);
// The zero-copy form: the receiver may swap the frame's pixel vector out.
typedef void (*qel_hardware_frame_take_fn)(void* pixel_vector, uint32_t width, uint32_t height, uint64_t sequence,
                                           uint64_t time, uint64_t period, void* user);
void qel_hardware_set_frame_callback(qel_hardware_frame_fn fn, void* user);
void qel_hardware_set_frame_take_callback(qel_hardware_frame_take_fn fn, void* user);

// Brings the whole board to its power-on state. Throws std::runtime_error
// when the board cannot be entered.
void qel_hardware_reset(void);
// The board's orderly end, once the run's final saves are stored: the sound
// board and the disk are detached, the graphics device (its raster workers
// with it) and the UART are destroyed, the host's callbacks are cleared and
// the soak log writes its closing lines. Never refuses, even on a failed
// board. A later qel_hardware_reset builds the devices again.
void qel_hardware_shutdown(void);
void qel_hardware_set_dma_write_callback(qel_hardware_dma_write_fn fn, void* user);
void qel_hardware_set_cpu_observe_callback(qel_hardware_cpu_observe_fn fn, void* user);
void qel_hardware_set_cpu_wait_callback(qel_hardware_cpu_wait_fn fn, void* user);
void qel_hardware_set_reset_callback(qel_hardware_reset_fn fn, void* user);
void qel_hardware_set_ioasic_input_callback(qel_hardware_input_fn fn, void* user);
// The run closes (true), or a run starts (false): while closing, the disk's
// full CRC is not read on (a save at the end reads it if it needs it).
void qel_hardware_stop_disk_reads_at_close(bool closing);
void qel_hardware_set_sio_input_callback(qel_hardware_input_fn fn, void* user);
bool qel_hardware_set_render_options(uint32_t workers, uint32_t anisotropy);
// The host draws the game with its native renderer: from the next reset on
// the board has no graphics chip (false: the chip is built again). The run's
// board assembly sets it from its renderer record before the first reset.
void qel_hardware_set_native_renderer(bool on);
bool qel_hardware_set_sio_8way_inputs(const uint16_t* words, uint32_t count);

// The game disk behind the IDE controller, and the boot EPROM image.
bool qel_hardware_attach_disk(const char* path, uint8_t* ram, uint64_t ram_size);
bool qel_hardware_attach_disk_geometry(const char* path, uint8_t* ram, uint64_t ram_size);
void qel_hardware_detach_disk(void);
bool qel_hardware_attach_boot_rom(const uint8_t* image, uint64_t size);

// The sound board: its boot ROM (which creates it), its audio and the DSP's
// per-instruction trace.
typedef void (*qel_hardware_pcm_fn)(const int16_t* samples, uint64_t frames, uint32_t rate_numerator,
                                    uint32_t rate_denominator, void* user);
typedef void (*qel_hardware_qsn_instruction_fn)(uint32_t pc, uint32_t word, void* user);
bool qel_hardware_attach_qsn_rom(const uint8_t* rom, uint64_t size);
void qel_hardware_detach_qsn(void);
void qel_hardware_set_qsn_pcm_callback(qel_hardware_pcm_fn fn, void* user);
void qel_hardware_set_qsn_instruction_callback(qel_hardware_qsn_instruction_fn fn, void* user);
bool qel_hardware_copy_qsn_program(uint32_t* words, uint64_t count);
// The sound program the game downloaded to the DSP: the number of program
// addresses its downloads have written (through `downloaded`) and whether it
// has started that program since (through `started`); with a non-null `mask`
// of 16384 bytes, 1 for each address written. False without a board.
bool qel_hardware_qsn_download_state(uint64_t* downloaded, bool* started, uint8_t* mask, uint64_t count);

// Music and voice stems of the sound board. The stem callback receives the
// primary block, one pointer per stem block in role order, the stem count (at
// most 4), the frame count, the rate and the user pointer; without it the
// primary block alone goes to the PCM callback. Roles: 1 music, 2 voice;
// they take effect at the board's next outermost host call or advance, also
// for a board that a later ROM attach creates; none stops the stems.
typedef void (*qel_hardware_stem_pcm_fn)(const int16_t* primary, const int16_t* const* stems, uint32_t stem_count,
                                         uint64_t frames, uint32_t rate_numerator, uint32_t rate_denominator,
                                         void* user);
void qel_hardware_set_qsn_stems(const uint8_t* roles, uint32_t count);
void qel_hardware_set_qsn_stem_callback(qel_hardware_stem_pcm_fn fn, void* user);
// Writes blocks delivered with stems, stem sets dropped, sampled shadow wall
// seconds and the largest shadow FIFO overflow through the non-null pointers;
// returns the number of shadow boards (0 and zeros without a board).
uint32_t qel_hardware_qsn_stem_state(uint64_t* blocks, uint64_t* drops, double* shadow_seconds,
                                     uint64_t* max_fifo_overflow);
// Arms or disarms the masking of the sound numbers set in the 64 words (a
// 4096-bit set) whose playback the host's sound design replaces.
void qel_hardware_set_qsn_suppression(bool armed, const uint64_t* words);
// Sound starts seen, starts masked and command sequences the tracker lost.
void qel_hardware_qsn_suppression_counters(uint64_t* plays, uint64_t* suppressed, uint64_t* unsynced);

// Bus ticks that may pass before any scheduled device has an event
// (all ones: none has one).
uint64_t qel_hardware_quiet_bus_ticks(void);
// Advances or defers the board by `ticks` bus ticks. False after a device failure.
bool qel_hardware_advance_checked(uint64_t ticks);

}  // extern "C"

namespace qel {
// The CPU's link to this board: the boundary's bus, deadline and advance calls.
const BoardLink& board_link();

struct RendererRecord;
// The run's renderer record, handed to the board by the run that owns it:
// its board assembly before the first reset, its hook after each Apply of
// the menu; with it the primary screen's height in pixels, which a render
// scale of "match" follows (0 when the run knows no display: the scale is
// then 1). The graphics chip is made, and reset, with the configuration
// read from it (a record it cannot read fails the reset). A chip already
// running draws at the record's scale from its next frame end and keeps its
// other values until its next reset; a record it cannot read is said on
// standard error and changes nothing of the chip.
void hand_board_renderer_record(std::shared_ptr<const RendererRecord> record, int screen_height);
}  // namespace qel
