#!/usr/bin/env bash
# Shows that the Debian packages carry everything the programs need: builds them with CPack,
# installs them into a clean Debian 12 root (debootstrap, only Debian's own mirror), and starts
# each program there from its installed path as an ordinary user, on an Xvfb display of this
# machine. Screenshots and the user's data folders are left in the output folder to look at.
#
#   scripts/try-debian-install.sh [display number, default 99]
#
# Needs root, debootstrap, ip (network namespaces), Xvfb, xdotool and ImageMagick's import.
# Not part of ./test: it takes minutes and the network. Environment:
#   RELAY_DEBROOT   cache of the clean root (default /var/tmp/relaytools-deb12)
#   RELAY_MIRROR    Debian mirror (default http://deb.debian.org/debian)
#   RELAY_DEB_OUT   where screenshots and copies go (default build/deb-try)
set -euo pipefail
cd "$(dirname "$0")/.."
display_number="${1:-99}"
cache="${RELAY_DEBROOT:-/var/tmp/relaytools-deb12}"
mirror="${RELAY_MIRROR:-http://deb.debian.org/debian}"
out="$(realpath -m "${RELAY_DEB_OUT:-build/deb-try}")"
build=build/release
[ "$(id -u)" -eq 0 ] || { echo "try-debian-install: run as root (debootstrap and chroot)" >&2; exit 2; }
for tool in debootstrap ip Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "try-debian-install: $tool is missing" >&2; exit 2; }
done
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

step() { echo "== $*"; }

