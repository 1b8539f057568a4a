#!/bin/sh
# Runs a Windows program under Wine in the prefix named by WINEPREFIX,
# creating the prefix on first use. No display is needed for console
# programs.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix folder}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Several tests may start at once: one of them creates the prefix.
    flock "$WINEPREFIX/.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
fi
exec wine "$@"
