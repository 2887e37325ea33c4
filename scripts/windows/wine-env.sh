# Sourced by the scripts that run Windows programs under wine: a throwaway folder for this
# run's prefixes (a 32-bit one for the i686 program, a 64-bit one for the x86_64 one,
# each made when first needed) and one wineserver per prefix, all gone again when the
# caller runs wine_stop (on exit). In the 32-bit guest (scripts/windows/win32-guest.sh) the
# i686 program runs in the guest's own warm prefix instead (VELO_WIN32_PREFIX), which
# vanishes with the guest.
# Defines:
#   WINE          the command that runs a Windows program (scripts/windows/wine-run), which picks
#                 the loader and the prefix by the program's PE type;
#   WINE32_RUNS   true when this machine can run the 32-bit loader, else false;
#   wine_stop     stops the wineservers and removes the prefixes.
_velo_harness=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINE="$_velo_harness/wine-run"
. "$_velo_harness/probe.sh"
if [ ! -x /usr/lib/wine/wineserver ]; then
  echo "/usr/lib/wine/wineserver not found (Debian package wine64 or wine32)" >&2
  exit 1
fi
WINE32_RUNS=false
if wine32_runs; then WINE32_RUNS=true; fi
VELO_WINE_ROOT=$(mktemp -d /tmp/velo-wine.XXXXXX)
export VELO_WINE_ROOT WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_stop() {
  local prefix
  for prefix in "$VELO_WINE_ROOT"/win32 "$VELO_WINE_ROOT"/win64; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  done
  rm -rf "$VELO_WINE_ROOT"
}
