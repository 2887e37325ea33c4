#!/usr/bin/env bash
# Runs one command where 32-bit Windows programs run: natively where this kernel runs
# 32-bit x86 code, otherwise as root in a Debian guest under qemu's full-system
# emulation (no KVM needed), whose own kernel does.
#
#   bash scripts/windows/win32-guest.sh [--share DIR]... -- COMMAND [ARG...]
#   bash scripts/windows/win32-guest.sh --prepare     builds the guest image if this machine
#                                             needs one and it is missing, and ends
#
# In the guest COMMAND runs in the current folder, with the project checkout, the
# current folder and each --share DIR visible at their host paths (read and write),
# 32-bit wine ready (the loader at /usr/lib/wine/wine, a warm prefix in WINEPREFIX
# whose changes vanish with the guest), python3 and openssl. Its standard output and
# error reach ours as they come (its standard input is empty), and its exit status is
# ours. One line on standard error says where it ran.
#
# The guest image is built from Debian's packages on first use (root needed, 5 to 15
# minutes), into a cache folder keyed by the recipe's code (scripts/windows/guest/, its
# comments aside), and reused after that: VELO_GUEST_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/velo-dray-plugin). A boot
# costs 10-20 s and the warm-up of wine about 15 s more; CPU-bound code runs about 7x
# slower than on the host. VELO_GUEST_TIMEOUT (seconds, default 3600) ends a run that
# takes longer (status 124). VELO_GUEST_FORCE=1 uses the guest even where this kernel
# runs 32-bit code (CI does, so that its log shows the guest's runs on any machine).
# No qemu outlives the script, however it ends.
set -euo pipefail
harness=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$harness/../.." && pwd)
. "$harness/probe.sh"

shares=()
prepare=false
while [ $# -gt 0 ]; do
  case $1 in
    --prepare) prepare=true; shift ;;
    --share)
      [ $# -ge 2 ] || { echo "win32-guest: --share needs a folder" >&2; exit 2; }
      [ -d "$2" ] || { echo "win32-guest: $2 is not a folder" >&2; exit 2; }
      shares+=("$(cd "$2" && pwd -P)")
      shift 2 ;;
    --) shift; break ;;
    *) echo "usage: win32-guest.sh [--share DIR]... -- COMMAND [ARG...]" >&2; exit 2 ;;
  esac
