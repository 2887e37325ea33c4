# shellcheck shell=bash
# Sourced by the test commands (scripts/test.sh, scripts/test-windows.sh): runs a test
# run's stages, in the foreground or beside each other, and ends the whole run as soon
# as any one of them fails.
#
#   stage NAME COMMAND [ARG...]        runs COMMAND now; its output comes as it goes
#   stage_start NAME COMMAND [ARG...]  starts COMMAND in the background; its output is
#                                      kept aside until stage_wait NAME
#   stage_wait NAME                    waits for a background stage, then shows its output
#
# COMMAND may be a shell function of the caller. Each stage runs in a process group of
# its own (with SIGINT at its default, as a terminal would start it), so that stopping a
# stage stops everything it started. When a stage fails, in the foreground or the background, the caller learns
# it at once (a background stage signals it with SIGUSR1): every other stage is stopped,
# the failed background stage's output is shown, one line on standard error names the
# stage and its status, and the caller exits 1. An interrupted caller (SIGINT, SIGTERM,
# SIGHUP) stops its stages too. On any exit no stage is left running, and a test CA
# that a run killed too hard left in the trust store is removed.
# Needs bash; set -e may be on or off in the caller.

_stages_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
_stages_dir=$(mktemp -d "${TMPDIR:-/tmp}/velo-stages.XXXXXX")
_stages_caller=$BASHPID
_stages_running=()
_stages_ending=false
declare -A _stage_pid=() _stage_slot=()

# Whether process group $1 still has a process that is not a zombie (a stage's leader
# stays one until it is reaped).
_stages_group_alive() {
  ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { alive = 1 } END { exit !alive }'
}

# Stops every stage still running: TERM to each group, then KILL to what is left after
# ten seconds.
_stages_stop() {
  local pid left tries
  [ ${#_stages_running[@]} -gt 0 ] || return 0
  for pid in "${_stages_running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for ((tries = 0; tries < 100; tries++)); do
    left=()
    for pid in "${_stages_running[@]}"; do
      if _stages_group_alive "$pid"; then left+=("$pid"); fi
    done
    [ ${#left[@]} -gt 0 ] || break
    sleep 0.1
  done
  for pid in "${_stages_running[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  for pid in "${_stages_running[@]}"; do wait "$pid" 2>/dev/null || true; done
  _stages_running=()
}

_stages_forget() {
  local pid kept=()
  for pid in "${_stages_running[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  _stages_running=("${kept[@]}")
}

# Ends the run for a failed stage: the others stop, its output (if kept aside) is
# shown, and the caller exits 1.
_stages_fail() {
  local name=$1 status=$2 log=${3:-}
  if $_stages_ending; then return 0; fi
  _stages_ending=true
  trap '' USR1
  _stages_stop
  if [ -n "$log" ]; then
    echo "== $name (its output, as it went)"
    cat "$log"
  fi
  echo "stage \"$name\" failed (status $status)" >&2
  exit 1
}

# SIGUSR1: a background stage has failed; its status file says which.
_stages_on_signal() {
  local name slot
  for name in "${!_stage_slot[@]}"; do
    slot=${_stage_slot[$name]}
    if [ -s "$slot/status" ] && [ "$(cat "$slot/status")" != 0 ]; then
      _stages_fail "$name" "$(cat "$slot/status")" "$slot/log"
    fi
  done
}

_stages_on_exit() {
  local status=$?
  trap '' USR1
  _stages_ending=true
  _stages_stop
  rm -rf "$_stages_dir"
  # The end-to-end suite takes its test CA out of the trust store itself; a run killed too
  # hard for that leaves it behind, and it goes here.
  python3 "$_stages_repo/tests/e2e/testca.py" --remove-stale || true
  exit "$status"
}

trap _stages_on_exit EXIT
trap _stages_on_signal USR1
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts "$@" (a command or a shell function) in a process group of its own, with the
# caller's variables and its own default signals (job control gives an asynchronous
# command neither the caller's traps nor SIGINT ignored); its pid goes to _stages_last.
_stages_spawn() {
  set -m
  "$@" </dev/null &
  _stages_last=$!
  set +m
  _stages_running+=("$_stages_last")
}

# A background stage's own shell: leaves the status behind and tells the caller at once
# when it is not 0 (a failing command ends the stage under set -e as in the foreground).
_stages_background() {
  local slot=$1
  shift
  trap 'status=$?; echo "$status" >"'"$slot"'/status"; [ "$status" = 0 ] || kill -USR1 '"$_stages_caller"' 2>/dev/null' EXIT
  "$@" >"$slot/log" 2>&1
}

stage() {
  local name=$1 status=0
  shift
  echo "== $name"
  _stages_spawn "$@"
  # wait, unlike a command run in the foreground, returns for a signal at once.
  wait "$_stages_last" || status=$?
  _stages_forget "$_stages_last"
  [ "$status" = 0 ] || _stages_fail "$name" "$status"
}

stage_start() {
  local name=$1 slot
  shift
  slot=$(mktemp -d "$_stages_dir/stage.XXXXXX")
  echo "== $name (in the background)"
  _stage_slot[$name]=$slot
  _stages_spawn _stages_background "$slot" "$@"
  _stage_pid[$name]=$_stages_last
}

stage_wait() {
  local name=$1 pid slot status=0
  pid=${_stage_pid[$name]:?no background stage named $1}
  slot=${_stage_slot[$name]}
  wait "$pid" || status=$?
  _stages_forget "$pid"
  [ ! -s "$slot/status" ] || status=$(cat "$slot/status")
  [ "$status" = 0 ] || _stages_fail "$name" "$status" "$slot/log"
  echo "== $name (its output, as it went)"
  cat "$slot/log"
  unset "_stage_pid[$name]" "_stage_slot[$name]"
}
