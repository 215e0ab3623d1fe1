#!/bin/sh
# Runs a test program on a private session bus whose service folder the
# tests write into: $LINKMODULE_BUS_DATA/dbus-1/services.
# Usage: bus_test.sh PROGRAM [ARGUMENT...]
set -u
command -v dbus-run-session >/dev/null || { echo "no dbus-run-session: skipped"; exit 0; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" LINKMODULE_BUS_DATA="$work/data"
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
dbus-run-session -- "$@"
