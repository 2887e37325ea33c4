# shellcheck shell=bash
# Sourced: whether a wine loader can start on this machine. The 32-bit loader needs a
# kernel that runs 32-bit x86 code; a kernel built without it (or with it switched off)
# refuses the loader with "Exec format error", and wine's WoW64 mode does not start
# there either.
#   wine_loader_runs LOADER   true when LOADER starts here
#   wine32_runs               true when the 32-bit loader (/usr/lib/wine/wine) starts here
wine_loader_runs() { "$1" --version >/dev/null 2>&1 </dev/null; }
wine32_runs() { wine_loader_runs /usr/lib/wine/wine; }
