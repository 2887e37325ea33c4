#!/usr/bin/env bash
# Runs one command with the HTTPS client's TLS test endpoints up (tests/tls_server.py):
# a test CA is trusted by the system for the duration, and VELO_TLS_TEST_URL,
# VELO_TLS_UNTRUSTED_URL, VELO_TLS_WRONG_HOST_URL, the single-version endpoints
# VELO_TLS12_ONLY_URL, VELO_TLS11_ONLY_URL and VELO_TLS10_ONLY_URL, and the misbehaving
# VELO_TLS_ENDLESS_HEAD_URL and VELO_TLS_DRIP_HEAD_URL are exported to the command.
# Exits with the command's status; the server stops and the CA leaves the trust store
# whatever the outcome. Needs root (the system trust store) and python3 with openssl.
#
#   scripts/with-tls-server.sh ctest --test-dir build --output-on-failure
#   scripts/with-tls-server.sh wine64 build-win64/velo-dray-plugin-tests.exe
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
env_file=$(mktemp)
rm -f "$env_file"

python3 "$root/tests/tls_server.py" --env-file "$env_file" &
server=$!
stop() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$env_file" "$env_file.tmp"
  # A server killed too hard to clean up leaves its CA behind; it goes here.
  python3 "$root/tests/e2e/testca.py" --remove-stale
}
trap stop EXIT

# Making the CA and rebuilding the trust store takes a few seconds.
for _ in $(seq 1 1800); do
  [ -s "$env_file" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "$0: the TLS test server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$env_file" ]; then
  echo "$0: the TLS test server gave no URLs within 180 s" >&2
  exit 1
fi
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a

status=0
"$@" || status=$?
exit "$status"
