#!/bin/sh
# with_xvnc.sh LAYOUT PROGRAM [ARGS]: runs the program on a private TigerVNC X server with the
# given XKB keyboard layout (Xvfb ignores layout changes), then stops the server.
set -u
layout=$1
shift
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill $server 2>/dev/null && wait $server; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM
# The server picks a free display itself and writes its number when it is ready.
Xvnc -displayfd 3 -SecurityTypes None -nolisten tcp -geometry 640x480 -depth 24 \
  3>"$dir/display" >"$dir/xvnc.log" 2>&1 &
server=$!
tries=0
until [ -s "$dir/display" ] && grep -q '^[0-9][0-9]*$' "$dir/display"; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 $server 2>/dev/null; then
    echo "with_xvnc.sh: the X server did not start" >&2
    cat "$dir/xvnc.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=:$(cat "$dir/display")
setxkbmap "$layout" || exit 1
"$@"
