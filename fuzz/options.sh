# What the fuzz scripts share (sourced): the targets, and the options of
# each target's runs. The memory limits and the timeout are built into the
# targets (fuzz/fuzz_limits.cpp); here are what depends on the target.

# The fuzz build's tool over the format table (packaging/format_lists.cpp).
format_lists=build-fuzz/tavrel-format-lists

# Sets `formats` to the targets of the picture formats, a key of the format
# table each, as the fuzz build listed them (fuzz/format_targets.cmake), and
# `targets` to those, the whole load and the document reader.
read_targets() {
  local list=build-fuzz/fuzz/formats
  [ -s "$list" ] || { echo "fuzz: $list is missing; run fuzz/build.sh first" >&2; exit 1; }
  mapfile -t formats <"$list"
  targets=("${formats[@]}" load document)
}

# The libFuzzer options of one target: its dictionary (the whole load takes
# every format's), inputs of up to 64 KB (a picture's structure shows in
# far less; a document is 29 KB), and room for the resident memory of a
# long run. A run's memory creeps up over many minutes (the corpus, the
# coverage tables, the sanitizers' bookkeeping) past the targets' own
# limit, which is sized for one decode, and would end it on a find that is
# none; one input's memory stays bounded by -malloc_limit_mb and the
# decoders' own limits.
rss_limit_mb=2560
fuzz_options() {
  local target=$1 dict
  case "$target" in
    load) dict=build-fuzz/load.dict
          read_targets
          local dicts=("${formats[@]/#/fuzz/dict/}")
          cat "${dicts[@]/%/.dict}" >"$dict" ;;
    *) dict=fuzz/dict/$target.dict ;;
  esac
  echo "-max_len=65536 -dict=$dict -rss_limit_mb=$rss_limit_mb"
}
