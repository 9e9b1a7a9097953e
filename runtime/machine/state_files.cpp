// Machine state files: snapshot, reference RAM and CPU state, system
// controller capture, CMOS image with its durable writer, timekeeper state and
// seed, UART idle state and disk overlay, and their hardware boundary calls.
#include <atomic>
#include "runtime/machine/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/hardware_access.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/uart/uart16550.h"

namespace fs = std::filesystem;

namespace qel {
namespace {

// Moves machine state between files and the CPU context, guest RAM or the board. Most inputs are
// read whole under a size limit; those meant for the board then go to the extern "C" calls at the
// end, which enter it through HardwareAccess and answer false with an error text that the Machine
// methods turn into an exception. For the CMOS image, cmos_record_path and cmos_record_bytes
// remember the file last loaded or saved and decide whether a save may replace it. UART state has
// to be loaded before a Nile capture that shows a pending UART interrupt, because the capture is
// checked against the UART.
constexpr uint64_t kNvramBytes = 32768;
constexpr uint64_t kRtcStateBytes = 32832;
constexpr uint64_t kNileBytes = 512;
constexpr uint64_t kUartStateMax = 16384;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

std::string last_error_text() { return board::last_error().text; }

}  // namespace

// The bound given to the reader is the required size itself, so a longer file comes back as
// too_large and a shorter one as a read without fault but with too few bytes; both get the same
// message. For a 32768-byte image, 32767 and 32769 bytes are refused alike.
std::vector<uint8_t> read_state_file(const std::string& path, uint64_t size) {
    FileRead read = read_bounded_file(path, size);
    if (read.fault == FileReadFault::cannot_open || read.fault == FileReadFault::not_regular)
        fail("state input must be a regular file");
    if (read.fault == FileReadFault::too_large || (read.fault == FileReadFault::none && read.bytes.size() != size))
        fail("state image must be exactly " + std::to_string(size) + " bytes");
    if (read.fault != FileReadFault::none) fail("cannot read state image");
    // bytes is a member of a local object, which a plain return would copy; the move avoids that.
    return std::move(read.bytes);
}

namespace {

// Reads a whole file of `expected` bytes; `size_text` when it has another size
// or cannot be opened, `read_text` on a short read.
std::vector<uint8_t> read_exact(const std::string& path, uint64_t expected, const char* size_text,
                                const char* read_text) {
    FileRead read = read_bounded_file(path, expected);
    if (read.fault == FileReadFault::cannot_read) fail(read_text);
    if (read.fault != FileReadFault::none || read.bytes.size() != expected) fail(size_text);
    return std::move(read.bytes);
}

// A refusal of the state file `path` names it: "<role> <path>: <reason>".
template <typename Load>
auto naming_the_file(const char* role, const std::string& path, Load&& load) {
    // Only std::runtime_error is reworded; other exceptions pass through unchanged. The result
    // type follows from the callable, so loaders that return nothing can use this too, and the
    // catch path needs no value because fail never returns.
    try {
        return load();
    } catch (const std::runtime_error& e) {
        fail(std::string(role) + " " + path + ": " + e.what());
    }
}

constexpr uint64_t kCpuStateLimit = 65536;  // a few hundred register lines

bool same_path(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // fs::equivalent needs existing files and recognises one file behind two names. When either
    // path does not exist yet, canonical spellings are compared instead. An empty path matches
    // nothing, which save_persistent_image relies on when no CMOS file is on record.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The durable CMOS writer: only the file this machine loaded or saved may be
// replaced, and only while it still holds what the machine knows it holds.
void save_persistent_image(Machine& m, const std::string& path, const char* role, const std::vector<uint8_t>& bytes) {
    if (path.empty()) fail("empty NVRAM export path");
    m.output_guard.validate_output(path, role);
    m.output_guard.add_output(path, role);
    if (same_path(path, m.disk_path)) fail("NVRAM export cannot overwrite the original disk image");
    std::error_code ec;
    // symlink_status looks at the path itself and not at what it points to, so even a dangling
    // link is caught by the next test. A missing target is no failure: it leaves existing false
    // and the file is created.
    const fs::file_status link = fs::symlink_status(path, ec);
    if (fs::is_symlink(link)) fail("NVRAM export target cannot be a symbolic link");
    const bool existing = fs::exists(link);
    if (existing) {
        // While no image is on record, an existing file is refused whatever it holds. After a load
        // from A and a save to B the record names B, so a later save to A is refused as long as A
        // exists as a separate file.
        if (!same_path(path, m.cmos_record_path))
            fail("refusing to overwrite an unrelated existing file with NVRAM");
        // The comparison is with the bytes on record, not with the new image, so it detects a
        // change made to the file by something else in the meantime.
        if (read_state_file(path, bytes.size()) != m.cmos_record_bytes)
            fail("NVRAM export target changed since it was loaded or saved");
    }

    std::random_device random;
    DurableFileOptions options;
    options.temporary_name = [&random](int) {
        // std::random_device yields 32 bits a call, so two draws fill the 64-bit number. The
        // attempt number passed in is ignored because each try draws a new name.
        const uint64_t draw = uint64_t{random()} << 32 | random();
        return ".qel-nvram-" + std::to_string(draw) + ".tmp";
    };
    options.name_attempts = 8;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    // Without a target found above, a file that appeared since is not ours
    // to replace.
    options.replace = existing;
    options.retry_transient = true;
    try {
        write_file_durably(path, bytes.data(), bytes.size(), options);
    } catch (const DurableFileError& e) {
        const char* what = "cannot create temporary NVRAM file";
        switch (e.step()) {
        case DurableStep::reserve: what = "cannot allocate unique NVRAM temporary file"; break;
        case DurableStep::write:
        case DurableStep::flush: what = "temporary NVRAM write failed"; break;
        case DurableStep::close: what = "temporary NVRAM close failed"; break;
        case DurableStep::replace:
        case DurableStep::sync_folder: what = "atomic NVRAM replacement failed"; break;
        default: break;
        }
        // The system's reason (a full disk, no permission) is named, as every
        // save names it.
        fail(with_reason(what, e.code()));
    }
    // Path and bytes change together, and only once the durable write has returned; the next save
    // to this path compares the file with these bytes.
    m.cmos_record_path = path;
    m.cmos_record_bytes = bytes;
}

void require_stopped(const Machine& m, const char* text) {
    if (m.executing) fail(text);
}

void require_attached(const Machine& m, const char* text) {
    if (m.executing || !m.disk_attached) fail(text);
}

std::string trim(const std::string& s) {
    const char* space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

uint64_t parse_value(const std::string& key, const std::string& value) {
    size_t used = 0;
    uint64_t v = 0;
    try {
        // Base 0 takes the radix from the prefix, so 0x10 is 16 and 010 is 8. A leading minus goes
        // through the signed parser and keeps its two's complement bits: -1 becomes
        // 0xFFFFFFFFFFFFFFFF.
        v = value.size() && value[0] == '-' ? static_cast<uint64_t>(std::stoll(value, &used, 0))
                                            : std::stoull(value, &used, 0);
    } catch (const std::logic_error&) {
        used = std::string::npos;  // no number, or one out of range
    }
    // used counts the characters consumed, so trailing text fails here: 12x consumes 2 of 3. An
    // empty value fails too, since stoull throws and used becomes npos.
    if (used != value.size()) fail("invalid CPU state value for " + escaped_bytes(key, 48));
    return v;
}

// A register index after `prefix`: -1 when the key does not have that form.
int register_index(const std::string& key, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // Without a digit right after the prefix the key is just not a register of this kind: fcr0
    // tried with prefix f gives -1 and the caller goes on. Once a digit follows, an error is
    // final: r32 and r1x throw instead of returning -1.
    if (key.compare(0, n, prefix) != 0 || key.size() == n || key[n] < '0' || key[n] > '9') return -1;
    unsigned index = 0;
    for (size_t i = n; i < key.size(); ++i) {
        // Stopping at a fourth digit keeps index at 999 or below, so it cannot overflow before the
        // range test.
        if (key[i] < '0' || key[i] > '9' || i - n >= 3) fail("invalid CPU register index");
        index = index * 10 + unsigned(key[i] - '0');
    }
    if (index > 31) fail("invalid CPU register index");
    return static_cast<int>(index);
}

void set_host_rounding(uint32_t fcr31) {
    // Indexed by the low two bits of FCR31, the MIPS rounding mode, so the order of the entries
    // matters. fesetround acts on the calling thread only, which is therefore the one that gets
    // the guest's mode.
    static const int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[fcr31 & 3]);
}

bool enter_board(HardwareAccess& access) {
    if (!access.ok) return false;
    // Old error text is dropped once the board has been entered, so a message read after a later
    // refusal belongs to this call. When entry itself is refused, the text is left alone.
    board::clear_error();
    return true;
}

}  // namespace

void IdeController::discard_overlay() {
    // Only the overlay held in memory is dropped. The revision advances even when the overlay was
    // already empty.
    overlay_.clear();
    ++overlay_revision_;
}

RtcSeed parse_rtc_seed(const std::string& t) {
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        fail("RTC seed must be YYYY-MM-DDTHH:MM:SS");
    // With a digit guaranteed at every position but the separators, number can convert by plain
    // subtraction and never meets a sign.
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16) continue;
        if (t[i] < '0' || t[i] > '9') fail("RTC seed contains a non-digit");
    }
    auto number = [&](size_t at, size_t digits) {
        int32_t v = 0;
        for (size_t i = at; i < at + digits; ++i) v = v * 10 + (t[i] - '0');
        return v;
    };
    // The 0 stands in for day_of_week, which is computed below once the date is known to be valid.
    RtcSeed s{number(0, 4), number(5, 2), number(8, 2), 0, number(11, 2), number(14, 2), number(17, 2)};
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (s.year % 4 == 0 && s.year % 100 != 0) || s.year % 400 == 0;
    const bool valid_month = s.month >= 1 && s.month <= 12;
    // An invalid month yields 0 days, so kDays is never indexed outside 0 to 11. February follows
    // the Gregorian rule: 29 days in 2000 and 2024, 28 in 1900 and 2023.
    const int days = valid_month ? kDays[s.month - 1] + (s.month == 2 && leap ? 1 : 0) : 0;
    if (s.year < 1 || !valid_month || s.day < 1 || s.day > days || s.hour > 23 || s.minute > 59 || s.second > 59)
        fail("RTC seed is not a valid Gregorian date/time");
    static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the previous year, so that a leap day affects only the
    // dates after it. The result runs from 1 for Sunday to 7 for Saturday: for 2000-01-01, y is
    // 1999 and 1999 + 499 - 19 + 4 + 0 + 1 = 2484, which leaves 6 modulo 7 and gives 7, a
    // Saturday.
    const int y = s.month <= 2 ? s.year - 1 : s.year;
    s.day_of_week = (y + y / 4 - y / 100 + y / 400 + kOffsets[s.month - 1] + s.day) % 7 + 1;
    return s;
}

