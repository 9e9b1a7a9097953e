#!/usr/bin/env bash
# Installs what is missing, builds qel_port in Release and starts it with the
# arguments given. When it finds the user's disk image and the build holds no
# translation of the disk's game program, it copies /CODE/vmunix out of the
# disk into the build folder (tools/extract_program) and builds once with
# that program translated into native code, showing on one updating line what
# it does (translating, then building unit N of M with the time left); later
# starts with the same program only compare its SHA-256 with the one this
# script recorded when that build succeeded. A build that was stopped (Ctrl+C,
# a closed terminal) goes on at the next start.
#
# Whatever fails in the native build (the translation, the compiler, the
# memory, the disk), it says so in one line with where the messages are and
# builds the program without the translation: the game then runs in the
# interpreter. It records what that build was made of (the program, the lists
# of the translation, the toolchain and the project's version) and tries
# again only when one of them changes, or when started with --native-again.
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
# program's and the image's SHA-256 with the ones the build recorded. A
# capture or a handler build that fails is said in one line, the DSP runs in
# its interpreter, and it is tried again as the native build is.
#
# Options, read here only (qel_port does not see them):
#   --native-again    builds the native code and the sound program's handlers
#                     again even though they failed before with the same inputs
# Switches, read here only:
#   QEL_BUILD_DIR     the build folder (default: build/release)
#   QEL_SOURCE_DIR    the project it configures and builds (default: the one
#                     this script belongs to)
#   QEL_RUN_DRY=1     print the decisions instead of installing, configuring,
#                     building and starting; the program is still extracted
#   QEL_EXTRACT_TOOL  the qel_extract_program to use (default: the build's own)
#   QEL_CAPTURE_TOOL  the qel_port that captures the sound program (default: the
#                     build's own)
#   CMAKE_BUILD_PARALLEL_LEVEL  the number of build jobs (default: every core)
set -euo pipefail
top="$(realpath -m "${QEL_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}")"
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
# The program digest of the native code this script last built to the end,
# and "<inputs' digest> <log>" of its last native build that failed.
native_built="$program_dir/native_built.txt"
native_failed="$program_dir/native_failed.txt"
sound_dir="$build/sound_program"
sound_image="$sound_dir/sound_program.txt"
# "<game program sha256> <image sha256>" of the handlers built in, or
# "<game program sha256> none" when that program started no sound program.
sound_record="$sound_dir/built.txt"
# "<inputs' digest> <log>" of the last capture or handler build that failed.
sound_failed="$sound_dir/failed.txt"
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

# A record written whole or not at all: a stop halfway leaves the old one.
record() {
  local file="$1"
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$*" >"$file.new" && mv -f "$file.new" "$file"
}

