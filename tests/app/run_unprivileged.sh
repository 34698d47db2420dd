#!/bin/sh
# Runs PROGRAM [ARGUMENT...] as the unprivileged user 65534 when started as
# root, as it is otherwise. Exits 77 (skipped) when that user cannot run it.
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
command -v setpriv >/dev/null || { echo "setpriv is needed to drop root" >&2; exit 77; }
set -- setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
"$1" "$2" "$3" "$4" test -x "$5" || { echo "user 65534 cannot run $5" >&2; exit 77; }
exec "$@"
