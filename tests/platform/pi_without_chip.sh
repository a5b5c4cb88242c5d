#!/usr/bin/env bash
# The pi-board program on a machine with no GPIO chip: one stderr line, the set-up failure
# line on stdout and nothing else, exit status 1.
# usage: pi_without_chip.sh PROGRAM, or a command that runs it (valgrind ... PROGRAM)
set -u
if compgen -G "/dev/gpiochip*" >/dev/null; then
  echo "skipped: this machine has GPIO chips"
  exit 77
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err" </dev/null
status=$?
fail=0
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; fail=1; }
printf 'set wiringPi lib failed\t!!! \r\n' | cmp -s - "$out" || { echo "stdout:"; od -c "$out"; fail=1; }
expected='gnss-console: no Raspberry Pi GPIO chip found among /dev/gpiochip*: No such device (not a Raspberry Pi, or its kernel has no GPIO character device)'
[ "$(cat "$err")" = "$expected" ] && [ "$(wc -l <"$err")" -eq 1 ] || { echo "stderr:"; cat "$err"; fail=1; }
exit $fail
