# The emulated boards: what each one needs from Debian and from the build (sourced by tests/pi/*).
# board_vars BOARD sets: arch (Debian), kernel_meta, dtb_name, qemu, machine,
# chip (the label of the GPIO chip the program must find), console (the guest's console
# device, kernel syntax), qemu_args (an array of further QEMU arguments) and qemu_suite (the
# Debian suite whose QEMU runs the board, tests/pi/fetch-qemu; empty: the system's).
# A board's variant, BOARD-VARIANT, is the board set up the way a user's Pi often is:
#   -console    the kernel's console on the PL011 too, given first (port_console; the guest's
#               own stays /dev/console)
#   -bluetooth  Bluetooth keeps the PL011 (its node left in the tree), so no /dev/ttyAMA0
#   -uart-off   the PL011 disabled in the tree, as without enable_uart=1
#   -no-fix     a receiver without a fix (indoors, a cold start): gnss-sim's synthetic sky with
#               none used (sim_source) for longer than the run, and the program run past its
#               60 s, until stderr has err_lines lines
# sim_source: gnss-sim's output for the board (empty: the replayed log); err_lines: the lines
# the guest waits for on stderr before it stops the program (0: none).
# The 64-bit boards' four emulated cores in one host thread, taking turns. With a thread for
# each, the arm64 kernel took 16 s of its boot, two host cores busy, to patch its 44,000 ftrace
# call sites (each a change of kernel text, with a TLB flush on every core); in one thread its
# whole boot takes 3 s. The 2B's boot (armhf, QEMU 7.2) stalls this way.
one_host_thread=(-accel tcg,thread=single)
board_vars() {
  chip=pinctrl-bcm2835 console=ttyS1 qemu_args=() qemu_suite="" port_console="" sim_source=() err_lines=0
  variant=${1#"${1%%-*}"}
  case "$variant" in
    "" | -bluetooth | -uart-off) ;;
    -console) port_console=ttyAMA0,9600 ;;
    -no-fix) sim_source=(--no-fix-for 600) err_lines=2 ;;
    *) echo "unknown variant '$variant' of board '${1%%-*}' (-console, -bluetooth, -uart-off, -no-fix)" >&2; return 1 ;;
  esac
  case "${1%%-*}" in
    raspi2b)
      arch=armhf kernel_meta=linux-image-armmp
      dtb_name=bcm2836-rpi-2-b.dtb qemu=qemu-system-arm machine=raspi2b ;;
    raspi3b)
      arch=arm64 kernel_meta=linux-image-arm64
      dtb_name=broadcom/bcm2837-rpi-3-b.dtb qemu=qemu-system-aarch64 machine=raspi3b
      qemu_args=("${one_host_thread[@]}") ;;
    # QEMU 10's: 7.2 has no Pi 4. At 115200 baud the console hangs about one boot in six:
    # QEMU's mini UART has no divisor latch and takes the divisor's high byte as an
    # interrupt enable. The guest sees 960 MiB of the 2 GiB.
    raspi4b)
      arch=arm64 kernel_meta=linux-image-arm64
      dtb_name=broadcom/bcm2711-rpi-4-b.dtb qemu=qemu-system-aarch64 machine=raspi4b
      chip=pinctrl-bcm2711 console=ttyS1,460800 qemu_args=(-m 2G "${one_host_thread[@]}")
      qemu_suite=bookworm-backports ;;
    raspi0)  # a Pi Zero W (ARM1176): Debian armel's kernel for the Pi 0 and 1, the armhf package
      arch=armel kernel_meta=linux-image-rpi
      dtb_name=bcm2835-rpi-zero-w.dtb qemu=qemu-system-arm machine=raspi0 ;;
    *) echo "unknown board '${1%%-*}' (raspi0, raspi2b, raspi3b or raspi4b)" >&2; return 1 ;;
  esac
}

