# Sourced by scripts: starts build/sim/j3sim with the given arguments and waits for the port it
# reports. Sets sim_pid, sim_port and sim_log; stops the unit and removes the log on exit, then
# evaluates $on_exit when the caller set it (a command line, so its quoting is kept).
start_j3sim() {
  local sim=build/sim/j3sim
  [ -x "$sim" ] || { echo "$(basename "$0"): $sim was not built" >&2; exit 1; }
  sim_log=$(mktemp)
  "$sim" "$@" >"$sim_log" 2>&1 &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -f "$sim_log"; eval "${on_exit:-true}"' EXIT
  sim_port=""
  for _ in $(seq 100); do
    sim_port=$(sed -n 's/^j3sim: J3 on \(\/dev\/[^ ]*\) at.*/\1/p' "$sim_log")
    [ -n "$sim_port" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_log" >&2; exit 1; }
    sleep 0.1
  done
  echo "$(basename "$0"): j3sim did not report its port" >&2
  cat "$sim_log" >&2
  exit 1
}
