# One emulated board's run and the checks shared by the levels that boot one (sourced by
# tests/pi/system-test and tests/pi/debian-test). The caller sets, besides board_vars: board,
# host (the host build with gnss-sim), log (the replayed receiver log), passes, work (kept for a
# look), uart (the socket's path, short), boot_limit_s, init_limit_s, boot_tries, and fail();
# it may define guest_progress, called at each look at the guest's console (10 a second).

# guest_qemu: the board's QEMU, from where tests/pi/fetch-qemu unpacked it when the system's
# is not the one (firmware from there too, and no audio, which would load the system QEMU's
# modules).
guest_qemu() {
  [ -n "$qemu_suite" ] || return 0
  local qemu_root
  qemu_root=$("$here/fetch-qemu" "$qemu_suite")
  qemu=$qemu_root/usr/bin/$qemu
  qemu_args+=(-L "$qemu_root/usr/share/qemu" -audio none)
}

# guest_boot KERNEL DTB INITRD APPEND: boots the guest against a fresh gnss-sim, again when the
# boot hangs before the guest's init speaks (at most boot_tries times; a check that fails is
# never retried), until the guest says it is done. Sets tries and elapsed (s, the last boot).
guest_boot() {
  tries=1
  until guest_boot_once "$@"; do
    [ $tries -lt $boot_tries ] || fail "the guest's init did not start in ${init_limit_s} s, $tries times"
    echo "$(basename "$0") $board: the boot hung (no word from init in ${init_limit_s} s); trying again"
    cp "$work/console.log" "$work/console-hung-$tries.log" 2>/dev/null || true
    tries=$((tries + 1))
  done
  grep -aq '^gnss-test: done' "$work/console.log" || fail "the guest did not finish in ${boot_limit_s} s"
  guest_facts
}

