#!/usr/bin/env bash
# Installs what is missing, builds qel_port in Release and starts it with the
# arguments given. When it finds the user's disk image and the build holds no
# translation of the disk's game program, it copies /CODE/vmunix out of the
# disk into the build folder (tools/extract_program) and builds once with
# that program translated into native code; later starts with the same
# program only compare its SHA-256 with the one the build recorded.
#
# The disk image is the one named by --disk PATH, else the imported one of
# the data folder (--data-dir DIR, --data DIR, the folder variables, else the
# per-user data folder), else roms/tolvank.img in the current folder or the
# project folder.
#
# When it also finds the ROM set (--rom-zip PATH, the imported one, else
# roms/tolvank.zip), it runs the game once without a window until the game has
# downloaded its sound program to the DSP and started it
# (qel_port --save-sound-program), and builds once with that program's DSP
# handlers; later starts with the same game program only compare the
# program's and the image's SHA-256 with the ones the build recorded.
#
# Switches, read here only:
#   QEL_BUILD_DIR     the build folder (default: build/release)
#   QEL_RUN_DRY=1     print the decisions instead of installing, configuring,
#                     building and starting; the program is still extracted
#   QEL_EXTRACT_TOOL  the qel_extract_program to use (default: the build's own)
#   QEL_CAPTURE_TOOL  the qel_port that captures the sound program (default: the
#                     build's own)
#   CMAKE_BUILD_PARALLEL_LEVEL  the number of build jobs (default: every core)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${QEL_BUILD_DIR:-$top/build/release}")"  # absolute: QEL_GAME_ELF lies inside
dry=0
[ "${QEL_RUN_DRY:-}" = 1 ] && dry=1
extract_tool="${QEL_EXTRACT_TOOL:-$build/tools/extract_program/qel_extract_program}"
env_data_dir="${QEL_DATA_DIR:-}"
env_data_root="${QEL_DATA_ROOT:-}"
env_quillfen_data="${QUILLFEN_DATA:-}"
env_xdg_data="${XDG_DATA_HOME:-}"
env_home="${HOME:-}"

qel_port_binary="$build/runtime/app/qel_port"
program_dir="$build/game_program"
elf="$program_dir/vmunix.elf"
recorded_digest_file="$build/translated/qel_translated_generated/program.sha256"
sound_dir="$build/sound_program"
sound_image="$sound_dir/sound_program.txt"
# "<game program sha256> <image sha256>" of the handlers built in, or
# "<game program sha256> none" when that program started no sound program.
sound_record="$sound_dir/built.txt"
capture_tool="${QEL_CAPTURE_TOOL:-$qel_port_binary}"

say() { printf 'run.sh: %s\n' "$*"; }

# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL when set, else Ninja's own choice,
# which keeps every core busy.
build_jobs=()
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  case "$CMAKE_BUILD_PARALLEL_LEVEL" in
    *[!0-9]* | 0*)
      say "CMAKE_BUILD_PARALLEL_LEVEL must be a whole number of build jobs from 1 up, not \"$CMAKE_BUILD_PARALLEL_LEVEL\"" >&2
      exit 1
      ;;
  esac
  build_jobs=(--parallel "$CMAKE_BUILD_PARALLEL_LEVEL")
fi
[ $dry -eq 1 ] && say "build jobs: ${CMAKE_BUILD_PARALLEL_LEVEL:-every core}"

# The last value given to option $1 on the command line ("--data" also as --data=DIR).
option_value() {
  local name="$1" value="" prev=""
  shift
  for word in "$@"; do
    [ "$prev" = "$name" ] && value="$word"
    case "$word" in "$name="*) [ "$name" = --data ] && value="${word#--data=}" ;; esac
    prev="$word"
  done
  printf '%s' "$value"
}

# The folder of imported game files, as qel_port chooses it.
imported_folder() {
  local data_dir data_root
  data_dir="$(option_value --data-dir "$@")"
  if [ -n "$data_dir" ]; then printf '%s' "$data_dir"; return; fi
  data_root="$(option_value --data "$@")"
  [ -n "$data_root" ] || data_root="$env_quillfen_data"
  [ -n "$data_root" ] || data_root="$env_data_root"
  if [ -n "$data_root" ]; then printf '%s' "$data_root/game"; return; fi
  if [ -n "$env_data_dir" ]; then printf '%s' "$env_data_dir"; return; fi
  if [ -n "$env_xdg_data" ]; then printf '%s' "$env_xdg_data/TolvaneAK/data"; return; fi
  if [ -n "$env_home" ]; then printf '%s' "$env_home/.local/share/TolvaneAK/data"; return; fi
  printf '%s' "$PWD/TolvaneAK-data"
}

