#!/bin/sh
# Frame time of oa_dm1 from its spawn point at 640x480 under Xvfb with Mesa's llvmpipe: mapshot
# renders FRAMES frames (default 300) and prints the median frame time and the draw calls per
# frame as its last line. Usage: frame_time.sh [MAPSHOT]
set -e
MAPSHOT=${1:-./mapshot}
FRAMES=${FRAMES:-300}
BASEOA=${BASEOA:-/usr/share/games/openarena/baseoa}
OUT=${TMPDIR:-/tmp}/bench_render_oa_dm1.png
export LIBGL_ALWAYS_SOFTWARE=1
for culling in "" --nofrustumculling; do
  echo "oa_dm1 ${culling:-with frustum culling}:"
  "$(dirname "$0")/../../tests/with_xvfb.sh" "$MAPSHOT" --pk3dir "$BASEOA" --frames "$FRAMES" $culling oa_dm1 "$OUT"
done
