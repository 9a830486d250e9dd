#!/bin/sh
# Starts or stops the wine session the Windows tests run in: wine-session.sh start|stop PREFIX [LINGER]
#
# start: a persistent wineserver (without one every test program pays about 3 s for wine to start
#        and stop), then one throw-away program so that the prefix's background services start now,
#        with their output away from CTest's pipes (a test whose program started them would otherwise
#        wait until they end). The first start of a new prefix creates it (a few seconds, ~700 MB).
#        LINGER: seconds the server stays once no program runs (default: until stopped).
# stop:  ends the server and the services.
set -eu
action=$1
export WINEPREFIX="$2"
linger="${3:-}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d"

case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    # Fails when a server already runs for this prefix, which serves as well.
    wineserver "-p${linger}" </dev/null >/dev/null 2>&1 || true
    wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