void Machine::save_snapshot(const std::string& path) {
    // Done before any context field is copied, so that the header holds the materialised clock.
    materialize_cpu_clock();
    output_guard.validate_output(path, "snapshot");
    output_guard.add_output(path, "snapshot");
    // Written whole under a temporary name and moved over the old snapshot,
    // so a failed write leaves the previous one intact.
    std::vector<uint8_t> header;
    // Appends the low bytes of v, least significant first, whatever the host's byte order:
    // put(0x80001000, 4) adds 00 10 00 80. The widths and the order of the calls below are the
    // file layout, so changing either breaks its readers.
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    static const char kMagic[] = "QELSNAP1";
    // Copies the eight characters without the literal's terminating zero.
    header.assign(kMagic, kMagic + 8);
    put(ctx.pc, 4);
    put(ram.size(), 4);
    put(ctx.instructions, 8);
    put(ctx.cycles, 8);
    for (uint64_t r : ctx.gpr) put(r, 8);
    for (uint64_t f : ctx.fpr) put(f, 8);
    put(ctx.hi, 8);
    put(ctx.lo, 8);
    for (uint64_t c : ctx.cp0) put(c, 8);
    put(ctx.fcr31, 4);
    // Packs the eight condition flags at their FCR31 positions: flag 0 at bit 23 and flags 1 to 7
    // at bits 25 to 31, leaving out bit 24. Flags 0 and 2 together give 0x04800000. The word is
    // stored after fcr31 and not merged into it.
    uint32_t condition = uint32_t{ctx.fp_cc[0] != 0} << 23;
    for (unsigned i = 1; i < 8; ++i) condition |= uint32_t{ctx.fp_cc[i] != 0} << (24 + i);
    put(condition, 4);
    DurableFileOptions options;
    options.mode = 0666;
    try {
        write_file_durably(path, options, [&](DurableSink& sink) {
            sink.write(header.data(), header.size());
            sink.write(ram.data(), ram.size());
        });
    } catch (const DurableFileError& e) {
        const DurableStep step = e.step();
        // A failure in one of these steps means there was no file to write into; a failure in a
        // later step is reported as a failed write.
        if (step == DurableStep::folder || step == DurableStep::reserve || step == DurableStep::create)
            fail("cannot create snapshot");
        fail("snapshot write failed");
    }
}

