#!/bin/sh
# Makes one sound source and its encodings in every format the engine decodes:
#   make_sound_fixtures.sh <folder> <seconds>
# source.wav is 44.1 kHz 16-bit stereo, a 440 Hz tone on the left and a 300 Hz to 3 kHz sweep on the right.
set -eu
folder=$1
seconds=$2
mkdir -p "$folder"
cd "$folder"
sox -q -n -r 44100 -c 2 -b 16 source.wav synth "$seconds" sine 440 sine 300-3000 gain -6
flac -s -f source.wav -o source.flac
oggenc -Q source.wav -o source.ogg
opusenc --quiet source.wav source.opus
lame --silent --id3v2-only --tt "fixture" source.wav source-id3.mp3
lame --silent source.wav source.mp3
wavpack -q -y source.wav -o source.wv
mpcenc --silent --overwrite source.wav source.mpc
