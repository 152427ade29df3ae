#!/usr/bin/env bash
# Builds Kite and runs every test.
#   scripts/test.sh            GCC build in build/, all tests through ctest
#   scripts/test.sh sanitize   clang build with AddressSanitizer and
#                              UndefinedBehaviorSanitizer in build-asan/, all
#                              tests through ctest, a short soak of the
#                              connection tests (scripts/soak.sh), then each
#                              fuzz target for its budget (scripts/fuzz.sh)
#   scripts/test.sh tsan       clang build with ThreadSanitizer in build-tsan/
#                              of the test programs that start threads (and
#                              the client they launch), each run whole; any
#                              report not suppressed by scripts/tsan.supp
#                              fails the run
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh

jobs=$(nproc)
mode=${1:-normal}
export LC_ALL=C

case "$mode" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  sanitize)
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DKITE_SANITIZE=ON -DKITE_FUZZ=ON -DKITE_BUILD_BENCH=OFF
    # The build lists each test program's tests as it links it, so the
    # sanitizers' settings apply from here.
    . scripts/sanitizer-env.sh
    cmake --build build-asan -j "$jobs"
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
    # Scheduling-dependent tests show up when the connection, dispatch,
    # job-queue and device tests run many times side by side.
    KITE_SOAK_RUNS=${KITE_SOAK_RUNS:-10} ./scripts/soak.sh
    # Each fuzz target for its budget in fuzz/budgets (KITE_FUZZ_SECONDS
    # overrides them all).
    ./scripts/fuzz.sh
    ;;
  tsan)
    # The programs whose tests start threads: the connection and its frames,
    # dispatch, the job queue, device and platform services, HTTP, the debug
    # console, audio, texture loading, director frames, the log and reference
    # counts used across threads, render texture saves (written by a worker),
    # and the client program itself (the app tests run build-tsan's
    # kite-client, whose own reports fail them).
    programs=(
      client_socket_test client_stream_test client_trans_test client_net_dispatch_test
      client_inf_scheduler_test client_inf_bridge_test client_device_info_test
      client_reachability_monitor_test client_system_module_test client_system_services_test
      client_voice_test client_http_module_test http_http_client_test
      director_console_test director_director_test director_director_frames_test
      director_director_script_test director_application_test audio_audio_manager_test
      audio_simple_audio_engine_test audio_sound_engine_test renderer_texture_cache_test
      foundation_log_test foundation_ref_test foundation_scheduler_test platform_font_preload_test
      scene_render_texture_test app_client_frames_test app_client_launch_test app_client_run_end_test
      app_example_game_test
    )
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DKITE_CRASH_GUARD=OFF -DKITE_NO_POOLS=ON \
      -DKITE_BUILD_BENCH=OFF
    # Reports are printed and the program exits 66 at its end; suppressions
    # cover only reports wholly inside Mesa and OpenAL Soft.
    export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp second_deadlock_stack=1 exitcode=66"
    cmake --build build-tsan -j "$jobs" --target kite-client "${programs[@]}"
    export KITE_TEST=1
    logs=$(mktemp -d /tmp/kite-tsan.XXXXXX)
    printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} sh -c \
      'if timeout -k 10 900 build-tsan/tests/{} >"$0/{}.log" 2>&1; then echo "tsan: {} passed";
       else echo "tsan: {} FAILED (exit $?), log $0/{}.log"; fi' "$logs" | sort | tee "$logs/summary"
    if grep -q FAILED "$logs/summary"; then
      for log in $(grep -l "WARNING: ThreadSanitizer" "$logs"/*.log); do
        echo "tsan: first report in $log"
        sed -n '/WARNING: ThreadSanitizer/,/^SUMMARY/p' "$log" | head -n 60
      done
      exit 1
    fi
    rm -rf "$logs"
    ;;
  *)
    echo "usage: $0 [normal|sanitize|tsan]" >&2
    exit 2
    ;;
esac
