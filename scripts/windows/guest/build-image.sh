#!/usr/bin/env bash
# Builds the 32-bit Windows guest into folder $1 (which must not exist yet): a Debian 12
# amd64 system from Debian's packages, whose own kernel runs 32-bit x86 code, with
# Debian's 32-bit wine, python3, openssl and ca-certificates, and a 32-bit wine prefix
# made once in the guest itself (the host cannot run the 32-bit loader). The folder
# ends up holding vmlinuz, initrd.img, rootfs.img (a sparse ext4 image) and timings.txt.
# Needs root, debootstrap, e2fsprogs and qemu-system-x86. scripts/windows/win32-guest.sh calls
# it on the first use of a recipe; this folder's files are that recipe.
set -euo pipefail
out=${1:?usage: build-image.sh NEW_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
mirror=${VELO_GUEST_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
[ "$(id -u)" -eq 0 ] || { echo "build-image: the guest image is built as root (debootstrap, chroot)" >&2; exit 1; }
mkdir "$out"
work=$out/build
root=$work/root
mkdir -p "$work"

now() { date +%s.%N; }
step() { awk -v n="$1" -v a="$2" -v b="$(now)" 'BEGIN { printf "%-30s %6.1f s\n", n, b - a }' | tee -a "$out/timings.txt" >&2; }
unmount_all() {
  local m
  for m in "$root/sys" "$root/dev/pts" "$root/dev" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" || umount -l "$m" || true; fi
  done
}
trap unmount_all EXIT
trap 'exit 143' TERM INT HUP
start=$(now)

# The base system with its kernel. kmod loads the 9p and virtio console modules.
t=$(now)
debootstrap --variant=minbase --arch=amd64 \
  --include=linux-image-amd64,python3,openssl,ca-certificates,kmod,iproute2,procps \
  "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -30 "$work/debootstrap.log" >&2; exit 1; }
step debootstrap "$t"

# 32-bit wine. Two glib helpers among the i386 packages' maintainer scripts cannot run
# on a host that refuses 32-bit code ("Exec format error"); dpkg finishes regardless
# and nothing here needs what they would have cached.
t=$(now)
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t sysfs sys "$root/sys"
echo "deb $mirror $suite main" >"$root/etc/apt/sources.list"
chroot "$root" dpkg --add-architecture i386
chroot "$root" apt-get update >"$work/wine.log" 2>&1 || { tail -30 "$work/wine.log" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y --no-install-recommends \
  wine wine32:i386 libwine:i386 fonts-wine >>"$work/wine.log" 2>&1 \
  || { tail -30 "$work/wine.log" >&2; exit 1; }
chroot "$root" apt-get clean
# The guest reaches no network, so it trusts none of the public roots, only the test CAs
# that the tests add: rebuilding the store for each of them then takes a moment instead
# of a minute of emulated openssl runs.
sed -i 's/^mozilla/!mozilla/' "$root/etc/ca-certificates.conf"
chroot "$root" update-ca-certificates --fresh >>"$work/wine.log" 2>&1
rm -rf "$root"/var/lib/apt/lists/* "$root"/usr/share/doc/* "$root"/usr/share/man/* "$root"/usr/share/locale/*
unmount_all
step "32-bit wine" "$t"

install -m 755 "$here/init" "$root/sbin/velo-guest-init"
echo velo-guest >"$root/etc/hostname"
cp "$root"/boot/vmlinuz-* "$out/vmlinuz"
cp "$root"/boot/initrd.img-* "$out/initrd.img"

t=$(now)
mke2fs -q -t ext4 -L velo-guest -E root_owner=0:0 -d "$root" "$out/rootfs.img" 3G
rm -rf "$root"
step "ext4 image" "$t"

# The prefix is made by the guest's own 32-bit wine, in one boot whose changes stay.
t=$(now)
VELO_GUEST_DIR=$out VELO_GUEST_BAKE=1 bash "$here/../win32-guest.sh" -- true
step "32-bit wine prefix (one boot)" "$t"
rm -rf "$work"
step total "$start"
