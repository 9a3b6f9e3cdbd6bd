"""The company server and headless peers of a window test.

Server runs `zprov-server serve` on free loopback ports over its own data folder, filled with the
demo organisation (or left to the test's administration commands). Peer is one `zprov-cli` run
whose JSON lines can be waited for. Both are owned by the GuiSession that started them.
"""

import json
import os
import re
import secrets
from dataclasses import dataclass

from .app import CONFIG_FILE
from .process import Proc, ProcessError

SERVER_START_S = 30.0
ADMIN_S = 60.0
CLI_TIMEOUT_S = 30  # the CLI's own bound on server answers


@dataclass
class Account:
    login: str
    password: str
    user_id: str
    name: str
    department: str


class Peer:
    """One `zprov-cli` process logged in as `login`; stdout lines are JSON objects."""

    def __init__(self, proc, login):
        self.proc = proc
        self.login = login

    def events(self, kind=None):
        """The JSON objects printed so far, only those whose "event" is `kind` when given."""
        out = []
        for line in self.proc.lines():
            try:
                obj = json.loads(line)
            except ValueError:
                continue
            if kind is None or obj.get("event") == kind:
                out.append(obj)
        return out

    def wait_event(self, kind, match=lambda e: True, timeout=SERVER_START_S):
        """The first printed object with "event" == kind for which match(obj) holds."""
        def test(line):
            try:
                obj = json.loads(line)
            except ValueError:
                return False
            return obj.get("event") == kind and match(obj)
        return json.loads(self.proc.wait_line(test, timeout, f"{self.login}: event {kind!r}"))

    def send_line(self, line):
        """A line for `shell`: 'send ID TEXT', 'status N', 'quit', …"""
        self.proc.write(line + "\n")

    def wait(self, timeout=ADMIN_S):
        return self.proc.wait(timeout)

    def stop(self):
        return self.proc.stop()


class Server:
    """A running `zprov-server serve`; port, file_port and udp_port are those it bound."""

    def __init__(self, bin_dir, root, logs, env, demo=True, serve_args=()):
        self.bin_dir = bin_dir
        self.root = root
        self.name = os.path.basename(root)
        self.logs = logs
        self.data = os.path.join(root, "data")
        self.env = env
        self.accounts = {}
        self._procs = []
        self._admin_runs = 0
        os.makedirs(root, exist_ok=True)
        if demo:
            self.demo()
        self.proc = self._start(serve_args)
        self._procs.append(self.proc)

    def _bin(self, name):
        return os.path.join(self.bin_dir, name)

    def admin(self, *args, stdin=""):
        """Runs an administration command (init, depart add, user add, passwd, …) to its end;
        returns its stdout lines."""
        self._admin_runs += 1
        p = Proc([self._bin("zprov-server"), "--data", self.data, *args], self.env, self.logs,
                 f"{self.name}-admin-{self._admin_runs}-{args[0]}", lines=True, stdin=True)
        p.write(stdin)
        p.close_stdin()
        code = p.wait(ADMIN_S)
        if code != 0:
            raise ProcessError(f"zprov-server {' '.join(args)} failed\n{p.report()}")
        return p.lines()

    def demo(self):
        """Fills the data folder with the demo organisation; every account gets one random password."""
        password = "demo-" + secrets.token_hex(6)
        for line in self.admin("demo", "--password-stdin", stdin=password + "\n"):
            f = line.split("\t")
            if len(f) >= 5 and f[1] == password:
                self.accounts[f[0]] = Account(f[0], f[1], f[2], f[3], f[4])
        if not self.accounts:
            raise ProcessError("zprov-server demo listed no accounts")

    def _start(self, serve_args):
        p = Proc([self._bin("zprov-server"), "--data", self.data, "serve", "--port", "0", "--file-port", "0",
                  "--udp-port", "0", *serve_args], self.env, self.logs, self.name, lines=True)

        def port(prefix):
            line = p.wait_line(lambda l: l.startswith(prefix), SERVER_START_S, f"'{prefix}…'")
            return int(re.search(r":(\d+)$", line).group(1))
        try:
            self.port = port("listening 127.0.0.1:")
            self.file_port = port("listening file ")
            self.udp_port = port("listening udp ")
        except ProcessError:
            p.stop()
            raise
        return p

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def configure(self, client):
        """Points a client (app.Client) at this server through its ClientConfig.ini."""
        client.write_config(self._bin(CONFIG_FILE), Server="127.0.0.1", Port=self.port)

    def peer(self, login, *command, documents=None, password=None):
        """Starts `zprov-cli` as `login` running `command` (e.g. "listen", "--count", "1"); its
        stdin stays open for `shell` lines. Documents live under the server's folder unless given."""
        documents = documents or os.path.join(self.root, "peers", login)
        os.makedirs(documents, exist_ok=True)
        p = Proc([self._bin("zprov-cli"), "--server", self.address, "--login", login, "--password-stdin",
                  "--documents", documents, "--timeout", str(CLI_TIMEOUT_S), *command], self.env, self.logs,
                 f"{self.name}-cli-{len(self._procs)}-{login}", lines=True, stdin=True)
        self._procs.append(p)
        p.write((password or self.accounts[login].password) + "\n")
        return Peer(p, login)

    def run(self, login, *command, documents=None, timeout=ADMIN_S):
        """Runs one `zprov-cli` command to its end; returns its printed JSON objects. Fails on a
        non-zero exit."""
        peer = self.peer(login, *command, documents=documents)
        peer.proc.close_stdin()
        code = peer.wait(timeout)
        if code != 0:
            raise ProcessError(f"zprov-cli {login} {' '.join(command)} exited {code}\n{peer.proc.report()}")
        return peer.events()

    def stop(self):
        """Ends the peers, then the server; returns the server's exit code."""
        for p in reversed(self._procs[1:]):
            p.stop()
        return self.proc.stop()
