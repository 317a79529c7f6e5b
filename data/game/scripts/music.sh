#!/usr/bin/env bash
# Synthesises the music with sox and encodes it with lame: a four-bar loop of pad chords, bass,
# arpeggio and drums, repeated to about a minute, ending on the bar where it starts again.
# usage: music.sh SOX LAME OUTFILE.mp3 STYLE      STYLE: menu, map1, velto0104s or zero152
set -euo pipefail
SOX=$1
LAME=$2
OUT=$3
STYLE=$4
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
RATE=44100

# Per style: beat length in seconds, root note (Hz), the four chords as semitone offsets from the
# root ("root third fifth"), the arpeggio's wave form, whether drums play, and the repeats.
case "$STYLE" in
  menu)       BEAT=0.6;  ROOT=110;   CHORDS=("0 3 7" "-4 0 3" "-7 -4 0" "-2 2 5"); WAVE=triangle; DRUMS=0; REPEAT=8 ;;
  map1)       BEAT=0.46; ROOT=98;    CHORDS=("0 3 7" "5 8 12" "3 7 10" "-2 2 5");  WAVE=square;   DRUMS=1; REPEAT=9 ;;
  velto0104s) BEAT=0.42; ROOT=87.31; CHORDS=("0 3 7" "-4 0 3" "1 5 8" "-2 2 5");   WAVE=sawtooth; DRUMS=1; REPEAT=9 ;;
  zero152)    BEAT=0.5;  ROOT=103.83; CHORDS=("0 3 7" "3 7 10" "-4 0 3" "-5 -2 2"); WAVE=square;  DRUMS=1; REPEAT=8 ;;
  *) echo "music.sh: unknown style $STYLE" >&2; exit 2 ;;
esac

hz() { # semitones above ROOT, plus octaves
  awk -v r="$ROOT" -v s="$1" -v o="${2:-0}" 'BEGIN { printf "%.3f", r * 2 ^ (s / 12 + o) }'
}
dur() { # beats
  awk -v b="$BEAT" -v n="$1" 'BEGIN { printf "%.4f", b * n }'
}
gen() { "$SOX" -R -D -n -r $RATE -c 1 -b 16 "$@"; }

BAR=$(dur 4)
EIGHTH=$(dur 0.5)
pads=() bass=() arp=() drums=()
for c in 0 1 2 3; do
  read -r a b d <<<"${CHORDS[$c]}"
  # Pad: the chord an octave up, soft attack and release.
  gen "$TMP/pad$c.wav" synth "$BAR" sine "$(hz "$a" 1)" synth "$BAR" sine mix "$(hz "$b" 1)" \
    synth "$BAR" sine mix "$(hz "$d" 1)" fade q 0.3 "$BAR" 0.4 vol 0.12
  pads+=("$TMP/pad$c.wav")
  # Bass: the root on beats 1 and 3.
  gen "$TMP/bass$c.wav" synth "$(dur 2)" triangle "$(hz "$a" -1)" fade 0.01 "$(dur 2)" 0.2 vol 0.35
  bass+=("$TMP/bass$c.wav" "$TMP/bass$c.wav")
  # Arpeggio: eight eighth notes up and down the chord, two octaves up.
  i=0
  for s in $a $b $d $((a + 12)) $d $b $a $b; do
    gen "$TMP/arp$c-$i.wav" synth "$EIGHTH" "$WAVE" "$(hz "$s" 1)" gain -6 lowpass 2400 fade 0.005 "$EIGHTH" 0.15 vol 0.18
    arp+=("$TMP/arp$c-$i.wav")
    i=$((i + 1))
  done
done
"$SOX" "${pads[@]}" "$TMP/pads.wav"
"$SOX" "${bass[@]}" "$TMP/bass.wav"
"$SOX" "${arp[@]}" "$TMP/arp.wav"
layers=("$TMP/pads.wav" "$TMP/bass.wav" "$TMP/arp.wav")

if [ "$DRUMS" = 1 ]; then
  # A kick on every beat and a hat on every off-beat, over the four bars.
  HALF=$(dur 0.5)
  gen "$TMP/kick.wav" synth "$HALF" sine 120:40 fade 0 "$HALF" "$(dur 0.4)" vol 0.6
  gen "$TMP/hat.wav" synth 0.04 whitenoise gain -6 highpass 7000 fade 0 0.04 0.035 pad 0 "$(awk -v h="$HALF" 'BEGIN { printf "%.4f", h - 0.04 }')" vol 0.25
  for n in $(seq 16); do drums+=("$TMP/kick.wav" "$TMP/hat.wav"); done
  "$SOX" "${drums[@]}" "$TMP/drums.wav"
  layers+=("$TMP/drums.wav")
fi

"$SOX" -R -D -m "${layers[@]}" -c 2 "$TMP/loop.wav" norm -3 repeat $((REPEAT - 1))
mkdir -p "$(dirname "$OUT")"
"$LAME" --quiet --noreplaygain -b 128 "$TMP/loop.wav" "$OUT.part"
mv "$OUT.part" "$OUT"