# guest_boot_once KERNEL DTB INITRD APPEND: one run; fails only when the guest's init never
# spoke (a hung boot), which is worth another try.
guest_boot_once() {
  local kernel=$1 dtb=$2 initrd=$3 append=$4
  rm -f "$uart" "$work/wire" "$work/console.log"
  # Silent until the program's two commands, so the program reads the two answers and then
  # the log (or the board's own output) from its start, and nothing reaches the port before
  # the program has made it raw.
  local source=(--replay "$log" --loop)
  [ ${#sim_source[@]} -eq 0 ] || source=("${sim_source[@]}")
  "$host/sim/gnss-sim" --socket "$uart" "${source[@]}" --wait-for-command=2 \
    --record "$work/wire" >/dev/null 2>"$work/sim.err" &
  local sim=$!
  for _ in $(seq 500); do [ -S "$uart" ] && break; sleep 0.01; done
  [ -S "$uart" ] || fail "gnss-sim made no socket: $(cat "$work/sim.err")"

  local started
  started=$(date +%s.%N)
  "$qemu" -M "$machine" "${qemu_args[@]}" -kernel "$kernel" -dtb "$dtb" -initrd "$initrd" \
    -append "${port_console:+console=$port_console }console=$console $append" -serial "unix:$uart" -serial "file:$work/console.log" \
    -display none -monitor none -no-reboot >"$work/qemu.out" 2>&1 &
  local vm=$! hung=0
  # Not every board's QEMU ends on the guest's poweroff: the guest says when it is done.
  for tick in $(seq $((boot_limit_s * 10))); do
    grep -aq '^gnss-test: done' "$work/console.log" 2>/dev/null && break
    kill -0 $vm 2>/dev/null || break
    if [ $tick -ge $((init_limit_s * 10)) ] && ! grep -aq '^gnss-test: ' "$work/console.log" 2>/dev/null; then
      hung=1
      break
    fi
    [ "$(type -t guest_progress)" != function ] || guest_progress
    sleep 0.1
  done
  kill $vm 2>/dev/null || true
  wait $vm 2>/dev/null || true
  kill -INT $sim 2>/dev/null || true  # it may have gone with its peer
  wait $sim 2>/dev/null || true
  elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
  return $hung
}

# The guest's "gnss-test:" lines (facts), without the console's CRs.
guest_facts() {
  tr -d '\r' <"$work/console.log" >"$work/console.txt"
  sed -n 's/^gnss-test: //p' "$work/console.txt" >"$work/facts"
}
fact() { grep -a "^$1" "$work/facts" || true; }
# block NAME: the bytes the guest sent base64-encoded between "NAME-begin" and "NAME-end".
block() { sed -n "/^gnss-test: $1-begin\$/,/^gnss-test: $1-end\$/p" "$work/console.txt" | sed '1d;$d' | base64 -d; }
expect() {  # expect WHAT PATTERN LINE...: every line matches the extended regular expression
  local what=$1 pattern=$2
  shift 2
  [ $# -gt 0 ] || fail "$what: no such line from the guest"
  for line in "$@"; do [[ $line =~ $pattern ]] || fail "$what: '$line'"; done
}
expect_fact() {  # expect_fact WHAT PATTERN PREFIX: the same for the guest's lines with PREFIX
  local lines
  mapfile -t lines < <(fact "$3")
  expect "$1" "$2" "${lines[@]}"
}

# What the program says of gnss-sim's answer to its 400 ms: at 9600 baud the receiver cannot
# carry the program's sentences that often.
refused_interval="gnss-console: receiver on serial port /dev/ttyAMA0: \$PMTK220,400 answered with flag 2, a valid command it could not carry out (the receiver keeps its own output interval)"

# check_run OUT ERR STDERR...: the program's stdout is the start-up, $passes or more passes of
# the replayed log byte for byte and the stop line; its first chunk the two answers and the
# log's first line; on stderr the lines STDERR and nothing more (none: nothing at all). With the board's own sim_source, the passes are checked by the reader's rules alone,
# and the first chunk is the answers and that output's first sentence (GLL, first in PMTK314's
# order).
check_run() {
  local out=$1 err=$2
  shift 2
  local stream=(--stream "$log") start=$'$GNRMC,,V,,,,,,,,,,N*4D\r\n'
  [ ${#sim_source[@]} -eq 0 ] || stream=() start=$'$GNGLL,,,,,000000.000,V,N*64\r\n'
  "$here/check-passes" "$out" $passes --stopped "${stream[@]}" || fail "console output"
  local first=$'$PMTK001,220,2*31\r\n$PMTK001,314,3*36\r\n'$start startup
  startup=$(head -n 5 "$out" | wc -c)
  cmp -s <(printf %s "$first") <(tail -c +$((startup + 1)) "$out" | head -c ${#first}) ||
    fail "console output: the first chunk is not the two answers and the receiver's start"
  if [ $# -eq 0 ]; then
    [ ! -s "$err" ] || fail "the program wrote to stderr: $(cat "$err")"
  else
    cmp -s "$err" <(printf '%s\n' "$@") || fail "stderr: '$(cat "$err")', wanted '$(printf '%s\n' "$@")'"
  fi
}

# check_wire: the receiver got the two commands, framed, in order, the second after the first
# one's pause (200 ms in the program; the emulated UART can only bunch bytes up, by well
# under 100 ms), and nothing else: it was silent until then, and a raw port echoes nothing.
# With a kernel console on the port (port_console), the kernel's log came first, whole lines
# before the program ran (the guest's init turns the console's messages off).
check_wire() {
  local wire n gap kernel=0
  mapfile -t wire <"$work/wire"
  if [ -n "$port_console" ]; then
    while [ $kernel -lt ${#wire[@]} ] && ! [[ ${wire[$kernel]} =~ ^[0-9.]+\ [0-9.]+\ \$PMTK ]]; do
      kernel=$((kernel + 1))
    done
    [[ " ${wire[*]:0:kernel} " == *' Booting Linux on physical CPU '* ]] ||
      fail "wire: no kernel log before the commands: $(head -n 3 "$work/wire")"
    wire=("${wire[@]:kernel}")
  fi
  n=${#wire[@]}
  [ $n -eq 2 ] || fail "wire: $n lines received, wanted the two commands alone: $(cat "$work/wire")"
  expect "first command" '^[0-9.]+ [0-9.]+ \$PMTK220,400\*2A\\r\\n$' "${wire[0]}"
  expect "second command" '^[0-9.]+ [0-9.]+ \$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0\*29\\r\\n$' "${wire[1]}"
  gap=$(awk -v a="$(echo "${wire[0]}" | cut -d' ' -f2)" -v b="${wire[1]%% *}" 'BEGIN {printf "%.3f", b - a}')
  awk -v gap="$gap" 'BEGIN {exit !(gap >= 0.1)}' || fail "wire: only ${gap} s between the commands"
}
