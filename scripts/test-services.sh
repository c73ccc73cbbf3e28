# Sourced by test.sh: private test servers on addresses of their own, stopped by process id.
#   DISPLAY      a private Xvfb display
#   PULSE_SERVER a private PulseAudio daemon whose default sink is a null sink

_vorlami_started_pids=()

start_test_services() {
  local run_dir
  run_dir="$(mktemp -d /tmp/vorlami-services-XXXXXX)"
  _vorlami_services_dir="$run_dir"

  if command -v Xvfb >/dev/null; then
    local n=90
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":${n}" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
    _vorlami_started_pids+=($!)
    export DISPLAY=":${n}"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
  fi

  if command -v pulseaudio >/dev/null; then
    mkdir -p "$run_dir/pulse"
    XDG_RUNTIME_DIR="$run_dir/pulse" HOME="$run_dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --use-pid-file=no --disable-shm=yes \
      --load="module-native-protocol-unix socket=$run_dir/pulse/native auth-anonymous=1" \
      --load="module-null-sink sink_name=vorlami_null" \
      --load="module-always-sink" >"$run_dir/pulse.log" 2>&1 &
    _vorlami_started_pids+=($!)
    export PULSE_SERVER="unix:$run_dir/pulse/native"
    for _ in $(seq 50); do [ -S "$run_dir/pulse/native" ] && break; sleep 0.1; done
  fi
}

stop_test_services() {
  local pid
  for pid in "${_vorlami_started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_vorlami_started_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${_vorlami_services_dir:-}" ] && rm -rf "$_vorlami_services_dir"
}
