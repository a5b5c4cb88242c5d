# The emulated boards: what each one needs from Debian and from the build (sourced by tests/pi/*).
# board_vars BOARD sets: arch (Debian), triplet, kernel_meta, dtb_name, qemu, machine, preset.
board_vars() {
  case "$1" in
    raspi2b)
      arch=armhf triplet=arm-linux-gnueabihf kernel_meta=linux-image-armmp
      dtb_name=bcm2836-rpi-2-b.dtb qemu=qemu-system-arm machine=raspi2b preset=armhf ;;
    raspi3b)
      arch=arm64 triplet=aarch64-linux-gnu kernel_meta=linux-image-arm64
      dtb_name=broadcom/bcm2837-rpi-3-b.dtb qemu=qemu-system-aarch64 machine=raspi3b preset=arm64 ;;
    *) echo "unknown board '$1' (raspi2b or raspi3b)" >&2; return 1 ;;
  esac
}

# Where downloaded kernels and busybox are kept between runs.
cache_root() { echo "${GNSS_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/gnss-console}"; }