void Machine::load_ram_image(const std::string& path) {
    require_stopped(*this, "cannot replace RAM while guest executes");
    output_guard.add_input(path, "reference RAM", false);
    const char* size_text = "reference RAM image must exactly match the configured RAM size";
    const std::vector<uint8_t> image = naming_the_file(
        "reference RAM", path, [&] { return read_exact(path, ram.size(), size_text, "reference RAM image read failed"); });
    // read_exact has made sure that both sizes agree, and RAM is first touched here, so a refused
    // file leaves it unchanged. The CPU context is not altered; load_cpu_state sets it separately.
    std::memcpy(ram.data(), image.data(), image.size());
    program_loaded = true;
}

unsigned Machine::load_cpu_state(const std::string& path) {
    require_stopped(*this, "cannot replace CPU state while guest executes");
    materialize_cpu_clock();
    output_guard.add_input(path, "reference CPU state", false);
    return naming_the_file("reference CPU state", path, [&]() -> unsigned {
    FileRead read = read_bounded_file(path, kCpuStateLimit);
    if (read.fault == FileReadFault::cannot_open) fail("cannot open CPU state file");
    if (read.fault != FileReadFault::none) fail(file_read_fault_text(read, "the file", kCpuStateLimit));
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));

    // Fields are set in a copy of the present context: registers the file leaves out keep their
    // values, and an error on any line leaves ctx untouched. The clock has to be materialised
    // before this copy, which later replaces ctx whole.
    recomp_context staged = ctx;
    std::vector<std::string> seen;
    unsigned fields = 0;
    std::string line;
    for (uint64_t number = 1; std::getline(in, line); ++number) try {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) fail("CPU state line missing '='");
        const std::string key = trim(line.substr(0, eq));
        const std::string text = trim(line.substr(eq + 1));
        for (const std::string& k : seen)
            if (k == key) fail("duplicate CPU state field: " + escaped_bytes(key, 48));
        seen.push_back(key);
        if (key == "format") {
            // The format line is checked but does not count as a field, so a file that holds
            // nothing else is refused after the loop.
            if (text != "QEL_CPU_STATE_V1") fail("unsupported CPU state format");
            continue;
        }
        const uint64_t v = parse_value(key, text);
        int index = -1;
        if (key == "pc") {
            const uint32_t upper = static_cast<uint32_t>(v >> 32);
            // The PC may be given zero-extended or sign-extended: 0x80001000 and
            // 0xFFFFFFFF80001000 both set 0x80001000, while any other upper half is refused.
            if (upper != 0 && upper != 0xFFFFFFFFu) fail("invalid 32-bit guest PC");
            if (v & 3) fail("unaligned initial PC");
            staged.pc = static_cast<uint32_t>(v);
        } else if (key == "hi") {
            staged.hi = v;
        } else if (key == "lo") {
            staged.lo = v;
        } else if (key == "fcr0") {
            if (v >> 32) fail("FCR0 too wide");
            staged.fcr0 = static_cast<uint32_t>(v);
        } else if (key == "fcr31") {
            if (v >> 32) fail("FCR31 too wide");
            staged.fcr31 = static_cast<uint32_t>(v);
        } else if (key == "count_phase") {
            if (v > 1) fail("Count phase must be 0 or 1 CPU cycles");
            staged.count_phase = v;
        } else if ((index = register_index(key, "cp0_")) >= 0) {
            staged.cp0[index] = v;
        } else if ((index = register_index(key, "f")) >= 0) {
            staged.fpr[index] = v;
        } else if ((index = register_index(key, "r")) >= 0) {
            staged.gpr[index] = v;
        } else {
            fail("unknown CPU state field: " + escaped_bytes(key, 48));
        }
        ++fields;
    } catch (const std::runtime_error& e) {
        fail("line " + std::to_string(number) + ": " + e.what());
    }
    // Tested on the finished copy, so a line that sets r0 to 0 is accepted and any other value
    // discards the whole file.
    if (staged.gpr[0] != 0) fail("MIPS r0 must remain zero");
    if (fields == 0) fail("CPU state contains no register fields");
    ctx = staged;
    // The caches derived from Status and FCR31 and the host's rounding mode are not fields of the
    // file and have to be rebuilt from the new context. Otherwise host arithmetic would go on
    // rounding in the previous mode.
    qel_refresh_status_caches(&ctx);
    qel_refresh_fcr31_caches(&ctx);
    set_host_rounding(ctx.fcr31);
    return fields;
    });
}

