# The settings the sanitizer build runs with, sourced from the project root
# by test.sh, soak.sh and fuzz.sh (each can be run on its own). Values
# already in the environment are kept.
#
# intercept_tls_get_addr=0: the leak checker's own record of each thread's
# dynamic thread-local blocks guesses a block's bounds from a header it
# expects before any block that starts 16 bytes past a page boundary. Here
# those blocks come from malloc, so for such a block the guess reads the
# allocator's chunk header instead and the check at exit scans a bogus range
# and faults (seen as "Tracer caught signal 11" with a small address, in
# whichever program's allocations happen to line up). Without the record the
# blocks are still scanned: they are reached from the thread's descriptor,
# which lies in the static thread-local range the checker scans anyway.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
