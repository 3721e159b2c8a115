"""A build tree of its own with its appliance root inside, for the load tests
(tests/load/run) and the benchmarks (bench/run, bench/bench_daemon.py): its paths and
cache values, building and installing the product, and serving it on a loopback port."""
import os
import re
import shutil
import socket
import subprocess
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIGHTTPD_TEMPLATE = os.path.join(REPO, "packaging", "lighttpd.conf.in")


class Tree:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.root = os.path.join(self.build, "root")

    def appliance_path(self, name):
        """The appliance path NAME (e.g. kClient) of this tree, below its root."""
        text = open(os.path.join(self.build, "generated", "appliance_paths.h")).read()
        return self.root + re.search(r'APPLIANCE_PATH\(%s, "([^"]+)"\)' % name, text).group(1)

    def cache_value(self, name):
        text = open(os.path.join(self.build, "CMakeCache.txt")).read()
        return re.search(r"^%s:[A-Z]*=(.*)$" % name, text, re.M).group(1)

    def build_product(self, cmake_args=()):
        """Configures the tree (no tests), builds taskrun and cmdgate and installs the product
        below the root."""
        quiet = {"stdout": subprocess.DEVNULL, "check": True}
        subprocess.run(["cmake", "-S", REPO, "-B", self.build, "-DBUILD_TESTING=OFF",
                        "-DAPPLIANCE_ROOT=" + self.root] + list(cmake_args), **quiet)
        subprocess.run(["cmake", "--build", self.build, "-j2", "--target", "taskrun", "cmdgate"], **quiet)
        subprocess.run(["cmake", "--install", self.build, "--component", "product"],
                       env=dict(os.environ, DESTDIR=self.root), **quiet)

    def install_client(self, program):
        """Puts PROGRAM at the client path; removes the launcher, so that the gateway starts
        taskrun itself."""
        client = self.appliance_path("kClient")
        os.makedirs(os.path.dirname(client), exist_ok=True)
        shutil.copy(program, client + ".new")
        os.replace(client + ".new", client)
        launcher = self.appliance_path("kLauncher")
        if os.path.exists(launcher):
            os.remove(launcher)


def free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, tries=100):
    """True once 127.0.0.1:PORT takes connections, False after TRIES tenths of a second."""
    for _ in range(tries):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False
