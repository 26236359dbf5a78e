#!/usr/bin/env bash
# Makes the bundle's own sounds with sox, so that "playSound" has something to play on a fresh
# machine. Every sound here is synthesised; nothing is copied from elsewhere.
#   make-sounds.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

format=(-r 44100 -c 1 -b 16)
# Chime: two rising tones, for an incoming chat.
sox -n "${format[@]}" "$work/low.wav" synth 0.18 sine 880 fade q 0.005 0.18 0.06 vol 0.5
sox -n "${format[@]}" "$work/high.wav" synth 0.40 sine 1318.5 fade q 0.005 0.40 0.30 vol 0.5
sox "$work/low.wav" "$work/high.wav" "$work/Chime.wav"
# Ping: one short tone, for messages and colleagues.
sox -n "${format[@]}" "$work/Ping.wav" synth 0.25 sine 1046.5 fade q 0.005 0.25 0.20 vol 0.5
mv "$work/Chime.wav" "$work/Ping.wav" "$out/"
