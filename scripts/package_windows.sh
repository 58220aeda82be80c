#!/usr/bin/env bash
# DRAFT: completed once the Windows build lands.
set -euo pipefail
echo "SKIPPED: the Windows zip (not yet)"
