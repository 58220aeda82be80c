#!/usr/bin/env bash
# Fails unless the shared library's dynamic symbol table defines exactly the entry points given
# after the library's path, and nothing else of the library's own.
set -euo pipefail
lib=$1
shift
want=$(printf '%s\n' "$@" | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
if [ "$have" != "$want" ]; then
  echo "exported symbols of $lib differ from the entry points"
  echo "--- wanted"; echo "$want"
  echo "--- found"; echo "$have"
  exit 1
fi
echo "exports of $(basename "$lib"): $(echo $have)"
