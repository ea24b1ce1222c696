#!/bin/sh
# Runs a command on a private Xvfb server. The server picks a free display itself (-displayfd), so
# any number of these can run side by side without the display-number race of "xvfb-run -a".
# LUMETRA_XVFB_SCREEN chooses the screen (WIDTHxHEIGHTxDEPTH); without it the screen is 1600x1000x24.
set -e
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "${LUMETRA_XVFB_SCREEN:-1600x1000x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
read -r number <"$dir/display"
[ -n "$number" ] || { cat "$dir/log" >&2; exit 1; }
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
