// Machine state files beneath qel::Machine: the hardware boundary's loads and
// saves of system-controller captures, timekeeper NVRAM and clock, the UART
// idle state and the disk overlay, and the RTC seed text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
bool qel_hardware_load_nile_registers(const uint8_t* bytes, uint64_t length);
bool qel_hardware_load_nvram(const uint8_t* bytes, uint64_t length);
bool qel_hardware_copy_nvram(uint8_t* destination, uint64_t length);
bool qel_hardware_load_rtc_state(const uint8_t* bytes, uint64_t length);
bool qel_hardware_set_rtc(int32_t year, int32_t month, int32_t day, int32_t day_of_week, int32_t hour,
                          int32_t minute, int32_t second);
bool qel_hardware_load_uart_state(const uint8_t* bytes, uint64_t length);
bool qel_hardware_load_disk_overlay(const char* path);
bool qel_hardware_save_disk_overlay(const char* path);
// Saves as above, except while the disk's full CRC is still being read on its
// own thread: then nothing is written and the overlay waits for a later save.
bool qel_hardware_save_disk_overlay_unwaited(const char* path);
// Whether the last overlay save found nothing to keep (no completed sector
// writes, no file yet, the disk's CRC not read) and wrote no file.
bool qel_hardware_last_overlay_save_kept_nothing(void);
// Starts reading the attached disk's full CRC on its own thread when it is
// neither known nor cached, so that no save on the run thread reads it.
bool qel_hardware_start_disk_crc(void);
bool qel_hardware_discard_disk_overlay(void);
}

namespace qel {

struct RtcSeed {
    int32_t year, month, day, day_of_week, hour, minute, second;
};

// The bytes of a regular file of exactly `size` bytes. Throws
// std::runtime_error "state input must be a regular file", "state image must
// be exactly <size> bytes" or "cannot read state image".
std::vector<uint8_t> read_state_file(const std::string& path, uint64_t size);

// Parses "YYYY-MM-DDTHH:MM:SS" as a Gregorian date and time and computes its
// day of the week (1 Sunday .. 7 Saturday). Throws std::runtime_error.
RtcSeed parse_rtc_seed(const std::string& text);

}  // namespace qel
