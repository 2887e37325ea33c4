# Sourced by the scripts that run Windows programs under wine64: a throwaway prefix for
# this run, one wineserver for all of it, and both gone again when the caller exits.
# The 32-bit loader cannot run on these machines; wine64 runs the x86_64 build.
# Defines WINE (the loader to call) and wine_stop (also run on exit).

WINE=/usr/lib/wine/wine64
if [ ! -x "$WINE" ]; then WINE=$(command -v wine64 || true); fi
if [ -z "$WINE" ]; then
  echo "wine64 not found (Debian package wine64)" >&2
  exit 1
fi
WINEPREFIX=$(mktemp -d /tmp/velo-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINESERVER=/usr/lib/wine/wineserver
if [ ! -x "$WINESERVER" ]; then WINESERVER=$(command -v wineserver || echo wineserver); fi
wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
# A wineserver started by a test would inherit the test's pipes and keep its reader
# waiting; starting it here, with its output going nowhere, avoids that.
"$WINESERVER" -p >/dev/null 2>&1 </dev/null
"$WINE" wineboot -i >/dev/null 2>&1 </dev/null || true
