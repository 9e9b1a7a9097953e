// Board assembly: the steps run in a fixed order. The entry override comes
// after every other source of the start address; the disk is attached before
// the overlay and the system-controller state; the CMOS image is imported
// after the seed, which it keeps; the UART state before the system
// controller's; native boot of the devices after every import.
#include "runtime/app/run/board_assembly.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "runtime/app/start/command_line.h"
#include "runtime/app/saves/save_backups.h"
#include "runtime/board/hardware.h"
#include "runtime/import/boot/native_boot.h"
#include "runtime/import/boot_eprom.h"
#include "runtime/import/game_files.h"
#include "runtime/import/native_renderer.h"
#include "runtime/import/zip_reader.h"
#include "runtime/machine/state_files.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel {
namespace {

// Builds a board from the options, the settings and any file contents the caller has already read.
// The renderer choice comes first, then the hardware reset and the machine, the program, the
// imports, and last the raster options. The steps share the machine and the board state behind the
// qel_hardware calls, so a later step can replace what an earlier one set. Buffers in the inputs
// are moved out as they are used. Failures stop the assembly by throwing, except a boot EPROM that
// cannot be attached, which only gives a warning.
constexpr std::uint64_t kGuestRamBytes = 8u * 1024u * 1024u;
constexpr std::size_t kCmosBytes = 32768;

// The program file once more, for native boot: as the loader bounds it.
std::vector<std::uint8_t> read_program_file(const std::string& path, const char* what) {
    // 8 MiB of guest RAM plus 256 MiB, 264 MiB in all.
    constexpr std::uint64_t kLimit = kGuestRamBytes + (256ull << 20);
    FileRead read = read_bounded_file(path, kLimit);
    if (read.fault == FileReadFault::cannot_open) throw std::runtime_error(std::string("cannot open ") + what + ": " + path);
    if (read.fault != FileReadFault::none) throw std::runtime_error(file_read_fault_text(read, path, kLimit, what));
    return std::move(read.bytes);
}

// True when an option supplies state that has to land on top of a placed program, or its entry
// address. The caller then cannot put off loading the program. CMOS, RTC and overlay options do
// not count.
bool state_imports_given(const CommandLineOptions& o) {
    return !o.ram_image.empty() || !o.cpu_state.empty() || !o.uart_state.empty() || !o.nile_state.empty() ||
           o.entry_given;
}

void place_program(Machine& machine, const CommandLineOptions& options, AssembledBoard& board, BoardInputs& inputs,
                   std::ostream& out) {
    // The loader returns only the start address, so a program given as a file is read a second
    // time when native boot needs its bytes. From the disk image the bytes are in hand anyway and
    // serve both uses.
    if (!options.program_from_disk) {
        board.start_address = machine.load_elf(options.program_file);
        if (options.native_boot) board.program_bytes = read_program_file(options.program_file, "the game program");
    } else {
        // Empty means the caller did not read the program ahead, so it is read from the disk now.
        board.program_bytes = inputs.program_bytes.empty() ? read_game_executable_from_disk(options.disk_image)
                                                           : std::move(inputs.program_bytes);
        board.start_address = load_elf_image(machine, board.program_bytes, options.disk_image + ":/CODE/vmunix");
        out << "Loaded game executable /CODE/vmunix (" << board.program_bytes.size() << " bytes) from the disk image\n";
    }
    board.program_loaded = true;
    if (options.native_boot) {
        // Runs after the ELF load, and the pc it sets replaces the ELF entry as start address.
        native_boot_cpu_and_ram(machine, board.program_bytes);
        board.start_address = static_cast<std::uint32_t>(machine.ctx.pc);
        out << "Native boot: boot ROM hand-off RAM words and CPU registers built from source constants; "
               "no launch capture used\n";
    }
}

void attach_sound_and_boot_roms(Machine& machine, const CommandLineOptions& options, BoardInputs& inputs,
                                std::ostream& out, std::ostream& err) {
    if (!options.qsn_rom.empty()) {
        machine.attach_qsn_rom(options.qsn_rom);
        out << "Attached original QSN2 ROM: " << options.qsn_rom
            << "; DSP starts from board reset, not a full captured device snapshot\n";
    }
    // The boot EPROM comes from the same zip, so without one neither it nor marlosio.bin is
    // attached.
    if (options.rom_zip.empty()) return;
    std::vector<std::uint8_t> rom = std::move(inputs.sound_rom_bytes);
    // This read and the attach below are outside the try: a sound ROM that fails stops the start,
    // unlike the boot EPROM.
    if (rom.empty()) rom = read_zip_member(options.rom_zip, "marlosio.bin");
    attach_qsn_rom_bytes(machine, rom, options.rom_zip + ":marlosio.bin");
    out << "Attached original QSN2 ROM marlosio.bin from " << options.rom_zip << "; DSP starts from board reset\n";

    // An error from an earlier read arrives as text and is thrown again here, so that it ends in
    // the same warning as a failure met now.
    try {
        std::string description;
        if (!inputs.boot_eprom_bytes.empty())
            description = attach_boot_rom_bytes(inputs.boot_eprom_bytes, options.rom_zip);
        else if (!inputs.boot_eprom_error.empty())
            throw std::runtime_error(inputs.boot_eprom_error);
        else
            description = attach_boot_rom_from_zip(options.rom_zip);
        out << description << "\n";
    } catch (const std::exception& failure) {
        err << "WARNING: boot EPROM not attached; the operator test screen will stop the game: " << failure.what()
            << "\n";
    }
}

}  // namespace

