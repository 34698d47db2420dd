# The limits every run of a fuzz target enforces, shared by run.sh and
# smoke.sh (sourced).
#
# Memory: one load may hold its picture, at most 200 megapixels as 24-bit
# (572 MiB), plus the decoder's working memory, capped at 64 MiB beyond the
# picture's own. The rest of the limit is the sanitizer's and libFuzzer's
# own overhead. A single allocation above the picture limit plus the
# working memory is a fault in itself.
TAVREL_FUZZ_RSS_MB=900
TAVREL_FUZZ_MALLOC_MB=640
# A picture at the limit takes a few seconds under the sanitizers; an input
# that takes much longer is treated as a hang.
TAVREL_FUZZ_TIMEOUT=30

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The libFuzzer options of one target.
fuzz_options() {
  local target=$1 dict
  case "$target" in
    load) dict=build-fuzz/load.dict
          mkdir -p build-fuzz
          cat fuzz/dict/{jpeg,png,gif,bmp,webp}.dict >"$dict" ;;
    *) dict=fuzz/dict/$target.dict ;;
  esac
  echo "-rss_limit_mb=$TAVREL_FUZZ_RSS_MB -malloc_limit_mb=$TAVREL_FUZZ_MALLOC_MB -timeout=$TAVREL_FUZZ_TIMEOUT" \
       "-max_len=65536 -dict=$dict"
}