step "Packages (Release build, cpack -G DEB)"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRELAY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target companel lanpanel vkd2950-sim pq4820-sim
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
mapfile -t debs < <(ls "$build"/*.deb)
[ ${#debs[@]} -eq 3 ] || { echo "try-debian-install: expected 3 packages, got ${#debs[@]}" >&2; exit 1; }
for deb in "${debs[@]}"; do
    echo "-- $(basename "$deb")"
    dpkg-deb -f "$deb" Depends Recommends | sed 's/^/   /'
done

step "Clean Debian 12 root"
if [ ! -d "$cache/base" ]; then
    mkdir -p "$cache"
    rm -rf "$cache/base.tmp"
    debootstrap --variant=minbase bookworm "$cache/base.tmp" "$mirror"
    mv "$cache/base.tmp" "$cache/base"
fi
root="$cache/root"
# Never remove a root that still has /dev or /proc bound into it.
if grep -q " $root/" /proc/mounts; then
    echo "try-debian-install: $root still has mounts; unmount them first" >&2
    exit 1
fi
rm -rf "$root"
cp -a "$cache/base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"

mounts=()
sim_pid="" prog_pid="" xvfb_pid=""
# lanpanel and its simulator talk over a loopback of their own, so other lanpanels and simulators
# on this machine neither reach them nor are reached (TCP 1048, UDP 1032).
netns="relaytools-try-$$"
ip netns add "$netns"
ip netns exec "$netns" ip link set lo up
cleanup() {
    for pid in $prog_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
    ip netns delete "$netns" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
step "Xvfb :$display_number"
export DISPLAY=":$display_number"
if [ ! -S "/tmp/.X11-unix/X$display_number" ]; then
    Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
fi
[ -S "/tmp/.X11-unix/X$display_number" ] || { echo "try-debian-install: no X server on $DISPLAY" >&2; exit 1; }
mount -t proc proc "$root/proc"; mounts+=("$root/proc")
mount --bind /dev "$root/dev"; mounts+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts"; mounts+=("$root/dev/pts")
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; mounts+=("$root/tmp/.X11-unix")

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

step "Installing the packages (their dependencies only, no recommended packages)"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
in_root apt-get update -qq
in_debs=()
for deb in "${debs[@]}"; do in_debs+=("/tmp/debs/$(basename "$deb")"); done
in_root apt-get install -y -qq --no-install-recommends "${in_debs[@]}" >"$out/apt-install.txt" 2>&1 ||
    { tail -20 "$out/apt-install.txt"; exit 1; }
in_root useradd -m -u 4711 -s /bin/bash engineer
ls -l "$root/usr/bin/companel" "$root/usr/bin/lanpanel" "$root/usr/bin/vkd2950-sim" "$root/usr/bin/pq4820-sim"
ls "$root/usr/lib/relaytools/companel" "$root/usr/lib/relaytools/lanpanel" "$root/usr/share/applications"

# Runs a command in the root as the user, in the background; its process id in $!.
as_user() {
    chroot --userspec=4711:4711 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/engineer \
        USER=engineer DISPLAY="$DISPLAY" LANG=C.UTF-8 "$@"
}
wait_window() {
    local tries=${2:-100}
    for _ in $(seq "$tries"); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}
# A screenshot of the window whose title matches (there is no window manager to repaint the rest).
shoot() {
    import -window "$(xdotool search --onlyvisible --name "$1" | head -1)" "$2"
}
home="$root/home/engineer/.local/share/relaytools"

step "companel from /usr/bin/companel, against vkd2950-sim from /usr/bin"
mkdir -p "$home/companel/ports"
chown -R 4711:4711 "$root/home/engineer/.local"
as_user /usr/bin/vkd2950-sim --link /home/engineer/.local/share/relaytools/companel/ports/COM2 \
    </dev/null >"$out/vkd2950-sim.txt" 2>&1 &
sim_pid=$!
sleep 1
as_user /usr/bin/companel >"$out/companel.txt" 2>&1 &
prog_pid=$!
wait_window "串口面板" || { echo "companel showed no main window" >&2; cat "$out/companel.txt"; exit 1; }
sleep 6
shoot "串口面板" "$out/companel.png"
kill "$prog_pid"; wait "$prog_pid" 2>/dev/null || true; prog_pid=""
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
log=$(ls "$home/companel/运行记录/"*.log)
iconv -f GBK -t UTF-8 "$log" | tail -5
grep -q "$(printf '上装所有参数成功' | iconv -f UTF-8 -t GBK)" "$log" ||
    { echo "companel's running log shows no parameter upload from the simulator" >&2; exit 1; }

step "lanpanel from /usr/bin/lanpanel"
mkdir -p "$home/lanpanel/配置文件"
printf '[Device]\r\nLastDevIP1=127\r\nLastDevIP2=0\r\nLastDevIP3=0\r\nLastDevIP4=1\r\nLastDevRTU=1\r\n' \
    >"$home/lanpanel/配置文件/网口面板.ini"
chown -R 4711:4711 "$root/home/engineer/.local"
ip netns exec "$netns" chroot --userspec=4711:4711 "$root" /usr/bin/env -i PATH=/usr/bin:/bin \
    HOME=/home/engineer USER=engineer DISPLAY="$DISPLAY" LANG=C.UTF-8 /usr/bin/lanpanel \
    >"$out/lanpanel.txt" 2>&1 &
prog_pid=$!
wait_window "运维终端" || { echo "lanpanel showed no main window" >&2; cat "$out/lanpanel.txt"; exit 1; }
sleep 3
shoot "运维终端" "$out/lanpanel.png"
ip netns exec "$netns" chroot --userspec=4711:4711 "$root" /usr/bin/env -i PATH=/usr/bin:/bin \
    HOME=/home/engineer /usr/bin/pq4820-sim --host 127.0.0.1 --address 1 \
    >"$out/pq4820-sim.txt" 2>&1 &
sim_pid=$!
window=$(xdotool search --onlyvisible --name "运维终端" | head -1)
xdotool mousemove --window "$window" 44 40 click 1   # 启动服务, top left
if wait_window "连接成功" 150; then
    sleep 25   # identification, clock, then the first general interrogation
    shoot "运维终端" "$out/lanpanel-connected.png"
else
    echo "lanpanel: the simulator did not connect" >&2
fi
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
kill "$prog_pid"; wait "$prog_pid" 2>/dev/null || true; prog_pid=""

step "The user's data folders (the installed folders stay untouched)"
(cd "$home" && find . -type f | sort) | tee "$out/user-files.txt"
for program in companel lanpanel; do
    cmp "$root/usr/lib/relaytools/$program/帮助文件/help.pdf" "$home/$program/帮助文件/help.pdf"
done
if find "$root/usr/lib/relaytools" -newer "$root/tmp/debs" -type f | grep -q .; then
    echo "a program wrote into its installed folder" >&2
    exit 1
fi

step "The guide opens with the system's open action (xdg-open, as the help commands do)"
# A desktop has these: xdg-open, a file-type guesser and a PDF viewer.
in_root apt-get install -y -qq --no-install-recommends xdg-utils file mupdf >>"$out/apt-install.txt" 2>&1
as_user xdg-open /home/engineer/.local/share/relaytools/companel/帮助文件/help.pdf \
    >"$out/xdg-open.txt" 2>&1 &
prog_pid=$!
if wait_window "help.pdf|用户指南"; then
    sleep 2
    shoot "help.pdf|用户指南" "$out/help-open.png"
else
    echo "no viewer window for help.pdf" >&2
fi
viewer=$(xdotool search --onlyvisible --name "help.pdf|用户指南" getwindowpid 2>/dev/null | head -1 || true)
[ -n "$viewer" ] && kill "$viewer" 2>/dev/null || true
kill "$prog_pid" 2>/dev/null || true; prog_pid=""

step "Done: screenshots in $out"
ls "$out"
