#!/usr/bin/env bash
# Set up, build, test and run the dictation suite on Debian 12.
#
#   ./build.sh demo    install the packages, build the programs the demo runs, and start the main job
#   ./build.sh test    install the packages, build, and run every test (unit tests and short fuzz runs)
#   ./build.sh build   build only (no package installation)
#
# Packages are installed with apt-get (through sudo when not root). Set
# DICT_SKIP_DEPS=1 to skip that step on a machine that already has them.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 4)
# A compiler cache, where the machine has one, makes rebuilds of several trees cheap.
LAUNCHER=()
command -v ccache > /dev/null 2>&1 && LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsqlite3-dev libsodium-dev
  qt6-base-dev qt6-svg-dev xdg-utils
  libasound2-dev libgsm1-dev libmp3lame-dev libmpg123-dev
  ffmpeg sox espeak-ng mpg123 lame
  libavformat-dev libavcodec-dev libavutil-dev
  libcurl4-openssl-dev libssl-dev openssl
  libsoundtouch-dev librubberband-dev
  libre-dev baresip-core kamailio
  libhidapi-dev libxcb1-dev x11proto-dev libxcb-xtest0-dev xvfb openbox
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd
  locales
)

deps() {
  [[ "${DICT_SKIP_DEPS:-0}" == 1 ]] && return 0
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  local SUDO=()
  [[ $(id -u) -ne 0 ]] && SUDO=(sudo)
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  # the SIP tests start their own registrar: the package's system service stays off
  if command -v systemctl >/dev/null && systemctl is-enabled kamailio >/dev/null 2>&1; then
    "${SUDO[@]}" systemctl disable --now kamailio >/dev/null 2>&1 || true
  fi
}

# The programs the demo runs (tools/demo.sh): the server, what the installer would leave, the
# line simulator and the engine.
DEMO_TARGETS=(ringmoor ringmoor_demoinst linesim corvane)

build() {
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}"
  cmake --build "$ROOT/build" -j "$JOBS" "$@"
}

# The checking builds keep the asserts on invariants (RelWithDebInfo would define NDEBUG).
WITH_ASSERTS=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g")

fuzz() {
  # Every reader of outside bytes has a libFuzzer target; each runs for a few seconds.
  # Warnings are held at zero by the main (gcc) build; this one is about the sanitizers.
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
    -DDICT_FUZZ=ON -DDICT_TESTS=OFF -DDICT_WERROR=OFF "${WITH_ASSERTS[@]}"
  cmake --build "$ROOT/build-fuzz" -j "$JOBS"
  local secs="${DICT_FUZZ_SECONDS:-10}" n=0
  while IFS= read -r -d '' t; do
    n=$((n + 1))
    echo "== fuzzing $(basename "$t") for ${secs}s"
    local corpus="$ROOT/build-fuzz/corpus/$(basename "$t")"
    mkdir -p "$corpus"
    # seed files beside a target's source (fuzzseeds/<target>) start its corpus
    local seeds
    for seeds in "$ROOT"/*/fuzzseeds/"$(basename "$t")" "$ROOT"/*/*/fuzzseeds/"$(basename "$t")"; do
      if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/ || true; fi
    done
    local log="$ROOT/build-fuzz/$(basename "$t").log"
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=halt_on_error=1 \
      "$t" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$ROOT/build-fuzz/" \
      "$corpus" "$ROOT/build-fuzz/seeds/$(basename "$t")" > "$log" 2>&1 || grep -q "runtime error:\|ERROR: .*Sanitizer" "$log"; then
      tail -40 "$log"
      echo "== $(basename "$t") failed"
      return 1
    fi
    tail -1 "$log"
  done < <(find "$ROOT/build-fuzz" -type f -name '*_fuzz' -perm -u+x -print0)
  echo "== $n fuzz targets run"
}
whole() {
  # ctest runs each test case in a process of its own; each test program also runs whole once,
  # so that a test that leans on another's leftovers (or breaks the next one) shows. A program
  # that fails once fails the step: a test that passes only on a second try waits on timing.
  local failed=0
  find "$ROOT/build" -type f -name '*_test' -perm -u+x -print0 |
    xargs -0 -P "$(((JOBS + 1) / 2))" -I{} sh -c 'cd "$(dirname "$1")" || exit 1
      QT_QPA_PLATFORM=offscreen DICT_TEST_BINARY_DIR="$2" timeout 1800 "$1" > "$1.whole.log" 2>&1 && exit 0
      echo "== $(basename "$1") failed when run whole:"; tail -n 40 "$1.whole.log"; exit 1' \
      sh {} "$ROOT/build" || failed=1
  ((failed == 0)) || { echo "== some test programs failed when run whole"; return 1; }
  echo "== every test program passed run whole"
}

# The locale of the second test run: numbers written with a decimal comma.
COMMA_LOCALE=de_DE.UTF-8

comma_locale_install() {
  # the tests of locale-independent numbers switch to it too
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  local SUDO=()
  [[ $(id -u) -ne 0 ]] && SUDO=(sudo)
  "${SUDO[@]}" localedef -i de_DE -c -f UTF-8 "$COMMA_LOCALE"
}

comma_locale() {
  # Numbers for machines never follow the user's locale: the whole suite runs once more under
  # one that writes "2,5", so that a number written or read in the user's notation shows.
  LC_ALL="$COMMA_LOCALE" ctest --test-dir "$ROOT/build" -j "$JOBS" --output-on-failure --timeout 600
}

tsan() {
  # The recording pipeline runs on several threads: its tests run once under ThreadSanitizer.
  # (The FFT's processor-specific clones are left out of the instrumentation.)
  local ignore="$ROOT/build-tsan/tsan-ignore.txt"
  mkdir -p "$ROOT/build-tsan"
  echo 'src:*/engine/audio/Fft.cpp' > "$ignore"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
    -DDICT_WERROR=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -fsanitize-ignorelist=$ignore" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread "${WITH_ASSERTS[@]}"
  cmake --build "$ROOT/build-tsan" -j "$JOBS" --target engine_audio_WaveFileRec_test engine_audio_IntermReusFile_test
  TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$ROOT/build-tsan" -j "$JOBS" --output-on-failure --timeout 600 \
    -R 'engine_audio\.(Rec|IntermReusFile)'
}

asan() {
  # The sound-file, codec and device tests run once under AddressSanitizer and UndefinedBehaviorSanitizer:
  # any report stops the test (and the build). Only those test programs are built here.
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
    -DDICT_WERROR=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build "$ROOT/build-asan" -j "$JOBS" --target engine_audio_tests platform_acm_tests platform_mm_tests
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$ROOT/build-asan" -j "$JOBS" --output-on-failure --timeout 600 \
    -R '^(engine_audio|platform_acm|platform_mm)\.'
}

case "${1:-}" in
  demo)
    deps
    build --target "${DEMO_TARGETS[@]}"
    exec "$ROOT/tools/demo.sh" "$ROOT/build"
    ;;
  test)
    deps
    comma_locale_install
    build
    ctest --test-dir "$ROOT/build" -j "$JOBS" --output-on-failure --timeout 600
    whole
    comma_locale
    fuzz
    tsan
    asan
    ;;
  build)
    build
    ;;
  *)
    sed -n '2,10p' "$0"
    exit 2
    ;;
esac
