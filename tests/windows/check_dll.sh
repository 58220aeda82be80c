#!/usr/bin/env bash
# Fails unless the DLL's tables are what a host may rely on: its export table names exactly the
# entry points given, it imports from no DLL outside the allowed system DLLs, and it runs
# nothing of its own when loaded or unloaded (entry point 0, no TLS directory and so no TLS
# callbacks, no constructor or CRT initialisation sections).
#   check_dll.sh <objdump> <dll> <allowed imports, comma separated> <export>...
set -euo pipefail
objdump=$1 dll=$2 allowed=$3
shift 3
headers=$("$objdump" -p "$dll")
sections=$("$objdump" -h "$dll")
status=0

want=$(printf '%s\n' "$@" | sort)
have=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
            on && /^\t\[ *[0-9]+\] / {print $NF; next}
            on {on = 0}' <<<"$headers" | sort)
if [ "$have" != "$want" ]; then
  echo "export table of $dll differs from the entry points"
  echo "--- wanted"; echo "$want"; echo "--- found"; echo "$have"
  status=1
fi

imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers" | sort -u)
for name in $imports; do
  if ! tr ',' '\n' <<<"$allowed" | grep -qixF "$name"; then
    echo "$dll imports from $name, which is not a system DLL"
    status=1
  fi
done

entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
if [ -z "$entry" ] || [ $((16#$entry)) -ne 0 ]; then
  echo "$dll has an entry point ($entry): the loader would run code of the library's"
  status=1
fi
tls=$(awk '/Thread Storage Directory/ {print $3, $4}' <<<"$headers")
if [ "$tls" != "00000000 00000000" ] && [ "$tls" != "0000000000000000 00000000" ]; then
  echo "$dll has a TLS directory ($tls): its callbacks would run at load"
  status=1
fi
if grep -Eq ' \.(tls|CRT|ctors|dtors|init_array|fini_array)' <<<"$sections"; then
  echo "$dll has start-up sections:"
  grep -E ' \.(tls|CRT|ctors|dtors|init_array|fini_array)' <<<"$sections"
  status=1
fi

if [ $status -eq 0 ]; then
  echo "exports of $(basename "$dll"): $(echo $have)"
  echo "imports: $(for name in $imports; do
    echo -n "$name ($(awk -v d="$name" '/DLL Name:/ {on = ($3 == d); next}
      on && /^\t[0-9a-f]+\t +[0-9]+ / {printf "%s%s", sep, $3; sep = " "}
      on && /^$/ {on = 0}' <<<"$headers")) "; done)"
  echo "entry point 0, no TLS directory, no start-up sections"
fi
exit $status
