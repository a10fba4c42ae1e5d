"""The simulated receiver and the real `frg9600 serve --http` in front of it, for the browser
tests and the README's screenshot.

Simulator runs frg9600-sim on a pseudo-terminal of its own and keeps every line it prints (one
per command it received: "10 01 01 01 01  mode LSB"). Serve runs the program's serve on that
line, its web page and its protocol listener on free loopback ports.
"""

import os
import signal
import socket
import subprocess
import tempfile
import threading
import time

PATIENCE = 5.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    def __init__(self, simulator_path):
        self._directory = tempfile.TemporaryDirectory(prefix="frg9600-page-")
        self.link = os.path.join(self._directory.name, "com1")
        self.locks = os.path.join(self._directory.name, "locks")
        os.mkdir(self.locks)
        self._lines = []
        self._changed = threading.Condition()
        self._process = subprocess.Popen([simulator_path, "--link", self.link], stdout=subprocess.PIPE,
                                         stdin=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait_for("receiver on"):
            self.stop()
            raise RuntimeError("frg9600-sim did not start")

    def _read(self):
        for line in self._process.stdout:
            with self._changed:
                self._lines.append(line.rstrip("\n"))
                self._changed.notify_all()

    def commands(self):
        """The lines of the commands received so far (the first line only says where it is)."""
        with self._changed:
            return [line for line in self._lines if not line.startswith("frg9600-sim:")]

    def wait_for(self, text, limit=PATIENCE, count=1):
        """Whether `count` lines holding `text` have come within `limit` seconds."""
        end = time.monotonic() + limit
        with self._changed:
            while sum(text in line for line in self._lines) < count:
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(left)
            return True

    def stop(self):
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
            self._process.wait(PATIENCE)
        self._process.stdout.close()
        self._directory.cleanup()


class Serve:
    """`frg9600 serve --http` on the simulator's line; `url` is its page, `listen` the port of
    its protocol listener. `arguments` come after --port 1 and the ports."""

    def __init__(self, program_path, simulator, arguments, http_port=None, listen_port=None):
        self.http_port = http_port or free_port()
        self.listen = listen_port or free_port()
        self.url = "http://127.0.0.1:%d/" % self.http_port
        environment = dict(os.environ, FRG9600_COM1=simulator.link, FRG9600_COM2="/nonexistent/frg9600-com2",
                           FRG9600_LOCK_DIR=simulator.locks)
        self._process = subprocess.Popen(
            [program_path, "serve", "--port", "1", "--listen", "127.0.0.1:%d" % self.listen,
             "--http", "127.0.0.1:%d" % self.http_port, *arguments],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        end = time.monotonic() + PATIENCE
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.http_port), timeout=PATIENCE).close()
                return
            except OSError:
                if self._process.poll() is not None or time.monotonic() > end:
                    raise RuntimeError("serve did not start: " + self.stop())
                time.sleep(0.02)

    def stop(self):
        """Ends it by SIGTERM; what it said on standard error."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
        try:
            _, err = self._process.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self._process.kill()
            _, err = self._process.communicate()
        return err


class Client:
    """A client of the daemon protocol on serve's listener."""

    def __init__(self, port):
        self._socket = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)

    def exchange(self, line):
        self._socket.sendall((line + "\n").encode())
        return self._socket.recv(4096).decode()

    def close(self):
        self._socket.close()