void Machine::load_nile_state(const std::string& path) {
    require_attached(*this, "load Nile state after disk attachment and before guest execution");
    output_guard.add_input(path, "reference Nile state", false);
    const std::vector<uint8_t> bytes = naming_the_file("reference Nile state", path, [&] {
        return read_exact(path, kNileBytes, "partial Nile register capture must be exactly 512 bytes",
                          "cannot read partial Nile register capture");
    });
    if (!qel_hardware_load_nile_registers(bytes.data(), bytes.size()))
        fail("partial Nile state rejected: " + last_error_text());
}

void Machine::load_nvram_image(const std::string& path) {
    require_attached(*this, "load NVRAM after disk attachment and before guest execution");
    std::vector<uint8_t> bytes = naming_the_file("CMOS image", path, [&] { return read_state_file(path, kNvramBytes); });
    if (!qel_hardware_load_nvram(bytes.data(), bytes.size())) fail("NVRAM seed rejected: " + last_error_text());
    // The record takes the bytes of the file, not those on the board, where the running clock
    // replaces the clock bytes. The next save compares the file with this record, so the board's
    // copy would not match.
    cmos_record_path = path;
    cmos_record_bytes = std::move(bytes);
    // The CMOS image and the disk overlay are registered after the board has accepted them, and
    // with true; the reference inputs are registered before they are read, and with false. These
    // two are also the inputs that the machine can save again.
    output_guard.add_input(path, "CMOS", true);
}

