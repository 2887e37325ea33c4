#!/usr/bin/env bash
# One real upload, exactly as the agent runs the plugin: a sample install tree, the
# bundled HTTPS file server on 127.0.0.1, the plugin started with its configuration
# path as argument 1 and the request on standard input. Prints the answer and where the
# file server stored the archive.
#
#   bash scripts/demo.sh             the Linux program (build/velo-dray-plugin)
#   bash scripts/demo.sh --windows   the shipped i686 Windows program under 32-bit wine
#                                    (build-win32/velo-dray-plugin.exe); on a machine
#                                    that cannot run 32-bit x86 code, the x86_64 one
#                                    under wine64 instead, which the demo says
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
  # A throwaway wine prefix and one wineserver, both gone when the demo ends.
  . scripts/wine-env.sh
  trap wine_stop EXIT
  export WINE
  if [ "$WINE32_RUNS" = true ]; then
    WINDOWS_ARCHS=i686 bash scripts/build-windows.sh >/dev/null
    program="$PWD/build-win32/velo-dray-plugin.exe"
  else
    echo "demo: this machine cannot run 32-bit x86 code; running the x86_64 build of the program instead"
    WINDOWS_ARCHS=x86_64 bash scripts/build-windows.sh >/dev/null
    program="$PWD/build-win64/velo-dray-plugin.exe"
  fi
else
  bash scripts/build.sh >/dev/null
  program="$PWD/build/velo-dray-plugin"
fi

VELO_PLUGIN="$program" python3 - "$PWD" <<'PY'
import base64, json, os, shutil, subprocess, sys, tarfile, tempfile

repo = sys.argv[1]
sys.path.insert(0, os.path.join(repo, "tests", "e2e"))
from harness import BINARY, FILE_SERVER_HOST, command, program_path
from fileserver import FileServer
from testca import TestCA, remove_stale

work = tempfile.mkdtemp(prefix="velo-dray-demo-")
install = os.path.join(work, "Program Files", "Orvandelium")
plugin_dir = os.path.join(install, "plugins", "upload")
os.makedirs(plugin_dir)
for rel, text in {"logs/agent.log": "agent started\nagent idle\n",
                  "logs/plugin.log": "plugin ready\n",
                  "conf/agent.json": '{"mode": "demo"}\n',
                  "../SetupLogs/install.log": "setup finished\n"}.items():
    path = os.path.normpath(os.path.join(install, rel))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
config = os.path.join(plugin_dir, "velo-dray_agent_plugin_cfg.json")
with open(config, "w") as f:
    json.dump({"pluginPath": {"commandUpload": "/ftp/upload"}, "logLevel": "INFO",
               "maxLogFileSizeInMB": 10, "oldLogFileToKeep": 1}, f, indent=2)
print(f"demo: sample install tree at {install}")

remove_stale()
with TestCA() as ca:
    ca.trust()
    store = os.path.join(work, "fileserver-store")
    with FileServer(ca.cert, ca.key, store, host=FILE_SERVER_HOST) as server:
        print(f"demo: file server listening on {server.url('/')} (certificate from the test CA)")
        task = {"requestID": "demo-request-1", "fileServerURL": server.url("/upload"), "protocol": "HTTPS",
                "srcPath": ["logs/*.log", "conf/agent.json", "InstallationLogs"], "destPath": "/demo/agent-files"}
        encoded = base64.b64encode(json.dumps(task).encode()).decode()
        request = ("POST /ftp/upload HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: demo-txn-1\r\n"
                   f"Torvane-Plugin-Task-Input: {encoded}\r\nContent-Length: 0\r\n\r\n").encode()
        args = command(BINARY, program_path(config))
        print(f"demo: running {' '.join(args)} in {plugin_dir}")
        proc = subprocess.run(args, input=request, cwd=plugin_dir, capture_output=True, timeout=120)
    print("\n--- the plugin's log (standard error) ---")
    print(proc.stderr.decode("utf-8", "replace").rstrip())
    print("\n--- the answer the agent reads (standard output) ---")
    print(proc.stdout.decode("utf-8", "replace"))
    print("---")
for rec in server.requests:
    if rec.location:
        print(f"demo: the file server stored the archive at {rec.location}")
        with tarfile.open(rec.location, "r:gz") as tar:
            for m in tar.getmembers():
                print(f"demo:   {m.name} ({m.size} bytes)")
    for err in rec.errors:
        print(f"demo: the file server rejected the upload: {err}")
    if rec.body_path:
        os.remove(rec.body_path)
left = os.path.exists(os.path.join(plugin_dir, "temp", "AgentFile.tar.gz"))
print(f"demo: the plugin's temporary archive was {'left in place' if left else 'deleted after the upload'}")
print("demo: the test CA is out of the trust store again and its keys are gone")
if os.environ.get("VELO_DEMO_KEEP"):
    print(f"demo: kept the sample tree and the stored archive under {work}")
else:
    shutil.rmtree(work)
    print(f"demo: removed {work} (set VELO_DEMO_KEEP=1 to keep the sample tree and the stored archive)")
sys.exit(0 if proc.returncode == 0 and any(r.location for r in server.requests) else 1)
PY
