#!/usr/bin/env bash
# Synthesises the game's sound effects with sox (mono, 22050 Hz, 16 bit).
# usage: sounds.sh SOX OUTDIR      (OUTDIR is the run folder's varuredir)
# sox runs in repeatable mode (-R), so the noise sources give the same samples on every run.
set -euo pipefail
SOX=$1
S=$2/sound
mkdir -p "$S/world" "$S/items" "$S/misc" "$S/weapons/grenade" "$S/weapons/rocket" \
  "$S/player/footsteps" "$S/player/doom"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fx() { "$SOX" -R -D -n -r 22050 -c 1 -b 16 "$@"; }

# Jump pad: a rising sweep over a breath of noise.
fx $TMP/pad_a.wav synth 0.6 sine 180:1100 fade q 0.02 0.6 0.35 vol 0.7
fx $TMP/pad_b.wav synth 0.6 pinknoise gain -6 fade q 0.05 0.6 0.45 highpass 800 vol 0.25
"$SOX" -R -D -m $TMP/pad_a.wav $TMP/pad_b.wav "$S/world/jumppad.wav"

# Speed pick-up: a bright rising arpeggio.
fx "$S/items/velto.wav" synth 0.08 sine 880 vol 0.5 : synth 0.08 sine 1109 vol 0.5 : synth 0.08 sine 1319 vol 0.5 \
  : synth 0.3 sine 1760 fade 0 0.3 0.25 vol 0.5
# Weapon pick-up: a metallic double click.
fx "$S/misc/am_pkup.wav" synth 0.06 square 320 gain -6 fade 0 0.06 0.05 : synth 0.04 : synth 0.12 square 480 gain -6 fade 0 0.12 0.1 \
  lowpass 3000 vol 0.5

# Launch: a low thump with a hiss.
fx $TMP/gl_a.wav synth 0.35 sine 160:40 fade 0 0.35 0.3
fx $TMP/gl_b.wav synth 0.35 whitenoise gain -6 fade 0 0.35 0.32 lowpass 1800 vol 0.4
"$SOX" -R -D -m $TMP/gl_a.wav $TMP/gl_b.wav "$S/weapons/grenade/grenlf1a.wav"
# No ammunition: a dry click.
fx "$S/weapons/noammo.wav" synth 0.05 square 1400 gain -6 fade 0 0.05 0.045 lowpass 4000 vol 0.5
# Grenade bounces: two short clinks.
fx "$S/weapons/grenade/hgrenb1a.wav" synth 0.18 sine 1900 sine 2850 fade 0 0.18 0.17 vol 0.5
fx "$S/weapons/grenade/hgrenb2a.wav" synth 0.16 sine 1600 sine 2390 fade 0 0.16 0.15 vol 0.5
# Explosion: a long rumble of brown noise with a punch at the start.
fx $TMP/ex_a.wav synth 1.4 brownnoise gain -9 fade 0 1.4 1.3 lowpass 900 overdrive 12 vol 0.8
fx $TMP/ex_b.wav synth 0.4 sine 90:30 fade 0 0.4 0.35
"$SOX" -R -D -m $TMP/ex_a.wav $TMP/ex_b.wav "$S/weapons/rocket/rocklx1a.wav" norm -1

# Player: a soft footstep and a short jump grunt.
fx "$S/player/footsteps/step1.wav" synth 0.12 brownnoise gain -9 fade 0 0.12 0.1 lowpass 500 vol 0.6
fx "$S/player/doom/jump1.wav" synth 0.16 sawtooth 220:330 gain -6 fade 0.01 0.16 0.1 lowpass 1200 vol 0.4