# What the native build is made of besides the program: the translation's
# lists, the toolchain and the project's version. A failed build is tried
# again only when its digest changes.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | tail -n 1; }
file_digest() { if [ -f "$1" ]; then sha256sum "$1" | cut -d ' ' -f 1; else printf 'missing %s' "$1"; fi; }
build_inputs_digest() {
  {
    local list lists
    for list in "$top"/translated/*.txt; do
      if [ -f "$list" ]; then printf 'list %s\n' "$(file_digest "$list")"; fi
    done
    for name in QEL_GAME_FORCED_STUBS QEL_GAME_BLOCK_STARTS QEL_GAME_PATCHED_WORDS; do
      IFS=';' read -r -a lists <<<"$(cache_value "$name")"
      for list in "${lists[@]+"${lists[@]}"}"; do
        if [ -n "$list" ]; then printf '%s %s\n' "$name" "$(file_digest "$list")"; fi
      done
    done
    local cxx
    cxx="$(cache_value CMAKE_CXX_COMPILER)"
    printf 'compiler %s: %s\n' "${cxx:-c++}" "$("${cxx:-c++}" --version 2>&1 | head -n 1)"
    printf 'assembler %s\n' "$(as --version 2>&1 | head -n 1)"
    printf 'cmake %s\n' "$(cmake --version 2>&1 | head -n 1)"
    printf 'project %s\n' "$(git -C "$top" rev-parse HEAD 2>/dev/null || true)"
    local dir
    for dir in tools/translate translated runtime/cpu; do
      if [ -d "$top/$dir" ]; then
        find "$top/$dir" -type f | LC_ALL=C sort | xargs -r cat | sha256sum | cut -d ' ' -f 1
      fi
    done
  } | sha256sum | cut -d ' ' -f 1
}

# The failure a record holds for these inputs: its log, or nothing.
failed_before() {
  local file="$1" key="$2" line
  [ -f "$file" ] || return 0
  line="$(head -n 1 "$file")"
  [ "${line%% *}" = "$key" ] && printf '%s' "${line#* }"
  return 0
}

native_again=0
run_args=()
for word in "$@"; do
  case "$word" in
    --native-again) native_again=1 ;;
    *) run_args+=("$word") ;;
  esac
done
set -- "${run_args[@]+"${run_args[@]}"}"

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

# Ninja's lines for the translated units it compiled (the library of the
# game's translation, however many units the translator wrote).
unit_pattern='/qel_translated[.]dir/qel_translated_generated/[^ ]*[.]cpp[.]o$'
# Ninja's line for the translator it built (before the translator exists the
# build makes it and the program's own parts).
translator_pattern=' Linking CXX executable [^ ]*/qel_translate$'
# The translator fills its units in order and writes the rest with this line
# alone; they compile at once, so the progress neither counts nor times them.
generated_dir="$build/translated/qel_translated_generated"
unit_without_code='// Translated guest code: no functions in this unit.'

# The units without code the translation holds now, a name a line.
units_without_code() {
  if [ -d "$generated_dir" ]; then
    (cd "$generated_dir" && grep -l -x -F -- "$unit_without_code" ./*.cpp 2>/dev/null | sed 's,^[.]/,,') || true
  fi
}

# How many of the unit lines of Ninja's output on stdin name a unit with
# code, the units without it given in $1.
count_units_with_code() {
  { grep -o -- "$unit_pattern" || true; } | sed 's,.*/,,; s,[.]o$,,' |
    { grep -c -v -x -F -f <(printf '%s\n' "$1") || true; }
}

# The build's progress from its log, on one line that updates (a line for
# each step forward when the output is no terminal): building the translator
# when it is not built yet, translating, then the unit being built of those
# the build compiles, with the time left reckoned from the units built so far.
show_progress() {
  local log="$1" plan="$2" translating="$3" parent="$4"
  local units_from="" shown="" line step built left per units=0 without=""
  while kill -0 "$parent" 2>/dev/null; do
    # A failed step ends the build (Ninja only waits for the steps running):
    # the units of the plan are not built, and a translation that failed
    # left the earlier one's units, which the plan named.
    grep -q '^FAILED: ' "$log" 2>/dev/null && break
    step="$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n 1 | tr -d '[]' || true)"
    step="${step/\// of }"
    # Ninja writes a step's line into the log when the step ends: the units
    # are known once the translation is.
    if [ -z "$units_from" ] &&
       { [ "$translating" -eq 0 ] || grep -q '^\[[0-9]*/[0-9]*\] Translating ' "$log" 2>/dev/null; }; then
      units_from=$SECONDS
      without="$(units_without_code)"
      units="$(count_units_with_code "$without" <<<"$plan")"
    fi
    if [ -z "$units_from" ] && grep -q -- "$translator_pattern" <<<"$plan" &&
       ! grep -q -- "$translator_pattern" "$log" 2>/dev/null; then
      line="building the translator and the program"
      left=""
    elif [ -z "$units_from" ]; then
      line="translating the game program"
      left=""
    elif [ "$units" -gt 0 ]; then
      built="$(count_units_with_code "$without" <"$log")"
      if [ "$built" -ge "$units" ]; then
        line="linking the program"
        left=""
      else
        line="building unit $((built + 1)) of $units"
        if [ "$built" -gt 0 ]; then
          per=$(((SECONDS - units_from) * 1000 / built))
          left=$((per * (units - built) / 1000))
          if [ $left -ge 120 ]; then left=", about $(((left + 30) / 60)) min left"; else left=", about $left s left"; fi
        else
          left=", the time left is reckoned after the first unit"
        fi
      fi
    else
      line="building"
      left=""
    fi
    if [ -t 1 ]; then
      printf '\r\033[K  %s%s%s' "$line" "$left" "${step:+ (step $step)}"
    elif [ "$line" != "$shown" ]; then
      printf '  %s%s\n' "$line" "$left"
    fi
    shown="$line"
    sleep 1
  done
}

# Why a failed build's log says it failed, when it names a cause a player
# can mend.
failure_cause() {
  if grep -q 'No space left on device' "$1" 2>/dev/null; then
    printf ': the disk is full'
  elif grep -qE 'Killed signal terminated program|virtual memory exhausted|out of memory|Cannot allocate memory' \
       "$1" 2>/dev/null; then
    printf ': the memory ran out'
  fi
}

# What the loop-head placement said of the units it compiled.
placed_loops() {
  grep -o '^qel_loop_heads: [^:]*: [0-9]* of [0-9]* marked loops\? placed' "$1" 2>/dev/null |
    awk '{placed += $3; marked += $5} END {if (marked) printf "; %d of %d marked loops placed", placed, marked}'
}

stopped=0
# A build whose build tool was stopped is a stop, not a failure, even when
# the signal reached the tool alone (a stop this script never saw).
note_stop_of() {
  if grep -q '^ninja: build stopped: interrupted by user' "$1" 2>/dev/null; then stopped=1; fi
}

# Configures and builds qel_port with the program translated, its messages
# in the log; true when it built.
native_build() {
  local log="$1" plan translating shower status=0
  : >"$log"
  if ((${#configure[@]})) && ! "${configure[@]}" >>"$log" 2>&1; then return 1; fi
  [ $stopped -eq 0 ] || return 1
  # The build's own plan: the units it compiles, and whether it translates.
  # Named by its full path the manifest is not checked first: a dry run that
  # checks it (the project's globs are checked at every build) ends there.
  plan="$(cmake --build "$build" "${build_jobs[@]}" --target qel_port -- -n -f "$build/build.ninja" 2>/dev/null ||
          true)"
  translating=0
  grep -q '^\[[0-9]*/[0-9]*\] Translating ' <<<"$plan" && translating=1
  show_progress "$log" "$plan" "$translating" $$ &
  shower=$!
  cmake --build "$build" "${build_jobs[@]}" --target qel_port >>"$log" 2>&1 || status=$?
  kill "$shower" 2>/dev/null || true
  wait "$shower" 2>/dev/null || true
  [ -t 1 ] && printf '\r\033[K'
  return $status
}

# Builds qel_port without the translation; the game program runs in the
# interpreter.
interpreted_build() {
  local log="$1"
  if [ -n "$(cache_value QEL_GAME_ELF)" ]; then
    cmake -S "$top" -B "$build" -DQEL_GAME_ELF= >>"$log" 2>&1 || return 1
  fi
  cmake --build "$build" "${build_jobs[@]}" --target qel_port >>"$log" 2>&1
}

disk=""
[ $wants_game -eq 1 ] && disk="$(find_disk "$@")"
native=""   # needed, failed (before, with the same inputs) or current
digest=""
inputs=""
failed_log=""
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
    built=""
    [ -f "$native_built" ] && built="$(head -n 1 "$native_built" | tr -d ' \r')"
    [ $dry -eq 1 ] && say "program sha256: $digest; translated: ${recorded:-none}"
    if [ "$digest" = "$recorded" ] && [ "$digest" = "$built" ] && [ "$(cache_value QEL_GAME_ELF)" = "$elf" ]; then
      rm -f "$fresh"
      native=current
      [ $dry -eq 1 ] && say "translation: current"
    else
      # An unchanged file keeps its time, so an interrupted build resumes
      # without translating again.
      if cmp -s "$fresh" "$elf"; then rm -f "$fresh"; else mv -f "$fresh" "$elf"; fi
      inputs="$(printf '%s %s\n' "$digest" "$(build_inputs_digest)" | sha256sum | cut -d ' ' -f 1)"
      failed_log="$(failed_before "$native_failed" "$inputs")"
      [ $dry -eq 1 ] && say "translation inputs: $inputs"
      if [ -n "$failed_log" ] && [ $native_again -eq 0 ]; then
        native=failed
        [ $dry -eq 1 ] && say "translation: failed before with the same inputs (the messages are in $failed_log)"
      else
        native=needed
        [ $dry -eq 1 ] && say "translation: needed; program at $elf"
      fi
    fi
  fi
elif [ $dry -eq 1 ]; then
  say "disk: none"
fi

if [ "$native" = needed ]; then
  configure=()
  [ "$(cache_value QEL_GAME_ELF)" = "$elf" ] || configure=(cmake -S "$top" -B "$build" "-DQEL_GAME_ELF=$elf")
  if [ $dry -eq 1 ]; then
    ((${#configure[@]})) && say "would configure: ${configure[*]}"
    say "would build: qel_port"
  else
    log="$program_dir/translate.log"
    say "building the native code of the game program of $disk (once; the messages go to $log)"
    started=$SECONDS
    trap 'stopped=1' INT TERM HUP
    built_ok=0
    native_build "$log" && built_ok=1
    trap - INT TERM HUP
    [ $built_ok -eq 1 ] || note_stop_of "$log"
    if [ $built_ok -eq 1 ]; then
      record "$native_built" "$digest"
      rm -f "$native_failed"
      say "native code built in $((SECONDS - started)) s$(placed_loops "$log")"
    fi
    if [ $stopped -eq 1 ]; then
      say "the build was stopped; the next start goes on with it"
      exit 130
    fi
    if [ $built_ok -eq 0 ]; then
      record "$native_failed" "$inputs" "$log"
      rm -f "$native_built"
      say "the native build failed after $((SECONDS - started)) s$(failure_cause "$log") (the messages are in $log);" \
          "the game program runs in the interpreter"
      if ! interpreted_build "$log"; then
        say "the program could not be built either; the messages are in $log"
        exit 1
      fi
    fi
  fi
elif [ "$native" = failed ]; then
  if [ $dry -eq 1 ]; then
    [ -n "$(cache_value QEL_GAME_ELF)" ] && say "would configure: cmake -S $top -B $build -DQEL_GAME_ELF="
    say "would build: qel_port"
  else
    say "the native build of this game program failed before (the messages are in $failed_log);" \
        "the game program runs in the interpreter; run.sh --native-again builds it again"
    [ -z "$(cache_value QEL_GAME_ELF)" ] || cmake -S "$top" -B "$build" -DQEL_GAME_ELF=
    cmake --build "$build" "${build_jobs[@]}" --target qel_port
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
  sound_inputs="$(printf '%s %s %s\n' "$digest" "$(file_digest "$rom_zip")" "$(build_inputs_digest)" |
                  sha256sum | cut -d ' ' -f 1)"
  [ $dry -eq 1 ] && say "sound program inputs: $sound_inputs"
  sound_failed_log="$(failed_before "$sound_failed" "$sound_inputs")"
  if [ "$recorded" = "$digest none" ]; then
    [ $dry -eq 1 ] && say "sound program: none started by this game program before; not captured again"
  elif [ -n "$image_digest" ] && [ "$recorded" = "$digest $image_digest" ] &&
       [ "$(cache_value QEL_SOUND_IMAGE)" = "$sound_image" ]; then
    [ $dry -eq 1 ] && say "sound program: current"
  elif [ -n "$sound_failed_log" ] && [ $native_again -eq 0 ]; then
    say "the sound program's handlers failed before (the messages are in $sound_failed_log); the DSP runs in the" \
        "interpreter; run.sh --native-again tries again"
  elif [ ! -x "$capture_tool" ]; then
    say "no qel_port at $capture_tool to capture the sound program; the DSP runs in the interpreter"
  else
    mkdir -p "$sound_dir"
    capture_log="$sound_dir/capture.log"
    fresh="$sound_image.new"
    rm -f "$fresh"
    started=$SECONDS
    [ $dry -eq 1 ] || printf 'Building the DSP handlers of the game'"'"'s sound program into qel_port (once): '
    trap 'stopped=1' INT TERM HUP
    # Its own data folder: the user's logs and caches stay as they are.
    if "$capture_tool" --save-sound-program "$fresh" --disk "$disk" --rom-zip "$rom_zip" --data "$sound_dir/data" \
         </dev/null >"$capture_log" 2>&1 &&
       [ -s "$fresh" ]; then
      # An unchanged image keeps its time, so the handlers are not generated again.
      if cmp -s "$fresh" "$sound_image"; then rm -f "$fresh"; else mv -f "$fresh" "$sound_image"; fi
      image_digest="$(sha256sum "$sound_image" | cut -d ' ' -f 1)"
      words="$(grep -o ' [0-9A-F]\{6\}' "$sound_image" | wc -l)"
      configure=()
      [ "$(cache_value QEL_SOUND_IMAGE)" = "$sound_image" ] ||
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
          record "$sound_record" "$digest $image_digest"
          rm -f "$sound_failed"
        elif note_stop_of "$log" && [ $stopped -eq 0 ]; then
          printf 'failed after %d s%s; the messages are in %s\n' $((SECONDS - started)) "$(failure_cause "$log")" "$log"
          record "$sound_failed" "$sound_inputs" "$log"
          say "the DSP runs in the interpreter"
          if ! { cmake -S "$top" -B "$build" -DQEL_SOUND_IMAGE= >>"$log" 2>&1 &&
                 cmake --build "$build" "${build_jobs[@]}" --target qel_port >>"$log" 2>&1; }; then
            say "the program could not be built either; the messages are in $log"
            exit 1
          fi
        fi
      fi
    else
      rm -f "$fresh"
      [ $dry -eq 1 ] || printf 'not captured\n'
      if [ $stopped -eq 0 ]; then
        say "the sound program was not captured (the messages are in $capture_log); the DSP runs in the interpreter"
        if [ $dry -eq 0 ]; then
          if grep -q "^Sound program: the game did not start" "$capture_log"; then
            record "$sound_record" "$digest none"
          else
            record "$sound_failed" "$sound_inputs" "$capture_log"
          fi
        fi
      fi
    fi
    trap - INT TERM HUP
    if [ $stopped -eq 1 ]; then
      [ $dry -eq 1 ] || printf '\n'
      say "the build was stopped; the next start goes on with it"
      exit 130
    fi
  fi
fi

if [ $dry -eq 1 ]; then
  say "would start: $qel_port_binary $*"
  exit 0
fi
exec "$qel_port_binary" "$@"
