#!/usr/bin/env bash
# A USB lab for the device tests: boots a throw-away QEMU guest (Debian's own
# kernel, a busybox initramfs, software emulation) in which dummy_hcd makes a
# virtual USB bus and umtprd (Debian's umtp-responder, an MTP responder on a
# FunctionFS gadget) serves host folders as the device's storages. The
# program under test runs inside the guest, where it sees that device as a
# phone on USB.
#
#   mtp-lab.sh CACHE OUT SCRIPT STORAGE...
#
# CACHE   folder for the downloaded guest packages and the unpacked kernel,
#         kept between runs (the first run downloads about 100 MB)
# OUT     folder for the results: the guest sees it as /out; console.log is
#         the guest's serial console
# SCRIPT  a shell script run by the guest's busybox sh once the device is
#         there; it sees $LAB_UDC_FILE (write an empty line into it to pull
#         the device out) and writes what it finds into /out
# STORAGE "HOSTFOLDER|NAME|rw" or "...|ro", one per storage of the device
#
# LAB_BINS names host programs to copy into the guest's /usr/bin, with the
# shared libraries they need (and every .so file beside them, which covers
# modules they load). LAB_CPUS (taskset's form) keeps qemu on those cores.
#
# Exit status: 0 when the guest ran the script to its end, 77 when this
# machine cannot run the lab (the reason on standard error), 1 otherwise.
set -euo pipefail

if [[ $# -lt 4 ]]; then
  echo "usage: $0 CACHE OUT SCRIPT STORAGE..." >&2
  exit 1
fi
cache=$1 out=$2 script=$3
shift 3
storages=("$@")
run=()
[[ -n ${LAB_CPUS:-} ]] && run=(taskset -c "$LAB_CPUS")

unavailable() {
  echo "mtp-lab: cannot run here: $*" >&2
  exit 77
}
for tool in qemu-system-x86_64 busybox cpio depmod modprobe dpkg-deb apt-get gzip; do
  command -v "$tool" >/dev/null || unavailable "$tool is not installed (scripts/install-deps.sh installs it)"
done
busybox=$(command -v busybox)
busybox --list | grep -x insmod >/dev/null || unavailable "$busybox has no insmod (busybox-static has)"

mkdir -p "$cache/debs" "$out"
cache=$(realpath "$cache")
out=$(realpath "$out")

# ---- guest packages, downloaded once (not installed on the host)
download() {  # the newest .deb of package $1 into the cache, unless one is there
  local package=$1
  compgen -G "$cache/debs/${package}_*.deb" >/dev/null && return 0
  (cd "$cache/debs" && apt-get download "$package" >/dev/null 2>&1) && return 0
  # No package lists yet on a new machine.
  if [[ $(id -u) -eq 0 ]]; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true
    (cd "$cache/debs" && apt-get download "$package" >/dev/null 2>&1) && return 0
  fi
  unavailable "apt-get download $package failed"
}
kernel_deb=$(compgen -G "$cache/debs/linux-image-[0-9]*.deb" | head -n1 || true)
if [[ -z $kernel_deb ]]; then
  kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
  [[ -n $kernel_package ]] || { apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true;
    kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}'); }
  [[ -n $kernel_package ]] || unavailable "apt knows no linux-image-amd64"
  download "$kernel_package"
  kernel_deb=$(compgen -G "$cache/debs/${kernel_package}_*.deb" | head -n1)
fi
download umtp-responder
kver=$(basename "$kernel_deb" | sed -E 's/^linux-image-(.*)_[^_]+_[^_]+\.deb$/\1/')
kernel=$cache/kernel-$kver
if [[ ! -f $kernel/.unpacked ]]; then
  rm -rf "$kernel"
  "${run[@]}" dpkg-deb -x "$kernel_deb" "$kernel"
  "${run[@]}" depmod -b "$kernel" "$kver"
  touch "$kernel/.unpacked"
fi
responder=$cache/umtp-responder
if [[ ! -f $responder/.unpacked ]]; then
  rm -rf "$responder"
  dpkg-deb -x "$(compgen -G "$cache/debs/umtp-responder_*.deb" | head -n1)" "$responder"
  touch "$responder/.unpacked"
fi

# ---- the initramfs
root=$out/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,etc/umtprd,proc,sys,dev,tmp,run,out,usr/bin,usr/lib/x86_64-linux-gnu,usr/lib64,storage}
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
cp "$busybox" "$root/bin/busybox"
: > "$root/modules.load"
for module in virtio_pci 9pnet_virtio 9p dummy_hcd libcomposite usb_f_fs; do
  modprobe -d "$kernel" -S "$kver" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
done | awk '!seen[$0]++' | while read -r ko; do
  relative=${ko#"$kernel"/}
  mkdir -p "$root/$(dirname "$relative")"
  cp "$ko" "$root/$relative"
  echo "/$relative" >> "$root/modules.load"
done
binaries=("$responder/usr/bin/umtprd")
cp "$responder/usr/bin/umtprd" "$root/usr/bin/"
for binary in ${LAB_BINS:-}; do
  cp -L "$binary" "$root/usr/bin/"
  binaries+=("$binary")
  for module in "$(dirname "$binary")"/*.so; do
    [[ -f $module ]] || continue
    cp -L "$module" "$root/usr/bin/"
    binaries+=("$module")
  done
done
for binary in "${binaries[@]}"; do ldd "$binary" 2>/dev/null || true; done |
  awk '/=> \// {print $3} /^\t\/lib64/ {print $1}' | sort -u | while read -r library; do
  case $library in
    */ld-linux-x86-64.so.2) cp -L "$library" "$root/usr/lib64/ld-linux-x86-64.so.2" ;;
    *) cp -L "$library" "$root/usr/lib/x86_64-linux-gnu/$(basename "$library")" ;;
  esac
