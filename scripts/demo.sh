#!/usr/bin/env bash
# One real upload, exactly as the agent runs the plugin: a sample install tree, the
# bundled HTTPS file server on 127.0.0.1, the plugin started with its configuration
# path as argument 1 and the request on standard input. Prints the answer and where the
# file server stored the archive.
#
#   bash scripts/demo.sh             the Linux program (build/velo-dray-plugin)
#   bash scripts/demo.sh --windows   the shipped i686 Windows program under 32-bit wine
#                                    (build-win32/velo-dray-plugin.exe), through
#                                    scripts/windows/win32-guest.sh: in the 32-bit guest, file
#                                    server included, where this kernel refuses 32-bit
#                                    code (the first run builds the guest image)
set -euo pipefail
windows=false
case "${1:-}" in
  "") ;;
  --windows) windows=true ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac
echo "demo: this run makes a fresh test CA and trusts it only until the demo ends (it is removed from the system trust store on exit)"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "demo: building" >&2
if [ "$windows" = true ]; then
  WINDOWS_ARCHS=i686 bash scripts/build-windows.sh >/dev/null
  program="$PWD/build-win32/velo-dray-plugin.exe"
else
  bash scripts/build.sh >/dev/null
  program="$PWD/build/velo-dray-plugin"
fi

if [ "$windows" = true ]; then
  # In the 32-bit guest where this kernel refuses 32-bit code (the bundled file server
  # runs there too); a throwaway wine prefix where it runs natively.
  # VELO_DEMO_KEEP keeps the sample tree in a host folder the guest shares.
  keep_share=()
  keep_env=()
  if [ -n "${VELO_DEMO_KEEP:-}" ]; then
    keep=$(mktemp -d /tmp/velo-dray-demo-keep.XXXXXX)
    keep_share=(--share "$keep")
    keep_env=(TMPDIR="$keep")
  fi
  bash scripts/windows/win32-guest.sh "${keep_share[@]}" -- env "${keep_env[@]}" bash -c \
    '. scripts/windows/wine-env.sh && trap wine_stop EXIT && WINE="$WINE" VELO_PLUGIN="$1" python3 scripts/demo_upload.py' \
    demo "$program"
else
  VELO_PLUGIN="$program" python3 scripts/demo_upload.py
fi
