#!/usr/bin/env bash
# Generates the menu images with ImageMagick: cursor, title, panel, button faces and the frames of
# the credits animation. Menu images are drawn additively, so black is see-through.
# usage: ui.sh CONVERT FONTDIR OUTDIR      (OUTDIR is the run folder's varuredir)
set -euo pipefail
CONVERT=$1
FONT=$2/DejaVuSans-Bold.ttf
FONT_TEXT=$2/DejaVuSans.ttf
UI=$3/ui
mkdir -p "$UI/buttons" "$UI/credits"

# Cursor: a ring with a dot, centred, since the image is drawn centred on the cursor point.
$CONVERT -size 64x64 xc:black -fill none -stroke '#ffd8a0' -strokewidth 4 -draw "circle 32,32 32,12" \
  -fill '#ffffff' -stroke none -draw "circle 32,32 32,28" -blur 0x0.6 -type TrueColor -quality 95 "$UI/cursor.jpg"

# Title screen of the main menu.
$CONVERT -size 1024x768 gradient:'#2a0c04'-black \
  -font "$FONT" -pointsize 190 -fill '#e06a2a' -gravity north -annotate +0+90 'VELTO' \
  -font "$FONT_TEXT" -pointsize 30 -fill '#b08060' -annotate +0+300 'a speed run on Mars' \
  -type TrueColor -quality 90 "$UI/title.jpg"

# Panel behind the in-game menu: a thin frame.
$CONVERT -size 512x512 xc:black -fill none -stroke '#803818' -strokewidth 6 -draw "rectangle 6,6 505,505" \
  -stroke '#401c0c' -strokewidth 2 -draw "rectangle 18,18 493,493" -type TrueColor -quality 90 "$UI/panel.jpg"

# Button faces: up is dim, down (shown while the cursor is over the button) glows.
button() { # name label
  $CONVERT -size 256x64 xc:black -fill none -stroke '#60301a' -strokewidth 3 -draw "roundrectangle 3,3 252,60 12,12" \
    -font "$FONT" -pointsize 30 -fill '#c07040' -stroke none -gravity center -annotate +0+0 "$2" \
    -type TrueColor -quality 92 "$UI/buttons/$1_up.jpg"
  $CONVERT -size 256x64 xc:black -fill '#40180a' -stroke '#ff9a50' -strokewidth 3 -draw "roundrectangle 3,3 252,60 12,12" \
    -font "$FONT" -pointsize 30 -fill '#fff0d0' -stroke none -gravity center -annotate +0+0 "$2" \
    -type TrueColor -quality 92 "$UI/buttons/$1_down.jpg"
}
button start 'Start'
button credits 'Credits'
button quit 'Quit'
button resume 'Resume'
button restart 'Restart'
button nextmap 'Next map'
button mainmenu 'Main menu'
button console 'Console'
button back 'Back'

# Credits: the names scroll up through a 512 x 384 window in 48 frames (four seconds at 12
# frames per second); after the last frame the menu closes and the main menu returns.
$CONVERT -size 512x1152 xc:black -font "$FONT" -fill '#e06a2a' -pointsize 44 -gravity north \
  -annotate +0+400 'VELTO' \
  -font "$FONT_TEXT" -fill '#d0b090' -pointsize 24 \
  -annotate +0+480 'Game code, engine layer and tools' -annotate +0+512 'the velto team' \
  -annotate +0+580 'Maps, sounds, music and images' -annotate +0+612 'generated at build time' \
  -annotate +0+680 'Built on SDL2, OpenGL, OpenAL Soft,' -annotate +0+712 'libsndfile, Bullet, PhysicsFS,' \
  -annotate +0+744 'FreeType, stb and tinyobjloader' \
  -annotate +0+812 'Font: DejaVu' \
  -type TrueColor "$UI/credits/roll.png"
for i in $(seq 0 47); do
  $CONVERT "$UI/credits/roll.png" -crop 512x384+0+$((i * 16))! +repage -type TrueColor -quality 85 \
    "$UI/credits/credits$(printf %03d "$i").jpg"
done
rm -f "$UI/credits/roll.png"
