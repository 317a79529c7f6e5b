#!/usr/bin/env bash
# Generates the map textures, the entity-model skin and the effect sprites with ImageMagick.
# usage: textures.sh CONVERT OUTDIR      (OUTDIR is the run folder's varuredir)
# Every random pattern has a fixed seed, so the output is the same on every run.
set -euo pipefail
CONVERT=$1
OUT=$2
T=$OUT/textures/velto
mkdir -p "$T" "$OUT/gfx" "$OUT/models/weaphits/rlboom"

# A 256 x 256 grain of grey noise, centred on 50 %, to lay over flat colours.
grain() { # seed blur
  echo "( -seed $1 -size 256x256 xc:gray50 +noise Random -modulate 100,0 -blur 0x$2 -auto-level +level 35%,65% )"
}

# Floors: rusty plates with seams every 64 texels.
$CONVERT -seed 101 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#4a2c1e,#7a4a30' -blur 0x1 \
  $(grain 102 1) -compose overlay -composite \
  -fill none -stroke '#2a1810' -strokewidth 2 \
  -draw "line 0,0 255,0" -draw "line 0,128 255,128" -draw "line 0,0 0,255" -draw "line 128,0 128,255" \
  -type TrueColor -quality 90 "$T/floor.jpg"
$CONVERT -seed 111 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#3c322c,#6a5a50' -blur 0x1 \
  $(grain 112 0.7) -compose overlay -composite \
  -fill none -stroke '#221c18' -strokewidth 2 \
  -draw "line 0,0 255,0" -draw "line 0,64 255,64" -draw "line 0,128 255,128" -draw "line 0,192 255,192" \
  -draw "line 0,0 0,255" -draw "line 128,0 128,255" \
  -type TrueColor -quality 90 "$T/floor2.jpg"

# Walls: ochre panels with a darker frame; the second set is colder concrete.
$CONVERT -seed 121 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#6a4c34,#9a7450' -blur 0x2 \
  $(grain 122 1) -compose overlay -composite \
  -fill none -stroke '#3a2818' -strokewidth 4 -draw "rectangle 2,2 253,253" \
  -stroke '#b08a62' -strokewidth 1 -draw "rectangle 8,8 247,247" \
  -type TrueColor -quality 90 "$T/wall.jpg"
$CONVERT -seed 131 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#4c4640,#7c746c' -blur 0x2 \
  $(grain 132 1.5) -compose overlay -composite \
  -fill none -stroke '#2c2824' -strokewidth 3 -draw "line 0,86 255,86" -draw "line 0,171 255,171" \
  -type TrueColor -quality 90 "$T/wall2.jpg"

# Ceiling: dark grid of beams.
$CONVERT -seed 141 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#2a241e,#4a4038' -blur 0x1 \
  $(grain 142 1) -compose overlay -composite \
  -fill none -stroke '#141010' -strokewidth 6 -draw "line 0,0 255,0" -draw "line 0,0 0,255" \
  -draw "line 0,128 255,128" -draw "line 128,0 128,255" \
  -type TrueColor -quality 90 "$T/ceiling.jpg"

# Trim for gates: dark metal with warning stripes.
$CONVERT -size 256x256 xc:'#3a3a3e' $(grain 151 0.6) -compose overlay -composite \
  -fill '#c89a28' -draw "polygon 0,0 32,0 0,32" -draw "polygon 0,64 96,0 128,0 0,96" \
  -draw "polygon 0,128 160,0 192,0 0,160" -draw "polygon 0,192 224,0 255,0 255,8 8,255 0,255" \
  -draw "polygon 64,255 255,64 255,96 96,255" -draw "polygon 128,255 255,128 255,160 160,255" \
  -draw "polygon 192,255 255,192 255,224 224,255" \
  -type TrueColor -quality 90 "$T/trim.jpg"

