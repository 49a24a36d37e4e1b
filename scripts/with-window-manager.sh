#!/usr/bin/env bash
# Runs a command on a virtual X display (Xvfb) under twm, a small window
# manager that frames every window with a border and a title bar, so that
# window placement is tested with a real frame. Exits 77 (a skip for ctest)
# when either program is missing; scripts/setup.sh installs both.
set -u
for tool in Xvfb twm; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
# Xvfb picks a free display itself and names it on the descriptor given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
  echo "with-window-manager: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# Windows go where the program asks (no interactive placement); core fonts
# that every X server has.
cat >"$work/twmrc" <<'RC'
RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
RC
LC_ALL=C twm -f "$work/twmrc" >/dev/null 2>&1 &
wm=$!
sleep 0.5  # twm has taken over the screen once it has read its configuration
# The X11 platform plugin brings in libdbus, which keeps an allocation to the
# end of the process; LeakSanitizer is told that it is not ours.
echo "leak:libdbus-1.so" >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$work"
exit $status
