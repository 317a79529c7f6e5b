#!/usr/bin/env bash
# Runs a command on its own Xvfb server (display number chosen by the server, so parallel
# tests never collide), then stops the server. Exit status is the command's.
set -u
fifo_dir="$(mktemp -d)"
trap 'rm -rf "$fifo_dir"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$fifo_dir/display" ] && break
  sleep 0.1
done
if [ ! -s "$fifo_dir/display" ]; then
  echo "with_xvfb.sh: Xvfb did not start" >&2
  cat "$fifo_dir/xvfb.log" >&2
  kill "$xvfb_pid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$(head -n1 "$fifo_dir/display")"
"$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $status
