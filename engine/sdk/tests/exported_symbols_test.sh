#!/usr/bin/env bash
# Usage: exported_symbols_test.sh <libkestrane.so> <Kstr.hpp>
# The shared library's dynamic symbol table defines the functions the C header declares, and nothing else.
set -euo pipefail
library=$1
header=$2
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
declared=$(grep -oE '\bkstr[A-Za-z0-9]+\(' "$header" | tr -d '(' | sort -u)
if [[ -z "$declared" ]]; then
  echo "no kstr function found in $header" >&2
  exit 1
fi
if [[ "$exported" != "$declared" ]]; then
  echo "exported by $library and declared in $header differ (< exported only, > declared only):" >&2
  diff <(echo "$exported") <(echo "$declared") >&2 || true
  exit 1
fi
echo "$(wc -l <<<"$exported") functions exported, as declared"