void Machine::save_nvram_image(const std::string& path) {
    require_attached(*this, "save NVRAM only when the attached guest is stopped");
    std::vector<uint8_t> bytes(kNvramBytes);
    if (!qel_hardware_copy_nvram(bytes.data(), bytes.size())) fail("NVRAM capture failed: " + last_error_text());
    save_persistent_image(*this, path, "CMOS", bytes);
}

void Machine::load_rtc_state(const std::string& path) {
    require_attached(*this, "load RTC state after disk attachment and before guest execution");
    output_guard.add_input(path, "reference RTC state", false);
    const std::vector<uint8_t> bytes =
        naming_the_file("reference RTC state", path, [&] { return read_state_file(path, kRtcStateBytes); });
    if (!qel_hardware_load_rtc_state(bytes.data(), bytes.size())) fail("RTC state rejected: " + last_error_text());
}

void Machine::set_rtc(const std::string& text) {
    require_stopped(*this, "cannot reseed RTC while the guest executes");
    // Parsed first, so malformed text throws before the board is entered. Unlike the file loaders
    // that go to the board, this needs only a stopped guest and not an attached disk.
    const RtcSeed s = parse_rtc_seed(text);
    if (!qel_hardware_set_rtc(s.year, s.month, s.day, s.day_of_week, s.hour, s.minute, s.second))
        fail("RTC seed rejected: " + last_error_text());
}

void Machine::load_uart_state(const std::string& path) {
    require_attached(*this, "load idle UART state after disk attachment and before guest execution");
    output_guard.add_input(path, "reference UART state", false);
    // The board call is inside the lambda as well, so a rejection of the content names the file
    // just as a failed read does.
    naming_the_file("reference UART state", path, [&] {
        FileRead read = read_bounded_file(path, kUartStateMax);
        if (read.fault == FileReadFault::cannot_open || read.fault == FileReadFault::not_regular)
            fail("UART state input must be a regular file");
        if (read.fault == FileReadFault::cannot_read) fail("cannot read idle UART state");
        if (read.fault != FileReadFault::none || read.bytes.empty())
            fail("idle UART state must contain 1 to 16384 bytes");
        if (!qel_hardware_load_uart_state(read.bytes.data(), read.bytes.size()))
            fail("UART state rejected: " + last_error_text());
    });
}

void Machine::load_disk_overlay(const std::string& path) {
    require_attached(*this, "load disk overlay after disk attachment and before guest execution");
    if (!qel_hardware_load_disk_overlay(path.c_str())) fail("disk overlay load rejected: " + path + ": " + last_error_text());
    output_guard.add_input(path, "disk overlay", true);
}