# Lava in the pits.
$CONVERT -seed 161 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#801800,#ff8a20' -blur 0x3 \
  $(grain 162 2) -compose overlay -composite -modulate 100,130 \
  -type TrueColor -quality 90 "$T/lava.jpg"

# Crates (the brushes of the props).
$CONVERT -seed 171 -size 256x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#5a4020,#8a6a3a' -blur 0x1 \
  -fill none -stroke '#2a1a0a' -strokewidth 10 -draw "rectangle 5,5 250,250" \
  -strokewidth 8 -draw "line 10,10 245,245" -draw "line 245,10 10,245" \
  -type TrueColor -quality 90 "$T/crate.jpg"

# Jump pad: concentric rings on dark metal.
$CONVERT -size 256x256 xc:'#202428' $(grain 181 0.6) -compose overlay -composite \
  -fill none -stroke '#30d0ff' -strokewidth 8 -draw "circle 128,128 128,24" \
  -stroke '#1890c0' -strokewidth 6 -draw "circle 128,128 128,64" \
  -fill '#60e8ff' -stroke none -draw "circle 128,128 128,100" \
  -type TrueColor -quality 90 "$T/jumppad.jpg"

# Exit pad: green glow with an arrow.
$CONVERT -size 256x256 radial-gradient:'#60ff80'-'#104018' \
  -fill '#e0ffe0' -draw "polygon 128,40 200,128 156,128 156,216 100,216 100,128 56,128" \
  -type TrueColor -quality 90 "$T/exit.jpg"

# The skin of every entity model: four vertical stripes of 64 x 256, left to right gun metal,
# barrel red with yellow bands, speed-item cyan, grenade olive (the models pick them by u alone).
$CONVERT \( -seed 191 -size 64x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#3a4048,#8a9098' -blur 0x1 \) \
  \( -seed 192 -size 64x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#701810,#c03020' -blur 0x1 \
     -fill '#e0c040' -draw "rectangle 0,40 63,52" -draw "rectangle 0,203 63,215" \) \
  \( -size 256x64 gradient:'#1080a0'-'#c0ffff' \( -size 256x64 gradient:'#c0ffff'-'#1080a0' \) -append -rotate 90 -resize 64x256! \) \
  \( -seed 193 -size 64x256 plasma:gray50-gray50 -modulate 100,0 -auto-level +level-colors '#303818,#606a38' -blur 0x1 \) \
  +append -type TrueColor "$OUT/gun3.tga"

# Smoke puff (additive: black is clear).
$CONVERT -size 64x64 radial-gradient:'#b0b0b0'-black \
  \( -seed 201 -size 64x64 xc:gray50 +noise Random -colorspace gray -blur 0x3 -auto-level \) \
  -compose multiply -composite -type TrueColor "$OUT/gfx/smoke01_na.tga"

# Rocket explosion: eight frames of a fireball that swells and fades. A radial gradient cut at the
# frame's radius is coloured through a black-red-orange-white ramp and broken up by noise.
$CONVERT -size 1x256 gradient:white-'#ffd060' \( -size 1x256 gradient:'#ffd060'-'#ff4000' \) \
  \( -size 1x256 gradient:'#ff4000'-black \) -append -flip -resize 1x256! "$OUT/models/weaphits/rlboom/ramp.png"
for i in 1 2 3 4 5 6 7 8; do
  r=$((16 + i * 6))
  cut=$((100 - 100 * r / 64))
  $CONVERT -size 128x128 radial-gradient:white-black -level $cut%,100% \
    \( -seed $((210 + i)) -size 128x128 xc:gray50 +noise Random -colorspace gray -blur 0x5 -auto-level +level 45%,100% \) \
    -compose multiply -composite "$OUT/models/weaphits/rlboom/ramp.png" -clut \
    -modulate $((100 - (i - 1) * 10)) -type TrueColor -quality 90 "$OUT/models/weaphits/rlboom/rlboom_$i.jpg"
done
rm -f "$OUT/models/weaphits/rlboom/ramp.png"
