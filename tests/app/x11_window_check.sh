#!/usr/bin/env bash
# The window in a real X server with a window manager, as a user starts it:
# `tavrel-desktop PICTURE` shows the picture (the title names it, the preview
# is not blank) at no less than its classic size, the wheel and a drag in the
# preview move the crop, the window manager can enlarge it to twice its size
# and the preview is then drawn in blocks of 2 x 2 pixels, and Ctrl+Q asks
# what to do with the crop changed, and closes it once told. A screen reader
# finds every control named over AT-SPI (atspi_names.py; checked where the
# AT-SPI bus, D-Bus and python3-pyatspi are installed, said otherwise). The
# screenshots are kept in BUILD/test-artifacts/ (x11-window.png,
# x11-crop-before-drag.png, x11-crop-after-drag.png, x11-window-enlarged.png,
# x11-close-question.png).
# Usage: x11_window_check.sh BUILD PICTURE. Exit status 77 (skipped) without
# Xvfb, openbox, xdotool, xprop or ImageMagick.
set -euo pipefail
build=$1 picture=$2
here=$(cd "$(dirname "$0")" && pwd)
atspi_bus=/usr/libexec/at-spi-bus-launcher
# A D-Bus session of its own, for the AT-SPI bus.
if [ -z "${TAVREL_X11_SESSION:-}" ] && command -v dbus-run-session >/dev/null && [ -x "$atspi_bus" ] &&
   /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  TAVREL_X11_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
for tool in Xvfb openbox xdotool xprop import convert identify compare; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb writes the number it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager is up once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

if [ -n "${TAVREL_X11_SESSION:-}" ]; then
  "$atspi_bus" --launch-immediately >"$work/atspi.log" 2>&1 &
  pids+=($!)
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi

# A home of its own: no HotSync users, no remembered folders, its own socket.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$picture" "$work/sample.png"
"$build/tavrel-desktop" "$work/sample.png" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")

window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^sample\.png - Tavrel Desktop$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window titled after the picture"; xdotool search --name Tavrel getwindowname %@ || true; cat "$work/app.log" "$work/xvfb.log"; exit 1; }
# Once it is mapped and painted (a window just mapped may not be readable yet).
for _ in $(seq 20); do
  sleep 0.5
  import -window "$window" "$work/shot.png" 2>/dev/null && break
done
[ -s "$work/shot.png" ] || { echo "no screenshot of the window"; exit 1; }
mkdir -p "$build/test-artifacts"
cp "$work/shot.png" "$build/test-artifacts/x11-window.png"

status=0
if [ -n "${TAVREL_X11_SESSION:-}" ]; then
  /usr/bin/python3 "$here/atspi_names.py" 'sample.png - Tavrel Desktop' || status=1
else
  echo "AT-SPI names not checked: no D-Bus session tool, AT-SPI bus or python3-pyatspi"
fi
size=$(identify -format '%wx%h' "$work/shot.png")
width=${size%x*} height=${size#*x}
if ((width < 318 || height < 262)); then echo "the window is $size"; status=1; fi
# Inside the preview frame: a picture has many colours, an empty frame one.
colours=$(convert "$work/shot.png" -crop 120x100+30+30 +repage -format %k info:)
if ((colours < 20)); then echo "the preview shows $colours colours"; status=1; fi

# The crop chosen in the preview, with the real pointer: two notches of the
# wheel make the crop smaller, then a drag moves the picture under it, and
# the preview shows another part. Both views are kept in test-artifacts.
preview_x=91 preview_y=81  # the middle of the preview's picture
xdotool mousemove --window "$window" $preview_x $preview_y click 4 click 4
sleep 0.5
import -window "$window" "$work/before-drag.png"
xdotool mousemove --window "$window" $preview_x $preview_y mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove --window "$window" $((preview_x + 5 * step)) $((preview_y + 3 * step))
  sleep 0.05
done
xdotool mouseup 1
# A busy machine may repaint late: look again for up to ten seconds.
moved() {
  # ImageMagick may write a large count as 1.2e+04.
  awk -v n="$changed" 'BEGIN { exit !(n ~ /^[0-9.e+]+$/ && n + 0 >= 500) }'
}
changed=0
for _ in $(seq 20); do
  sleep 0.5
  import -window "$window" "$work/after-drag.png"
  changed=$(compare -metric AE -crop 120x100+30+30 "$work/before-drag.png" "$work/after-drag.png" null: 2>&1 || true)
  moved && break
done
cp "$work/before-drag.png" "$build/test-artifacts/x11-crop-before-drag.png"
cp "$work/after-drag.png" "$build/test-artifacts/x11-crop-after-drag.png"
if ! moved; then
  echo "the drag changed $changed pixels of the preview"
  status=1
fi

# Twice the size: the preview's pixels become blocks of 2 x 2, so a part of
# the picture sampled down to half and back up is unchanged, for the one of
# the four alignments that matches the blocks. The part lies inside the
# picture for any font from the classic size up.
xdotool windowsize "$window" $((2 * width)) $((2 * height))
blocky=false
for _ in $(seq 20); do
  sleep 0.5
  import -window "$window" "$work/enlarged.png"
  size=$(identify -format '%wx%h' "$work/enlarged.png")
  ((${size%x*} >= 2 * width && ${size#*x} >= 2 * height)) || continue
  for offset in 0,0 1,0 0,1 1,1; do
    x=$((200 + ${offset%,*})) y=$((120 + ${offset#*,}))
    convert "$work/enlarged.png" -crop 120x100+$x+$y +repage "$work/part.png"
    convert "$work/part.png" -sample 50% -sample 200% "$work/resampled.png"
    differ=$(compare -metric AE "$work/part.png" "$work/resampled.png" null: 2>&1 || true)
    part_colours=$(convert "$work/part.png" -format %k info:)
    if [ "$differ" = 0 ] && ((part_colours >= 20)); then blocky=true; break 2; fi
  done
done
cp "$work/enlarged.png" "$build/test-artifacts/x11-window-enlarged.png"
if ! $blocky; then echo "the enlarged window ($size) does not show the preview in 2 x 2 blocks"; status=1; fi

# The crop was changed and not saved: Ctrl+Q asks first, and closes once
# told to close without saving (Alt+W).
timeout 10 xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+q || true
question=""
for _ in $(seq 100); do
  question=$(xdotool search --name '^Tavrel Desktop$' 2>/dev/null | head -1 || true)
  [ -n "$question" ] && break
  sleep 0.1
done
if [ -z "$question" ]; then
  echo "Ctrl+Q did not ask about the crop"
  status=1
else
  sleep 0.5
  import -window "$question" "$build/test-artifacts/x11-close-question.png" 2>/dev/null || true
  if ! kill -0 "$app" 2>/dev/null; then echo "the window closed without waiting for the answer"; status=1; fi
  timeout 10 xdotool windowactivate --sync "$question" key --clearmodifiers alt+w || true
fi
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the window did not close once told to"; status=1; fi
exit $status