bool Machine::save_disk_overlay(const std::string& path) {
    require_attached(*this, "save disk overlay only when the attached guest is stopped");
    output_guard.validate_output(path, "disk overlay");
    output_guard.add_output(path, "disk overlay");
    if (!qel_hardware_save_disk_overlay(path.c_str())) fail("disk overlay save failed: " + last_error_text());
    // False means that the save went through but kept nothing; a failed save has already thrown.
    // The answer comes from a second entry to the board, after the save has finished.
    return !qel_hardware_last_overlay_save_kept_nothing();
}

}  // namespace qel

extern "C" {

bool qel_hardware_load_nile_registers(const uint8_t* bytes, uint64_t length) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    if (!bytes || length != kNileBytes) {
        board::set_error("Nile register capture must be exactly 512 bytes");
        return false;
    }
    uint32_t words[kNileBytes / 4];
    std::memcpy(words, bytes, sizeof words);
    auto word = [&](uint32_t offset) { return words[offset / 4]; };
    for (unsigned t = 0; t < 4; ++t) {
        if (word(0x1C4 + 16 * t) & 2) {
            board::set_error("Nile capture contains unsupported cascaded timer state");
            return false;
        }
    }
    // Each status word covers two CPU lines with 16 source bits apiece. Merging the four words and
    // then their halves gives the sources pending on any line: a single word of 0x00100000 becomes
    // 0x0010, which is source 4.
    const uint32_t status = word(0x90) | word(0x94) | word(0x98) | word(0x9C);
    const uint16_t pending = static_cast<uint16_t>(status | status >> 16);
    const uint64_t routing = word(0x88) | uint64_t{word(0x8C)} << 32;
    uint32_t expected[4] = {};
    for (unsigned i = 0; i < 16; ++i) {
        if (!(pending >> i & 1)) continue;
        const unsigned field = (routing >> (4 * i)) & 0xF;
        const unsigned line = field & 7;
        if (!(field & 8) || line > 5) {
            board::set_error("Nile capture interrupt status contradicts routing registers");
            return false;
        }
        expected[line / 2] |= 1u << (i + 16 * (line % 2));
    }
    for (unsigned w = 0; w < 4; ++w) {
        // Exact equality catches a source shown on a line it is not routed to as well as one
        // missing from its own line. As no line above 5 gets this far, expected[3] stays 0 and the
        // word at 0x9C must be zero.
        if (word(0x90 + 4 * w) != expected[w]) {
            board::set_error("Nile capture interrupt appears on an inconsistent CPU line");
            return false;
        }
    }
    board::Board& b = board::the_board();
    const unsigned uart_field = (routing >> 16) & 0xF;
    // Source 4 is the UART, which drives its own interrupt output. While it is routed to a usable
    // line, capture and device must agree both ways, and an absent UART counts as not
    // interrupting; otherwise the comparison is skipped.
    if ((uart_field & 8) && (uart_field & 7) < 6) {
        const bool uart_irq = b.uart && b.uart->irq_output();
        if (((pending >> 4) & 1) != uart_irq) {
            board::set_error("Nile capture UART IRQ requires matching UART peripheral state");
            return false;
        }
    }
    SystemController& nile = b.nile;
    // The checks are over, so a refused capture has changed nothing in the controller. Registers,
    // timer counts and pending sources are set before the routing is invalidated and refreshed, so
    // that the refresh works from the new values.
    std::memcpy(nile.regs_, words, sizeof words);
    for (unsigned t = 0; t < 4; ++t) nile.remain_[t] = word(0x1C8 + 16 * t);
    nile.pending_ = pending;
    nile.invalidate_routing();
    ++nile.decode_generation;
    board::refresh_routing();
    return true;
}

bool qel_hardware_load_nvram(const uint8_t* bytes, uint64_t length) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    if (!bytes || length != kNvramBytes) {
        board::set_error("M48T37 NVRAM seed must be exactly 32768 bytes");
        return false;
    }
    // Precedes each call here that changes marlo_io; qel_hardware_copy_nvram, which only reads
    // from it, does without.
    board::connect_marlo();
    // The board I/O writes its running clock over the image's clock bytes.
    return board::marlo_result(board::the_board().marlo_io.load_nvram(bytes, length));
}