# board_dtb BOARD DTB: edits a copy of the board's device tree in place so that the guest's
# console is on the mini UART (QEMU's second -serial) and the PL011 is /dev/ttyAMA0, or, for
# the -bluetooth and -uart-off variants, is not.
board_dtb() {
  fdtput -t s "$2" /soc/serial@7e215040 status okay
  # Bluetooth holds the PL011 of a Pi 3, 4 or Zero W until its node goes, as
  # dtoverlay=disable-bt does; the 2B has none.
  case "$1" in
    raspi2b* | *-bluetooth) ;;
    *) fdtput -r "$2" /soc/serial@7e201000/bluetooth ;;
  esac
  [[ $1 != *-uart-off ]] || fdtput -t s "$2" /soc/serial@7e201000 status disabled
  case "${1%%-*}" in
    # QEMU maps nothing of the block at 0x7ef00000 (HDMI and its clocks, interrupts and I2C
    # buses): a driver probing the clock, the interrupt controller or an I2C bus aborts the boot.
    raspi4b)
      for node in clock@7ef00000 interrupt-controller@7ef00100 i2c@7ef04500 i2c@7ef09500 \
                  hdmi@7ef00700 hdmi@7ef05700; do
        fdtput -t s "$2" "/soc/$node" status disabled
      done ;;
    # QEMU 7.2 has no power manager's second register block (ASB), and the kernel panics
    # probing it: the watchdog keeps only its own block.
    raspi0)
      fdtput -t x "$2" /soc/watchdog@7e100000 reg 7e100000 114
      fdtput -t s "$2" /soc/watchdog@7e100000 reg-names pm ;;
  esac
}

# program_triplet PROGRAM: the Debian triplet whose libraries an ARM program needs. It may
# differ from the board's: a 32-bit userland on a 64-bit kernel, as on a Pi 4 or 5.
program_triplet() {
  local header
  header=$(readelf -h "$1")
  case "$header" in
    *AArch64*) echo aarch64-linux-gnu ;;
    *hard-float*) echo arm-linux-gnueabihf ;;
    *) echo arm-linux-gnueabi ;;
  esac
}

# Where downloaded kernels and busybox are kept between runs.
cache_root() { echo "${GNSS_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/gnss-console}"; }

# debian_archive SUITE: the archive this machine's apt takes SUITE from (one-line or deb822
# sources), so that no host is written into the project; empty when there is none.
debian_archive() {
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
    awk -v s="$1" '$1 == "deb" { for (i = 2; i < NF; i++) if ($(i + 1) == s && $i !~ /^\[/) { print $i; exit } }'
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    awk -v s="$1" 'BEGIN { RS = "" } /(^|\n)Types:[^\n]*deb( |\n|$)/ && $0 ~ "Suites:[^\n]* " s "( |\n|$)" {
      if (match($0, /URIs: *[^ \n]+/)) { u = substr($0, RSTART, RLENGTH); sub(/URIs: */, "", u); print u; exit } }'
}

# suite_apt SUITE ARCH: makes, once, a private apt world for SUITE's packages of ARCH (the
# archive the system takes bookworm from, which serves the other suites too) and prints its
# apt.conf, for APT_CONFIG. The system's apt sources stay as they are. Made under another name
# and renamed into place, so that a run beside this one never sees half of it.
suite_apt() {
  local suite=$1 arch=$2 cache archive dir new
  cache=$(cache_root)
  dir="$cache/apt-$suite-$arch"
  if [ ! -e "$dir/apt.conf" ]; then
    archive=$(debian_archive bookworm | head -n 1)
    [ -n "$archive" ] || { echo "no Debian bookworm archive in /etc/apt/sources.list*" >&2; return 1; }
    mkdir -p "$cache"
    new=$(mktemp -d "$cache/apt.XXXXXX")
    mkdir -p "$new"/{lists/partial,archives/partial,no-parts}
    : >"$new/status"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main" >"$new/sources.list"
    suite_apt_conf "$new" "$arch" >"$new/apt.conf"
    APT_CONFIG="$new/apt.conf" apt-get update -q >"$new/update.log" 2>&1 ||
      { echo "apt-get update for $suite failed: $(tail -n 3 "$new/update.log")" >&2; rm -rf "$new"; return 1; }
    suite_apt_conf "$dir" "$arch" >"$new/apt.conf"
    mv -T "$new" "$dir" 2>/dev/null || rm -rf "$new"  # another run's, just as good
  fi
  echo "$dir/apt.conf"
}
suite_apt_conf() {
  cat <<END
Dir::Etc::SourceList "$1/sources.list";
Dir::Etc::SourceParts "$1/no-parts";
Dir::State::Lists "$1/lists";
Dir::State::status "$1/status";
Dir::Cache "$1";
Dir::Cache::archives "$1/archives";
APT::Architectures { "$2"; };
END
}
