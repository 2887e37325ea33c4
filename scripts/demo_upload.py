"""The demo's one real upload (scripts/demo.sh runs it): a sample install tree, the
bundled HTTPS file server with a fresh test CA trusted for the run, the plugin named by
VELO_PLUGIN started with its configuration path as argument 1 and the request on
standard input. Prints the answer and where the file server stored the archive; exits
0 when the upload landed."""
import base64, json, os, shutil, subprocess, sys, tarfile, tempfile

repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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
