#!/usr/bin/env bash
# Fails when the 32-bit DLL computes with the x87 unit. The arithmetic must be SSE2, so that the
# 32-bit library rounds every operation to double as the other builds do. x87 instructions may
# only move doubles (loads, stores, exchanges: a double result is returned in st(0)), convert
# integers exactly, and change a sign bit (fabs, fchs: the compiler picks them for |x| and -x
# under register pressure even with SSE2 arithmetic; they round nothing and give the bits of
# the SSE2 form for every value but a signalling NaN, which they quiet as any arithmetic would).
#   check_x87.sh <objdump> <dll>
set -euo pipefail
objdump=$1 dll=$2
found=$("$objdump" -d --no-show-raw-insn "$dll" |
  awk -F'\t' 'NF >= 2 {split($2, w, " "); print w[1]}' |
  grep -E '^f' |
  grep -Evx 'f(ld|lds|ldl|ldz|ld1|st|sts|stl|stp|stps|stpl|xch|ild|ildl|ildll|ist|istl|istp|istpl|istpll|isttp|isttpl|isttpll|nstcw|ldcw|nstsw|wait|ninit|abs|chs)' |
  sort | uniq -c || true)
if [ -n "$found" ]; then
  echo "x87 arithmetic in $dll:"
  echo "$found"
  exit 1
fi
moves=$("$objdump" -d --no-show-raw-insn "$dll" | awk -F'\t' 'NF >= 2 {split($2, w, " "); print w[1]}' |
  grep -cE '^f' || true)
echo "no x87 arithmetic in $(basename "$dll") ($moves x87 moves, conversions and sign changes)"
