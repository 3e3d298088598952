#!/bin/sh
# Makes the desktop program's interface sounds: make_interface_sounds.sh <folder>
# Each is two 90 ms tones at 48 kHz, 16-bit mono, half of full scale: rising when a switch goes on, falling
# when it goes off; a fifth apart, around 550 Hz for hearing oneself and around 1.2 kHz for the voice changer,
# so that the two switches sound apart.
set -eu
folder=$1
mkdir -p "$folder"
cd "$folder"

tone() {
    sox -q -n -r 48000 -c 1 -b 16 "$1" synth 0.09 sine "$2" fade h 0.005 0.09 0.005 gain -6
}

beep() {
    tone "first-$1" "$2"
    tone "second-$1" "$3"
    sox -q "first-$1" "second-$1" "$1"
    rm "first-$1" "second-$1"
}

beep HearMySelfBeepOn.wav 440 660
beep HearMySelfBeepOff.wav 660 440
beep VoiceChangerBeepOn.wav 990 1485
beep VoiceChangerBeepOff.wav 1485 990