done
# libmtp converts names between UTF-8 and UTF-16 with iconv.
gconv=/usr/lib/x86_64-linux-gnu/gconv
mkdir -p "$root$gconv"
cp -a "$gconv"/gconv-modules* "$gconv"/UTF-16.so "$gconv"/UTF-32.so "$gconv"/UNICODE.so "$root$gconv/"

# The responder's configuration: Debian's, with our storages.
conf=$root/etc/umtprd/umtprd.conf
grep -v '^storage ' "$responder/etc/umtprd/umtprd.conf" > "$conf"
fsdevs=() mounts=""
i=0
for storage in "${storages[@]}"; do
  IFS='|' read -r folder name mode <<< "$storage"
  [[ -d $folder ]] || { echo "mtp-lab: no folder $folder" >&2; exit 1; }
  fsro="" ro=""
  # A read-only storage cannot be written through the share either.
  [[ $mode == ro ]] && fsro=",readonly=on" ro=",ro"
  fsdevs+=(-fsdev "local,id=fs$i,path=$(realpath "$folder"),security_model=none$fsro"
           -device "virtio-9p-pci,fsdev=fs$i,mount_tag=storage$i")
  mounts+="mount_storage storage$i /storage/$i $ro"$'\n'
  echo "storage \"/storage/$i\" \"$name\" \"$mode\"" >> "$conf"
  i=$((i + 1))
done
cp "$script" "$root/lab-test.sh"

cat > "$root/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu HOME=/tmp TZ=UTC
mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts; mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run
echo 4 > /proc/sys/kernel/printk
log() { echo "LAB[\$(cut -d' ' -f1 /proc/uptime)] \$*"; }
for ko in \$(cat /modules.load); do insmod "\$ko" || log "insmod FAILED: \$ko"; done
mount -t 9p -o trans=virtio,version=9p2000.L labout /out || log "mount out FAILED"
mount_storage() {
  mkdir -p "\$2"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144\$3 "\$1" "\$2" || log "mount \$1 FAILED"
}
$mounts
# The gadget, as Debian's umtprd-ffs makes it.
mount -t configfs none /sys/kernel/config
G=/sys/kernel/config/usb_gadget/g1
mkdir \$G \$G/configs/c.1 \$G/functions/ffs.mtp \$G/strings/0x409 \$G/configs/c.1/strings/0x409
echo 0x0100 > \$G/idProduct; echo 0x1D6B > \$G/idVendor
echo 01234567 > \$G/strings/0x409/serialnumber
echo "Viveris Technologies" > \$G/strings/0x409/manufacturer
echo "uMTP lab device" > \$G/strings/0x409/product
echo "Conf 1" > \$G/configs/c.1/strings/0x409/configuration
echo 120 > \$G/configs/c.1/MaxPower
ln -s \$G/functions/ffs.mtp \$G/configs/c.1
mkdir -p /dev/ffs-mtp; mount -t functionfs mtp /dev/ffs-mtp
umtprd > /out/umtprd.log 2>&1 &
i=0; while [ ! -e /dev/ffs-mtp/ep1 ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i+1)); done
ls /sys/class/udc > \$G/UDC
i=0; while [ ! -e /sys/bus/usb/devices/1-1/idVendor ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i+1)); done
sleep 0.5
log "device \$(cat /sys/bus/usb/devices/1-1/idVendor 2>/dev/null):\$(cat /sys/bus/usb/devices/1-1/idProduct 2>/dev/null)"
export LAB_UDC_FILE=\$G/UDC
log "script begins"
( cd /tmp && sh /lab-test.sh ) > /out/script.log 2>&1
echo "\$?" > /out/script.status
log "script ends"
sync; umount /out
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out/initrd.gz"
rm -rf "$root"
rm -f "$out/script.status"

# ---- boot; the guest powers off when the script has run
start=$(date +%s.%N)
status=0
"${run[@]}" timeout 1500 qemu-system-x86_64 -accel tcg,thread=multi -cpu max -m 1536 -smp 2 -nographic -no-reboot \
  -kernel "$kernel/boot/vmlinuz-$kver" -initrd "$out/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=4 panic=-1 rdinit=/init" \
  -fsdev "local,id=fsout,path=$out,security_model=none" -device virtio-9p-pci,fsdev=fsout,mount_tag=labout \
  "${fsdevs[@]}" -nic none < /dev/null > "$out/console.log" 2>&1 || status=$?
rm -f "$out/initrd.gz"
echo "mtp-lab: guest ran $(awk "BEGIN {printf \"%.1f\", $(date +%s.%N) - $start}") s (qemu status $status)" >&2
if [[ ! -f $out/script.status ]]; then
  echo "mtp-lab: the guest did not finish the script; its console:" >&2
  tail -n 40 "$out/console.log" >&2
  exit 1
fi
