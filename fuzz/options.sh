# The options of each fuzz target's runs, shared by run.sh and smoke.sh
# (sourced). The memory limits and the timeout are built into the targets
# (fuzz/fuzz_limits.cpp); here are what depends on the target.

# The libFuzzer options of one target: its dictionary, and inputs of up to
# 64 KB (a picture's structure shows in far less; a document is 29 KB).
fuzz_options() {
  local target=$1 dict
  case "$target" in
    load) dict=build-fuzz/load.dict
          mkdir -p build-fuzz
          cat fuzz/dict/{jpeg,png,gif,bmp,webp,heif,tiff,jxl}.dict >"$dict" ;;
    *) dict=fuzz/dict/$target.dict ;;
  esac
  echo "-max_len=65536 -dict=$dict"
}
