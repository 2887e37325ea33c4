#!/bin/bash
# Run by the guest's init from the control share, as the guest's first process. Mounts
# what the job needs, each host folder of the control share's "mounts" file (tag, tab,
# path) at its host path, runs job.sh as root with its standard output and error on
# the virtio ports "stdout" and "stderr", leaves the job's exit status in the control
# share's "status", and powers the guest off, so that qemu ends by itself.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb
# The guest's one 32-bit prefix, made when the image was built: warm (its wineserver
# and wine's own processes up) before the job starts, and thrown away with every other
# change the guest makes, since its disk is a snapshot.
export WINEARCH=win32 WINEPREFIX=/opt/wine32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VELO_WIN32_PREFIX=/opt/wine32
control=/run/velo/control
status_file=$control/status

say() { echo "velo-guest: $* (uptime $(cut -d' ' -f1 /proc/uptime) s)" >/dev/console; }
shares=()
power_off() {
  local i
  sync
  for ((i = ${#shares[@]} - 1; i >= 0; i--)); do umount "${shares[i]}" 2>/dev/null; done
  umount "$control" 2>/dev/null
  mount -o remount,ro / 2>/dev/null
  sync
  echo o >/proc/sysrq-trigger
  sleep 60
}

mkdir -p /dev/pts /dev/shm /run/lock
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o mode=1777 tmpfs /tmp
hostname velo-guest
ip link set lo up
modprobe -q virtio_console
grep -q localhost /etc/hosts 2>/dev/null || printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n' >>/etc/hosts

# cache=loose: wine maps a program's image with mmap, and 9p without the page cache
# (cache=none, and cache=mmap too) hands it zero pages of a larger image, so a program
# run from the share faults at once. Nothing changes the shared folders from the host
# side while the guest runs, and they are written back when it unmounts them.
while IFS=$'\t' read -r tag path; do
  [ -n "$tag" ] || continue
  mkdir -p "$path"
  if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose "$tag" "$path"; then
    say "share $tag did not mount on $path"
    echo 125 >"$status_file"
    power_off
  fi
  shares+=("$path")
done <"$control/mounts"

port() {
  local p
  for p in /sys/class/virtio-ports/*; do
    if [ "$(cat "$p/name" 2>/dev/null)" = "$1" ]; then
      echo "/dev/${p##*/}"
      return
    fi
  done
  echo /dev/console
}

if [ ! -d "$WINEPREFIX" ]; then
  say "making the 32-bit wine prefix"
  wine wineboot -i >/tmp/wineboot.log 2>&1 </dev/null
  wineserver -w
  say "prefix made"
fi
# A wine start with no wineserver up also starts wine's own background processes, 10 to
# 20 s here; they start once, before the job, with their output going to a file, since
# they would hold a pipe open for as long as they run.
wineserver -p
wine cmd.exe /c exit >/tmp/wine-warmup.log 2>&1 </dev/null
say "wine is warm; the job starts"

bash "$control/job.sh" </dev/null >"$(port stdout)" 2>"$(port stderr)"
echo "$?" >"$status_file"
say "the job ended with status $(cat "$status_file")"
wineserver -k 2>/dev/null
power_off
