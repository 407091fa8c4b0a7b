#!/bin/sh
# The cost of an --update-all run with no news, for two builds of the
# program side by side (e.g. before and after a change to what a run does at
# its end): 20 partner rows whose pages and engines refuse the connection at
# once (127.0.0.1:9), no pause between rows; each program on a data folder of
# its own, their runs alternating, wall time per run.
# Usage: bench/no_news_run.sh BEFORE_PROGRAM AFTER_PROGRAM   (ROUNDS=30)
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BEFORE_PROGRAM AFTER_PROGRAM" >&2; exit 64; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/before"
cp "$2" "$work/after"
cd "$work"
printf 'domain,name,target,keyword\n' >rows.csv
for i in $(seq 1 20); do printf '127.0.0.1:9/p%d,n%d,mysite.example,kw\n' "$i" "$i" >>rows.csv; done
for b in before after; do
  mkdir "data-$b"
  ./$b --data "data-$b" --import rows.csv 2>/dev/null
  printf 'baidu=127.0.0.1:9\ngoogle=127.0.0.1:9\nsoso=127.0.0.1:9\nyahoo=127.0.0.1:9\n' >"data-$b/engines.txt"
  echo 0 >"data-$b/mirtal.txt"
  ./$b --data "data-$b" --update-all >/dev/null 2>&1 || true # the store made, the first run's news told
  : >"times-$b"
done
for round in $(seq 1 "${ROUNDS:-30}"); do
  for b in before after; do
    s=$(date +%s%N)
    ./$b --data "data-$b" --update-all >/dev/null 2>&1 || true
    e=$(date +%s%N)
    echo $(((e - s) / 1000)) >>"times-$b"
  done
done
for b in before after; do
  sort -n "times-$b" | awk -v b="$b" '{ a[NR] = $1; s += $1 }
    END { printf "%s: median %.1f ms, mean %.1f ms over %d runs\n", b, a[int((NR + 1) / 2)] / 1000, s / NR / 1000, NR }'
done
