#!/bin/sh
# Runs the forecast program with the given arguments and expects status 2
# and a message on standard error that names what is wrong.
#   refuses.sh FORECAST EXPECTED ARG...
forecast=$1 expected=$2
shift 2
err=$("$forecast" "$@" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || { echo "status $status, not 2: forecast $*" >&2; exit 1; }
printf '%s\n' "$err" | grep -qF -- "$expected" || { echo "no '$expected' in: $err" >&2; exit 1; }