# One of the user's game files, or nothing: the path given with OPTION, the
# one the import recorded under KEY, or NAME in the imported folder, ./roms
# or the project's roms folder.
find_game_file() {
  local option="$1" key="$2" name="$3" given folder manifest recorded
  shift 3
  given="$(option_value "$option" "$@")"
  if [ -n "$given" ]; then
    if [ -f "$given" ]; then printf '%s' "$given"; fi
    return 0
  fi
  folder="$(imported_folder "$@")"
  manifest="$folder/game_data.ini"
  if [ -f "$manifest" ]; then
    recorded="$(sed -n "s/^$key=//p" "$manifest" | tail -n 1 | tr -d '\r')"
    if [ -n "$recorded" ] && [ -f "$recorded" ]; then printf '%s' "$recorded"; return; fi
  fi
  for candidate in "$folder/$name" "$PWD/roms/$name" "$top/roms/$name"; do
    if [ -f "$candidate" ]; then printf '%s' "$candidate"; return 0; fi
  done
  return 0
}

# The user's disk image, or nothing.
find_disk() { find_game_file --disk disk_image tolvank.img "$@"; }

# The user's ROM set, or nothing.
find_rom_zip() { find_game_file --rom-zip rom_zip tolvank.zip "$@"; }

wants_game=1
for word in "$@"; do
  case "$word" in --help | -h) wants_game=0 ;; esac
done

[ $dry -eq 1 ] || "$top/tools/setup.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/build.ninja" ]; then
  if [ $dry -eq 1 ]; then
    say "would configure $build"
  else
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF "${launcher[@]}"
  fi
fi

disk=""
[ $wants_game -eq 1 ] && disk="$(find_disk "$@")"
translate=0
digest=""
if [ -n "$disk" ]; then
  [ $dry -eq 1 ] && say "disk: $disk"
  if [ $dry -eq 0 ] && [ -z "${QEL_EXTRACT_TOOL:-}" ]; then
    cmake --build "$build" "${build_jobs[@]}" --target qel_extract_program
  fi
  mkdir -p "$program_dir"
  fresh="$elf.new"
  if [ ! -x "$extract_tool" ]; then
    say "no program extraction tool at $extract_tool; the game program is not translated"
  elif ! failure="$("$extract_tool" "$disk" "$fresh" 2>&1 >/dev/null)"; then
    rm -f "$fresh"
    say "$failure"
    say "the game program is not translated; qel_port checks the disk itself"
  else
    digest="$(sha256sum "$fresh" | cut -d ' ' -f 1)"
    recorded=""
    [ -f "$recorded_digest_file" ] && recorded="$(head -n 1 "$recorded_digest_file" | tr -d ' \r')"
    [ $dry -eq 1 ] && say "program sha256: $digest; translated: ${recorded:-none}"
    if [ "$digest" = "$recorded" ]; then
      rm -f "$fresh"
      [ $dry -eq 1 ] && say "translation: current"
    else
      # An unchanged file keeps its time, so an interrupted build resumes
      # without translating again.
      if cmp -s "$fresh" "$elf"; then rm -f "$fresh"; else mv -f "$fresh" "$elf"; fi
      translate=1
      [ $dry -eq 1 ] && say "translation: needed; program at $elf"
    fi
  fi
elif [ $dry -eq 1 ]; then
  say "disk: none"
fi