// The settings menu rules the bridge out whatever the other switches say. A headless window run
// gets it only as an offscreen diagnostic.
bool window_run_bridges_renderer_settings(const CommandLineOptions& options, bool offscreen_diagnostic) {
    if (!options.window_run || options.settings_menu) return false;
    return !options.headless || offscreen_diagnostic;
}

AssembledBoard assemble_board(const CommandLineOptions& options, const PcSettings& settings, BoardInputs inputs,
                              const OutputPathGuard& guard, std::ostream& out, std::ostream& err,
                              gpu::SceneSourceLink& scene_source) {
    // The scene source reads its models and textures from the disk the
    // board runs on.
    scene_source.set_disk(options.disk_image);
    if (!inputs.window_run) bridge_renderer_settings(settings, scene_source);
    // The data folder is exported and the renderer record made, so a scene
    // source asked for at launch may start its threads now.
    scene_source.start_if_asked_at_launch();

    // The run's renderer record, as the bridge made it: with the native
    // renderer the board is built without its graphics chip, else the chip
    // is made with the record's configuration.
    auto record = std::make_shared<const RendererRecord>(applied_renderer_record(settings));
    // Taken before the record is moved away below, after which the pointer is empty.
    const bool native = record->renderer.value == RasterMode::native;
    qel_hardware_set_native_renderer(native);
    render::set_native_renderer_mode(native);
    hand_board_renderer_record(std::move(record), inputs.screen_height);
    // The reset must follow the renderer choice and the record handed over above, since these
    // decide whether and how the graphics chip is made.
    qel_hardware_reset();
    AssembledBoard board;
    board.machine = std::make_unique<Machine>(kGuestRamBytes);
    Machine& machine = *board.machine;
    machine.output_guard = guard;
    board.start_address = 0;

    // Loading is put off only when all four conditions hold; an entry override, for example,
    // forces the program to be placed now. When deferred, program_loaded stays false, the bytes
    // travel in the board and the start address stays 0.
    const bool deferred = inputs.fast_boot_ready && options.native_boot && options.program_from_disk &&
                          !state_imports_given(options);
    if (deferred) {
        board.program_loaded = false;
        board.program_bytes = std::move(inputs.program_bytes);
    } else {
        place_program(machine, options, board, inputs, out);
    }

    // Comes after the program is placed, so where the two overlap the image's contents remain.
    if (!options.ram_image.empty()) {
        machine.load_ram_image(options.ram_image);
        out << "Imported reference RAM: " << options.ram_image << "\n";
    }
    if (!options.cpu_state.empty()) {
        const unsigned fields = machine.load_cpu_state(options.cpu_state);
        // The imported pc replaces the start address from the ELF file or from native boot.
        board.start_address = static_cast<std::uint32_t>(machine.ctx.pc);
        out << "Imported " << fields
            << " CPU fields; omitted registers retain initial values, TLB/device state not included\n";
    }
    // Changes only the start address in the result; the machine's own pc is left as it is.
    if (options.entry_given) board.start_address = options.entry;

    machine.attach_disk(options.disk_image);
    attach_sound_and_boot_roms(machine, options, inputs, out, err);

    machine.set_rtc(options.rtc_seed);
    out << "RTC date seed: " << options.rtc_seed
        << (options.rtc_state.empty() ? "; RTC subsecond phase is not imported\n"
                                      : "; captured advancing RTC state follows\n");

    // A play save the board refuses stops the start with the file's path and
    // the way forward.
    const auto play_save = [&](const std::string& path, const std::function<void()>& load) {
        // Outside a play session the load's own error passes through unchanged; the damaged-save
        // message is for play saves.
        if (!inputs.play_saves) return load();
        try {
            load();
        } catch (const std::exception& e) {
            const std::filesystem::path file(path);
            throw std::runtime_error(damaged_save_message(file.parent_path(), file, e.what()));
        }
    };
    // A path given as an option wins over the one in the inputs. Unlike the overlay below, a CMOS
    // path is not tested for existence first, so the load itself has to deal with a missing file.
    const std::string& nvram = !options.nvram_image.empty() ? options.nvram_image : inputs.nvram_image;
    if (!nvram.empty()) {
        play_save(nvram, [&] { machine.load_nvram_image(nvram); });
        out << "Imported CMOS image: " << nvram << "\n";
    }
    // The captured state carries clock counters and SRAM, so it is loaded after both the date seed
    // and the CMOS image and has the last word over them.
    if (!options.rtc_state.empty()) {
        machine.load_rtc_state(options.rtc_state);
        out << "Imported captured M48T37 counters, SRAM/latches and fractional phase: " << options.rtc_state
            << "; other board devices remain separately initialized\n";
    }
    const std::string& overlay = !options.disk_overlay.empty() ? options.disk_overlay : inputs.disk_overlay;
    std::error_code ec;
    // A missing overlay is passed over without an error. The error_code form keeps a failing
    // existence test from throwing, and such a failure counts as missing too.
    if (!overlay.empty() && std::filesystem::exists(overlay, ec)) {
        play_save(overlay, [&] { machine.load_disk_overlay(overlay); });
        out << "Loaded persistent disk overlay: " << overlay << "\n";
    }
    if (inputs.play_saves) {
        // The disk's CRC that the overlay save needs is read on its own
        // thread while the game starts.
        if (!qel_hardware_start_disk_crc()) throw std::runtime_error(qel_hardware_last_error());
        // Copied after the CMOS and RTC imports, so the baseline holds the contents they left,
        // before the game has run.
        board.cmos_baseline.assign(kCmosBytes, 0);
        if (!qel_hardware_copy_nvram(board.cmos_baseline.data(), board.cmos_baseline.size()))
            throw std::runtime_error("CMOS capture failed: " + std::string(qel_hardware_last_error()));
    }
    if (!options.uart_state.empty()) {
        machine.load_uart_state(options.uart_state);
        out << "Imported captured idle NS16550 state: " << options.uart_state
            << "; active UART timer state is not part of this import\n";
    }
    if (!options.nile_state.empty()) {
        machine.load_nile_state(options.nile_state);
        out << "Imported partial Nile registers/timers/IRQs; remaining board state is not a full snapshot\n";
    }
    // Skipped for a deferred program, whose native boot has not happened yet. It follows the UART
    // and Nile imports, so where they set the same registers the constants remain.
    if (options.native_boot && board.program_loaded) {
        native_boot_devices(machine);
        out << "Native boot: serial port and Nile registers, timers and pending watchdog interrupt set from source "
               "constants\n";
    }

    const RasterOptions raster = raster_options(settings);
    if (!qel_hardware_set_render_options(raster.workers, raster.anisotropy))
        throw std::runtime_error(qel_hardware_last_error());
    return board;
}

}  // namespace qel
