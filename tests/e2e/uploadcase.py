"""The fixture the upload cases share: one test CA trusted for the whole run, a local
HTTPS file server per test class, and for each test an install tree with the plugin's
folder inside it, where the agent starts the plugin."""

from fileserver import FileServer
from harness import FILE_SERVER_HOST, PluginTestCase, program_path
from testca import open_trusted_ca

_ca = None


def trusted_ca():
    """The run's test CA, made and trusted on first use. Rebuilding the trust store is
    slow, so every module shares it; it leaves the store when the process ends."""
    global _ca
    if _ca is None:
        _ca = open_trusted_ca()
    return _ca


class UploadCase(PluginTestCase):
    """self.root (the install root, holding FILES), self.plugin_dir (the working
    directory), self.config, self.archive (the temporary archive's host path) and
    self.archive_name (its path as the plugin names it); cls.ca and cls.server."""

    FILES = {"logs/agent.log": "agent started\n" * 50}

    @classmethod
    def setUpClass(cls):
        cls.ca = trusted_ca()
        cls.server = FileServer(cls.ca.cert, cls.ca.key, host=FILE_SERVER_HOST).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.server.remove_files()

    def setUp(self):
        super().setUp()
        self.server.answers = []
        self.server.requests.clear()
        self.root = self.make_install_tree(self.FILES)
        self.plugin_dir = self.root / "plugins" / "upload"
        self.plugin_dir.mkdir(parents=True)
        self.config = self.write_config(name="Orvandelium/plugins/upload/cfg.json")
        self.archive = self.plugin_dir / "temp" / "AgentFile.tar.gz"
        # The working directory in the system's form, joined with "/" on every system.
        self.archive_name = program_path(self.plugin_dir) + "/temp/AgentFile.tar.gz"
