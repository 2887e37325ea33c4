#!/usr/bin/env bash
# Signs the Windows programs (Authenticode, with osslsigncode) in place. It must be the
# very last step of a build: stripping or embedding symbols afterwards would change the
# signed bytes and break the signature.
#
#   bash scripts/sign-windows.sh [PROGRAM...]
#
# Without arguments it signs build-win32/velo-dray-plugin.exe and
# build-win64/velo-dray-plugin.exe. Settings come from the environment:
#   VELO_SIGN_CERT            the code-signing certificate, with its intermediates (PEM or DER)
#   VELO_SIGN_KEY             its private key
#   VELO_SIGN_KEY_PASS_FILE   optional: a file whose first line is the key's password
#   VELO_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp authority, so the signature
#                             outlives the certificate
#   VELO_SIGN_CA_FILE         optional: trusted roots (PEM) for the check after signing
#                             (default: osslsigncode's, the system's bundle)
#   VELO_SIGN_TSA_CA_FILE     optional: trusted roots (PEM) of the time-stamp authority
# Without VELO_SIGN_CERT and VELO_SIGN_KEY it says so and leaves the programs as they
# are. The password only ever travels in its file: never on a command line, never in
# the output.
#
# Each program is signed into a temporary file beside it, the signature is verified
# there, and only then does the file replace the program, so a failed run never leaves
# a half-signed program behind. A program that is signed already gets a new signature
# in place of the old one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
me=$(basename "$0")

if [ -z "${VELO_SIGN_CERT:-}" ] && [ -z "${VELO_SIGN_KEY:-}" ]; then
  echo "$me: VELO_SIGN_CERT and VELO_SIGN_KEY are not set; nothing is signed" >&2
  exit 0
fi
if [ -z "${VELO_SIGN_CERT:-}" ] || [ -z "${VELO_SIGN_KEY:-}" ]; then
  echo "$me: VELO_SIGN_CERT and VELO_SIGN_KEY must be set together" >&2
  exit 2
fi
for var in VELO_SIGN_CERT VELO_SIGN_KEY VELO_SIGN_KEY_PASS_FILE VELO_SIGN_CA_FILE VELO_SIGN_TSA_CA_FILE; do
  file=${!var:-}
  if [ -n "$file" ] && [ ! -r "$file" ]; then
    echo "$me: $var names $file, which cannot be read" >&2
    exit 2
  fi
done
if ! command -v osslsigncode >/dev/null; then
  echo "$me: osslsigncode not found (Debian package osslsigncode)" >&2
  exit 1
fi

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=("$root/build-win32/velo-dray-plugin.exe" "$root/build-win64/velo-dray-plugin.exe")
fi

sign_args=(-certs "$VELO_SIGN_CERT" -key "$VELO_SIGN_KEY" -h sha256 -n "velo-dray-plugin")
if [ -n "${VELO_SIGN_KEY_PASS_FILE:-}" ]; then sign_args+=(-readpass "$VELO_SIGN_KEY_PASS_FILE"); fi
if [ -n "${VELO_SIGN_TIMESTAMP_URL:-}" ]; then sign_args+=(-ts "$VELO_SIGN_TIMESTAMP_URL"); fi
verify_args=()
if [ -n "${VELO_SIGN_CA_FILE:-}" ]; then verify_args+=(-CAfile "$VELO_SIGN_CA_FILE"); fi
if [ -n "${VELO_SIGN_TSA_CA_FILE:-}" ]; then verify_args+=(-TSA-CAfile "$VELO_SIGN_TSA_CA_FILE"); fi

temp=""
trap 'if [ -n "$temp" ]; then rm -rf "$temp"; fi' EXIT
for program in "${programs[@]}"; do
  if [ ! -f "$program" ]; then
    echo "$me: $program does not exist" >&2
    exit 1
  fi
  # A folder of its own beside the program: the same file system, so the rename
  # that puts the signed file in place is atomic.
  temp=$(mktemp -d "$(dirname "$program")/.signing.XXXXXX")
  signed="$temp/$(basename "$program")"
  log=$(osslsigncode sign "${sign_args[@]}" -in "$program" -out "$signed" 2>&1) || {
    echo "$log" >&2
    echo "$me: signing $program failed" >&2
    exit 1
  }
  log=$(osslsigncode verify "${verify_args[@]}" -in "$signed" 2>&1) || {
    echo "$log" >&2
    echo "$me: the signature of $program does not verify; the program is left unsigned" >&2
    exit 1
  }
  chmod --reference="$program" "$signed"
  mv -f "$signed" "$program"
  rm -rf "$temp"
  temp=""
  echo "$me: signed $program"
done
