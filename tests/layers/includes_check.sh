#!/usr/bin/env bash
# Every include goes through the include path the build gives, which holds
# the layers to their arrows (CMakeLists.txt): a quoted include names its
# file from a folder at the top of the tree ("image/...", "tests/..."), and
# no include climbs or starts at the root. One that climbs
# ("../palm/palm_bitmap.h"), starts beside its own file
# ("decoders/private/byte_window.h") or is absolute would be found without
# it. The exception is Qt's "<name>.moc", which the build writes into a
# folder of its own. Usage: includes_check.sh SOURCE
set -euo pipefail
cd "$1"

tops=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' -printf '%f\n' | paste -sd '|')
find . -mindepth 1 \( -name '.*' -o -name 'build*' \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
  xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*["<]' |
  awk -v tops="^($tops)/" '
    {
      quoted = match($0, /include(_next)?[[:space:]]*"[^"]*"/)
      if (!quoted && !match($0, /include(_next)?[[:space:]]*<[^>]*>/)) next
      text = substr($0, RSTART, RLENGTH)
      name = substr(text, index(text, quoted ? "\"" : "<") + 1)
      name = substr(name, 1, length(name) - 1)
      climbs = name ~ /^\// || ("/" name "/") ~ /\/\.\.\//
      beside = quoted && name !~ tops && name !~ /^[A-Za-z0-9_]+\.moc$/
      if (climbs || beside) {
        split($0, place, ":")
        printf "%s:%s: the include of \"%s\" does not go through the include path\n", place[1], place[2], name
        found = 1
      }
    }
    END { exit found }'
