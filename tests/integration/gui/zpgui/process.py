"""Child processes of a window test.

Each child runs in a process group of its own and is killed when the test process dies (parent-death
signal through setpriv), so a crashed or killed test leaves no X server behind. Output goes to log
files; a child started with lines=True also has its stdout collected as lines that can be waited for.
Start children from the main thread: the parent-death signal follows the thread that started them.
"""

import os
import shutil
import signal
import subprocess
import threading
import time

STOP_TIMEOUT_S = 5.0  # SIGTERM to SIGKILL, and SIGKILL to gone
POLL_S = 0.05


class ProcessError(AssertionError):
    """A child did not start, answer or end as expected; the message carries its stderr."""


def _tail(path, limit=4000):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - limit))
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


class Proc:
    """One child process. Owned by whoever started it; stop() ends its whole process group."""

    def __init__(self, argv, env, log_dir, name, lines=False, stdin=False, pass_fds=()):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = os.path.join(log_dir, name + ".out")
        self.stderr_path = os.path.join(log_dir, name + ".err")
        self._lines = []
        self._cond = threading.Condition()
        self._eof = False
        prefix = ["setpriv", "--pdeathsig", "KILL", "--"] if shutil.which("setpriv") else []
        out = open(self.stdout_path, "wb")
        err = open(self.stderr_path, "wb")
        try:
            self._p = subprocess.Popen(
                prefix + self.argv,
                env=env,
                stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                stdout=subprocess.PIPE if lines else out,
                stderr=err,
                start_new_session=True,
                pass_fds=pass_fds,
            )
        except OSError as e:
            out.close()
            err.close()
            raise ProcessError(f"{name}: cannot start {self.argv[0]}: {e}") from e
        err.close()
        if lines:
            self._reader = threading.Thread(target=self._read, args=(out,), daemon=True)
            self._reader.start()
        else:
            out.close()
            self._reader = None

    @property
    def pid(self):
        return self._p.pid

    def running(self):
        return self._p.poll() is None

    def returncode(self):
        return self._p.poll()

    def _read(self, log):
        with log, self._p.stdout:
            for raw in self._p.stdout:
                log.write(raw)
                log.flush()
                with self._cond:
                    self._lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                    self._cond.notify_all()
        with self._cond:
            self._eof = True
            self._cond.notify_all()

    def lines(self):
        """The stdout lines read so far (lines=True only)."""
        with self._cond:
            return list(self._lines)

    def wait_line(self, match, timeout, what):
        """The first stdout line for which match(line) holds; raises when none comes in `timeout` s."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self._lines:
                    if match(line):
                        return line
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    break
                self._cond.wait(left)
        state = "ended" if self._eof else f"no such line after {timeout:g} s"
        raise ProcessError(f"{self.name}: waiting for {what}: {state}\n{self.report()}")

    def write(self, text):
        self._p.stdin.write(text.encode())
        self._p.stdin.flush()

    def close_stdin(self):
        if self._p.stdin and not self._p.stdin.closed:
            self._p.stdin.close()

    def stderr(self):
        return _tail(self.stderr_path)

    def report(self):
        """What a failure message should show of this child: its command, exit state and output."""
        code = self._p.poll()
        state = "running" if code is None else f"exit code {code}"
        return (f"  {self.name} ({state}): {' '.join(self.argv)}\n"
                f"  stdout: {_tail(self.stdout_path, 1500)!r}\n  stderr: {self.stderr()!r}")

    def wait(self, timeout):
        """The exit code; raises when the child is still running after `timeout` s."""
        try:
            code = self._p.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ProcessError(f"{self.name} still running after {timeout:g} s\n{self.report()}") from None
        if self._reader:
            self._reader.join(STOP_TIMEOUT_S)
        self.close_stdin()
        return code

    def signal_group(self, sig):
        try:
            os.killpg(self._p.pid, sig)
        except ProcessLookupError:
            pass

    def stop(self, sig=signal.SIGTERM):
        """Ends the child's process group: `sig`, then SIGKILL after STOP_TIMEOUT_S. Returns the exit code."""
        self.close_stdin()
        if self._p.poll() is None:
            self.signal_group(sig)
            try:
                self._p.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                pass
        # Whatever the group leader left behind goes too.
        self.signal_group(signal.SIGKILL)
        return self.wait(STOP_TIMEOUT_S)