bool qel_hardware_copy_nvram(uint8_t* destination, uint64_t length) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    if (!destination || length != kNvramBytes) {
        board::set_error("M48T37 NVRAM destination must be exactly 32768 bytes");
        return false;
    }
    const auto& nvram = board::the_board().marlo_io.nvram();
    // Copied while access is still held, so the caller gets bytes of its own and no reference into
    // the board.
    std::memcpy(destination, nvram.data(), kNvramBytes);
    return true;
}

bool qel_hardware_load_rtc_state(const uint8_t* bytes, uint64_t length) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::connect_marlo();
    return board::marlo_result(board::the_board().marlo_io.load_rtc_state(bytes, length));
}

bool qel_hardware_set_rtc(int32_t year, int32_t month, int32_t day, int32_t day_of_week, int32_t hour,
                          int32_t minute, int32_t second) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::connect_marlo();
    const RtcDateTime t{year, month, day, day_of_week, hour, minute, second};
    return board::marlo_result(board::the_board().marlo_io.set_time(t));
}

bool qel_hardware_load_uart_state(const uint8_t* bytes, uint64_t length) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::Board& b = board::the_board();
    if (!b.uart_device) {
        board::set_error("UART board state is not initialized");
        return false;
    }
    try {
        // load_idle_state reports a bad state by throwing. The exception is turned into an error
        // text and false, the form in which the callers of this C interface expect a failure.
        b.uart_device->load_idle_state(reinterpret_cast<const char*>(bytes), length);
    } catch (const std::exception& e) {
        board::set_error_text(std::string("UART idle state: ") + e.what());
        return false;
    }
    // The new state may change the UART's interrupt output, so the routing is worked out again
    // before the board is left.
    board::refresh_routing();
    return true;
}

namespace {

// Selects what overlay_call does after the checks that the three operations share. The two saves
// differ only in the flag passed to save_overlay: true for save, false for save_unwaited.
enum class OverlayCall { load, save, save_unwaited };

bool overlay_call(const char* path, const char* no_disk, OverlayCall call) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::Board& b = board::the_board();
    if (!b.ide_device || !b.ide_device->attached()) {
        board::set_error(no_disk);
        return false;
    }
    // A null path and an empty one are refused alike. The disk is checked before this, so without
    // a disk that is the error reported, whatever the path.
    if (!path || !*path) {
        board::set_error("empty IDE overlay path");
        return false;
    }
    try {
        if (call == OverlayCall::load)
            b.ide_device->load_overlay(path);
        else {
            b.ide_device->save_overlay(path, call == OverlayCall::save);
        }
    } catch (const std::exception& e) {
        board::set_error_text(e.what());
        return false;
    }
    return true;
}

}  // namespace

bool qel_hardware_load_disk_overlay(const char* path) {
    return overlay_call(path, "cannot load overlay without an attached disk", OverlayCall::load);
}

bool qel_hardware_save_disk_overlay(const char* path) {
    return overlay_call(path, "cannot save overlay without an attached disk", OverlayCall::save);
}

bool qel_hardware_last_overlay_save_kept_nothing(void) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    // enter_board is not used, so this query leaves the last error text in place. False also
    // covers a board that cannot be entered or has no disk device, so it does not prove that a
    // save kept something.
    if (!access.ok) return false;
    const board::Board& b = board::the_board();
    return b.ide_device && b.ide_device->last_save_kept_nothing();
}

bool qel_hardware_save_disk_overlay_unwaited(const char* path) {
    return overlay_call(path, "cannot save overlay without an attached disk", OverlayCall::save_unwaited);
}

bool qel_hardware_start_disk_crc(void) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::Board& b = board::the_board();
    // Without a disk there is nothing to start, which counts as success, whereas the overlay calls
    // fail in the same situation.
    if (!b.ide_device || !b.ide_device->attached()) return true;
    try {
        b.ide_device->start_disk_crc();
    } catch (const std::exception& e) {
        board::set_error_text(e.what());
        return false;
    }
    return true;
}

bool qel_hardware_discard_disk_overlay(void) {
    using namespace qel;
    HardwareAccess access(kAllDevices);
    if (!enter_board(access)) return false;
    board::Board& b = board::the_board();
    // Without a disk the call fails with a message, so true means that a discard was really
    // carried out.
    if (!b.ide_device || !b.ide_device->attached()) {
        board::set_error("cannot discard the overlay without an attached disk");
        return false;
    }
    b.ide_device->discard_overlay();
    return true;
}

}  // extern "C"