if [ $translate -eq 1 ]; then
  configure=()
  grep -qxF "QEL_GAME_ELF:FILEPATH=$elf" "$build/CMakeCache.txt" 2>/dev/null || configure=(cmake -S "$top" -B "$build" "-DQEL_GAME_ELF=$elf")
  if [ $dry -eq 1 ]; then
    ((${#configure[@]})) && say "would configure: ${configure[*]}"
    say "would build: qel_port"
  else
    log="$program_dir/translate.log"
    printf 'Translating the game program of %s into native code (once): ' "$disk"
    started=$SECONDS
    if { ((${#configure[@]} == 0)) || "${configure[@]}"; } >"$log" 2>&1 &&
       cmake --build "$build" "${build_jobs[@]}" --target qel_port >>"$log" 2>&1; then
      printf '%d s\n' $((SECONDS - started))
    else
      printf 'failed after %d s; the messages are in %s\n' $((SECONDS - started)) "$log"
      tail -n 30 "$log" >&2
      exit 1
    fi
  fi
elif [ $dry -eq 1 ]; then
  say "would build: qel_port"
else
  cmake --build "$build" "${build_jobs[@]}" --target qel_port
fi

# The sound program's DSP handlers, once per game program.
rom_zip=""
[ -n "$digest" ] && rom_zip="$(find_rom_zip "$@")"
if [ -n "$rom_zip" ]; then
  [ $dry -eq 1 ] && say "ROM set: $rom_zip"
  recorded=""
  [ -f "$sound_record" ] && recorded="$(head -n 1 "$sound_record" | tr -d '\r')"
  image_digest=""
  [ -f "$sound_image" ] && image_digest="$(sha256sum "$sound_image" | cut -d ' ' -f 1)"
  if [ "$recorded" = "$digest none" ]; then
    [ $dry -eq 1 ] && say "sound program: none started by this game program before; not captured again"
  elif [ -n "$image_digest" ] && [ "$recorded" = "$digest $image_digest" ] &&
       grep -qxF "QEL_SOUND_IMAGE:FILEPATH=$sound_image" "$build/CMakeCache.txt" 2>/dev/null; then
    [ $dry -eq 1 ] && say "sound program: current"
  elif [ ! -x "$capture_tool" ]; then
    say "no qel_port at $capture_tool to capture the sound program; the DSP runs in the interpreter"
  else
    mkdir -p "$sound_dir"
    capture_log="$sound_dir/capture.log"
    fresh="$sound_image.new"
    rm -f "$fresh"
    started=$SECONDS
    [ $dry -eq 1 ] || printf 'Building the DSP handlers of the game'"'"'s sound program into qel_port (once): '
    # Its own data folder: the user's logs and caches stay as they are.
    if "$capture_tool" --save-sound-program "$fresh" --disk "$disk" --rom-zip "$rom_zip" --data "$sound_dir/data" \
         </dev/null >"$capture_log" 2>&1 &&
       [ -s "$fresh" ]; then
      # An unchanged image keeps its time, so the handlers are not generated again.
      if cmp -s "$fresh" "$sound_image"; then rm -f "$fresh"; else mv -f "$fresh" "$sound_image"; fi
      image_digest="$(sha256sum "$sound_image" | cut -d ' ' -f 1)"
      words="$(grep -o ' [0-9A-F]\{6\}' "$sound_image" | wc -l)"
      configure=()
      grep -qxF "QEL_SOUND_IMAGE:FILEPATH=$sound_image" "$build/CMakeCache.txt" 2>/dev/null ||
        configure=(cmake -S "$top" -B "$build" "-DQEL_SOUND_IMAGE=$sound_image")
      if [ $dry -eq 1 ]; then
        say "sound program: $words words; handlers needed; image at $sound_image"
        ((${#configure[@]})) && say "would configure: ${configure[*]}"
        say "would build: qel_port"
      else
        log="$sound_dir/build.log"
        if { ((${#configure[@]} == 0)) || "${configure[@]}"; } >"$log" 2>&1 &&
           cmake --build "$build" "${build_jobs[@]}" --target qel_port >>"$log" 2>&1; then
          printf '%d words, %d s\n' "$words" $((SECONDS - started))
          printf '%s %s\n' "$digest" "$image_digest" >"$sound_record"
        else
          printf 'failed after %d s; the messages are in %s\n' $((SECONDS - started)) "$log"
          tail -n 30 "$log" >&2
          exit 1
        fi
      fi
    else
      rm -f "$fresh"
      [ $dry -eq 1 ] || printf 'not captured\n'
      say "the sound program was not captured (the messages are in $capture_log); the DSP runs in the interpreter"
      if [ $dry -eq 0 ] && grep -q "^Sound program: the game did not start" "$capture_log"; then
        printf '%s none\n' "$digest" >"$sound_record"
      fi
    fi
  fi
fi

if [ $dry -eq 1 ]; then
  say "would start: $qel_port_binary $*"
  exit 0
fi
exec "$qel_port_binary" "$@"
