#!/usr/bin/env bash
# Many small files: the plugin's whole task up to the upload (resolution of "logs/*.log"
# under an install tree, then the tar.gz) against `tar -cf - logs | gzip -6` on the same
# files, the two alternating for ROUNDS rounds (default 5). Prints each round, the median
# wall time of each and their ratio, and, where strace is installed, the system calls per
# file of one more plugin run. FILES (default 20000) files of SIZE (default 240) bytes.
# The task names a closed local port as its file server, so it ends right after the
# archive with a refused connection (answer 500) and uploads nothing.
# VELO_PLUGIN names another Linux build of the plugin to time (an older one, say).
# Run it on an otherwise idle machine: tar|gzip spreads over two processes.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELO_PLUGIN:-}" ]; then bash scripts/build.sh >/dev/null; fi
plugin=$(realpath "${VELO_PLUGIN:-build/velo-dray-plugin}")
work=$(mktemp -d /tmp/small-files-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$plugin" "${FILES:-20000}" "${SIZE:-240}" "${ROUNDS:-5}" <<'PY'
import base64, json, os, shutil, statistics, subprocess, sys, time

work, plugin, count, size, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
root = os.path.join(work, "Orvandelium")
logs = os.path.join(root, "logs")
plugin_dir = os.path.join(root, "plugins", "upload")
os.makedirs(logs)
os.makedirs(plugin_dir)
for i in range(count):
    with open(os.path.join(logs, f"agent-{i:06d}.log"), "wb") as f:
        f.write((f"{i:06d} 2026/12/17 10:00:00 INFO upload task step " * 8)[:size - 1].encode() + b"\n")
config = os.path.join(plugin_dir, "cfg.json")
with open(config, "w") as f:
    json.dump({"pluginPath": {"commandUpload": "/ftp/upload"}, "logLevel": "INFO",
               "maxLogFileSizeInMB": 10, "oldLogFileToKeep": 1}, f)
task = {"requestID": "bench", "fileServerURL": "https://127.0.0.1:1/upload", "protocol": "HTTPS",
        "srcPath": ["logs/*.log"], "destPath": "/bench"}
request = ("POST /ftp/upload HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n"
           f"Torvane-Plugin-Task-Input: {base64.b64encode(json.dumps(task).encode()).decode()}\r\n"
           "Content-Length: 0\r\n\r\n").encode()


def run_plugin(prefix=()):
    start = time.monotonic()
    proc = subprocess.run([*prefix, plugin, config], input=request, cwd=plugin_dir, capture_output=True)
    took = time.monotonic() - start
    if b"127.0.0.1:1" not in proc.stdout:
        sys.exit(f"the plugin did not reach the upload: {proc.stdout[:300]!r}")
    return took


def run_tar():
    start = time.monotonic()
    subprocess.run("tar -cf - logs | gzip -6 > /dev/null", shell=True, cwd=root, check=True)
    return time.monotonic() - start


ours, tars = [], []
for r in range(rounds):
    ours.append(run_plugin())
    tars.append(run_tar())
    print(f"round {r + 1}: plugin {ours[-1]:.3f} s, tar|gzip -6 {tars[-1]:.3f} s")
mo, mt = statistics.median(ours), statistics.median(tars)
print(f"{count} files of {size} bytes: plugin {mo:.3f} s, tar|gzip -6 {mt:.3f} s (medians of {rounds}): "
      f"ratio {mo / mt:.2f}x")
if shutil.which("strace"):
    counts = os.path.join(work, "strace.txt")
    run_plugin(["strace", "-f", "-c", "-o", counts])
    total = 0
    for line in open(counts):
        fields = line.split()
        if len(fields) >= 5 and fields[-1] == "total":
            total = int(fields[3])
    print(f"system calls: {total} in all, {total / count:.1f} per file")
PY