done
$prepare || [ $# -gt 0 ] || { echo "usage: win32-guest.sh [--share DIR]... -- COMMAND [ARG...]" >&2; exit 2; }

# A kernel that runs 32-bit code runs the 32-bit loader itself.
if [ -z "${VELO_GUEST_BAKE:-}" ] && [ "${VELO_GUEST_FORCE:-0}" != 1 ] \
  && wine32_runs; then
  $prepare && exit 0
  echo "win32-guest: this kernel runs 32-bit x86 code: running natively" >&2
  exec "$@"
fi

# The image: keyed by the recipe's files without their comments and blank lines (what
# the image is made of), built once per key.
if [ -n "${VELO_GUEST_DIR:-}" ]; then
  image=$VELO_GUEST_DIR
else
  key=$(cd "$harness/guest" && sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' build-image.sh init \
    | sha256sum | cut -c1-16)
  cache=${VELO_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velo-dray-plugin}
  image=$cache/win32-guest-$key
  if [ ! -e "$image/ready" ]; then
    mkdir -p "$cache"
    exec 8>"$cache/win32-guest-$key.lock"
    flock 8
    if [ ! -e "$image/ready" ]; then
      echo "win32-guest: building the guest image in $image (once per recipe; 5 to 15 minutes)" >&2
      rm -rf "$image.part"
      bash "$harness/guest/build-image.sh" "$image.part" >&2
      touch "$image.part/ready"
      rm -rf "$image"
      mv "$image.part" "$image"
    fi
    exec 8>&-
  fi
fi
$prepare && exit 0
for tool in qemu-system-x86_64 timeout tail; do
  command -v "$tool" >/dev/null || { echo "win32-guest: $tool not found (Debian package qemu-system-x86)" >&2; exit 127; }
done

run=$(mktemp -d "${TMPDIR:-/tmp}/velo-guest.XXXXXX")
mkdir "$run/control"
cp "$harness/guest/boot.sh" "$run/control/boot.sh"
qemu_pid="" tail_pids=()
cleanup() {
  if [ -n "$qemu_pid" ]; then
    kill -TERM "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  [ ${#tail_pids[@]} -eq 0 ] || kill "${tail_pids[@]}" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Shares: the checkout, the current folder, then the caller's; a folder inside another
# share is already visible.
here=$(pwd -P)
all=("$repo" "$here" "${shares[@]}")
mounted=()
virtfs=()
for dir in "${all[@]}"; do
  inside=false
  for m in "${mounted[@]}"; do
    case $dir/ in "$m"/*) inside=true ;; esac
  done
  $inside && continue
  # A folder that holds an earlier one replaces it.
  kept=()
  for m in "${mounted[@]}"; do
    case $m/ in "$dir"/*) ;; *) kept+=("$m") ;; esac
  done
  mounted=("${kept[@]}" "$dir")
done
: >"$run/control/mounts"
i=0
for dir in "${mounted[@]}"; do
  printf 's%d\t%s\n' "$i" "$dir" >>"$run/control/mounts"
  virtfs+=(-virtfs "local,path=$dir,mount_tag=s$i,security_model=none,id=s$i")
  i=$((i + 1))
done
{
  printf 'cd %q || exit 125\n' "$here"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$run/control/job.sh"

: >"$run/stdout"
: >"$run/stderr"
tail -c +1 -s 0.2 -f "$run/stdout" &
tail_pids+=($!)
tail -c +1 -s 0.2 -f "$run/stderr" >&2 &
tail_pids+=($!)

snapshot=on
[ -n "${VELO_GUEST_BAKE:-}" ] && snapshot=off
started=$(date +%s)
if [ -n "${VELO_GUEST_BAKE:-}" ]; then
  echo "win32-guest: booting the new guest once to make its 32-bit wine prefix" >&2
else
  if [ "${VELO_GUEST_FORCE:-0}" = 1 ]; then
    why="VELO_GUEST_FORCE=1"
  else
    why="this kernel refuses 32-bit x86 code"
  fi
  echo "win32-guest: $why: running in the qemu guest ($image)" >&2
fi
# smap=off: qemu 7.2's TCG faults on the return to 32-bit user code with SMAP on, and the
# guest kernel kills every 32-bit process. One vCPU with tsc=reliable is faster than two
# on a busy 2-core host.
timeout "${VELO_GUEST_TIMEOUT:-3600}" qemu-system-x86_64 \
  -accel tcg,thread=multi -smp 1 -m "${VELO_GUEST_MEMORY:-3072}" -cpu max,smap=off,la57=off \
  -nographic -no-reboot -nodefaults \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw init=/sbin/velo-guest-init panic=-1 quiet tsc=reliable" \
  -drive "file=$image/rootfs.img,format=raw,if=virtio,snapshot=$snapshot" \
  -virtfs "local,path=$run/control,mount_tag=control,security_model=none,id=control" \
  "${virtfs[@]}" \
  -serial "file:$run/console.log" \
  -device virtio-serial-pci \
  -chardev "file,id=stdout,path=$run/stdout" -device virtserialport,chardev=stdout,name=stdout \
  -chardev "file,id=stderr,path=$run/stderr" -device virtserialport,chardev=stderr,name=stderr \
  -device virtio-rng-pci -nic none \
  </dev/null >"$run/qemu.log" 2>&1 &
qemu_pid=$!
qemu_status=0
wait "$qemu_pid" || qemu_status=$?
qemu_pid=""
# Let the readers take the last bytes.
sleep 0.5
kill "${tail_pids[@]}" 2>/dev/null || true
wait "${tail_pids[@]}" 2>/dev/null || true
tail_pids=()

if [ -s "$run/control/status" ]; then
  status=$(cat "$run/control/status")
  echo "win32-guest: the command ended with status $status after $(($(date +%s) - started)) s in the guest" >&2
  exit "$status"
fi
if [ "$qemu_status" = 124 ]; then
  echo "win32-guest: time-out: the guest ran longer than ${VELO_GUEST_TIMEOUT:-3600} s" >&2
else
  echo "win32-guest: the guest ended without the command's status (qemu status $qemu_status); its last lines:" >&2
fi
tail -n 30 "$run/console.log" "$run/qemu.log" >&2 || true
[ "$qemu_status" = 124 ] && exit 124
exit 125
