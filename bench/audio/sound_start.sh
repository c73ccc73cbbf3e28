#!/usr/bin/env bash
# Where computer sound that was already playing first appears in a take's "system.wav". A default player
# (paplay, no latency asked: the output runs at its default latency) plays a tone; LEAD seconds later a
# display take starts. Prints, for each of RUNS takes, the second of the track at which the tone is first
# heard (0.000: from its first moment).
#
# MODE "crashtest" (the default) starts the take with `vorlami --crashtest`, with nothing of the home screen
# before it. MODE "home" starts the program first, with computer sound on and the countdown off, lets its home
# screen show for a few seconds, then starts the player, and LEAD seconds later the take with the record hot
# key (Ctrl+Shift+R, sent with xdotool), as a user does; the take is stopped the same way after 4 s.
#
# Uses the sound server of PULSE_SERVER (or the default one) and the X display of DISPLAY, as the program
# does; the takes go to a folder of their own, removed at the end.
#
# To compare with PipeWire's pulse server, run it against a private one (Debian's pipewire-pulse, wireplumber
# and dbus; not installed by the set-up scripts, since on a desktop they would take over its sound server).
#
# Usage: bench/audio/sound_start.sh VORLAMI_BINARY [RUNS=3] [LEAD=2] [MODE=crashtest|home]
set -euo pipefail

bin=${1:?usage: sound_start.sh VORLAMI_BINARY [RUNS] [LEAD]}
runs=${2:-3}
lead=${3:-2}
mode=${4:-crashtest}
work=$(mktemp -d /tmp/sound-start-XXXXXX)
player=""
program=""
cleanup() {
  if [ -n "$player" ]; then kill "$player" 2>/dev/null || true; fi
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

ffmpeg -loglevel error -f lavfi -i "sine=frequency=1000:duration=60:sample_rate=48000" -ac 2 "$work/tone.wav"

# The first moment of the track that is not silence (a tone at -18 dBFS against exact zeros).
first_heard() {
  ffmpeg -nostats -i "$1" -af silencedetect=noise=-40dB:duration=0.005 -f null - 2>&1 |
    awk '/silence_start: 0([^.0-9]|$)/ { at_start = 1 }
         /silence_end/ { if (at_start) { printf "%.3f\n", $5; found = 1; exit } }
         END { if (!found && !at_start) print "0.000"; else if (!found) print "never" }'
}

# A take through the home screen: the program's window, its hot key, its own projects folder. Prints the
# take's folder.
home_take() {
  local home=$1 log=$2
  mkdir -p "$home/.config/Vorlami"
  echo '{"onboarded": true, "countdown": false, "mic_enabled": false, "camera_enabled": false, "system_audio": true}' \
    >"$home/.config/Vorlami/config.json"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$bin" >"$log" 2>&1 &
  program=$!
  sleep 4 # the home screen shows and settles
  paplay "$work/tone.wav" &
  player=$!
  sleep "$lead"
  xdotool key ctrl+shift+r
  sleep 4
  xdotool key ctrl+shift+r
  sleep 3 # the take is put together and opens in the editor
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=""
  find "$home" -name system.wav -printf '%h\n' | head -1
}

for ((i = 1; i <= runs; i++)); do
  home="$work/home$i"
  mkdir -p "$home"
  log="$work/take$i.log"
  if [ "$mode" = home ]; then
    folder=$(home_take "$home" "$log")
  else
    paplay "$work/tone.wav" &
    player=$!
    sleep "$lead"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$bin" --crashtest >"$log" 2>&1 || true
    folder=$(sed -n 's/^crash: //p' "$log" | tail -1)
  fi
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=""
  if [ -z "$folder" ] || [ ! -f "$folder/system.wav" ]; then
    echo "take $i: no system.wav (log: $(tail -3 "$log" | tr '\n' ' '))"
  else
    echo "take $i: tone first heard at $(first_heard "$folder/system.wav") s of system.wav"
  fi
  sleep 1
done
