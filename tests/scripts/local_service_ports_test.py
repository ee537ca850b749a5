#!/usr/bin/python3
"""Local services started side by side each get ports and servers of their own.

  local_service_ports_test.py SCRATCH_DIR [ROUNDS SERVICES]
  local_service_ports_test.py --stop SCRATCH_DIR

Each round has SERVICES instances of scripts/local-service up at once: the
first starts them all together, each later one keeps two of the round
before running and starts the others together beside them, so the starts
meet instances that were up before them too. Every instance's ports must differ from those of every
other instance up at the time, and a container made through one instance's
proxy must be seen through no other: every instance's first user gets the
same storage account name (AUTH_pool0001), so a server shared by two
instances would show one's container or object through the other.

Then two starts meet ports that another process takes between the pick and
the servers' bind (this script, listening on them, one way like a Swift
server with SO_REUSEPORT and one way without): the first is given up and
other ports are used; when every pick is taken, start fails, saying so, with
nothing left running.

--stop stops whatever a run killed before its end left under SCRATCH_DIR.
Every run stops its own instances before it ends, failed or not.
"""

import concurrent.futures
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "scripts", "local-service")
sys.path.insert(0, os.path.join(REPO, "scripts", "local_service"))
import busy_retry  # noqa: E402

PYTHON = "/usr/bin/python3"
PORT_NAMES = ["MEMCACHED", "ACCOUNT_SERVER", "CONTAINER_SERVER", "OBJECT_SERVER", "PROXY_SERVER",
              "IDENTITY", "ACCOUNT_API"]
SURVIVORS = 2
PASSWORD = "side-by-side"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return ok


def run(argv, **kwargs):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kwargs)


def start(root):
    return run([SCRIPT, "start", "--root", root])


def stop(root):
    return run([SCRIPT, "stop", "--root", root])


def at_once(action, roots):
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(roots))) as pool:
        return dict(zip(roots, pool.map(action, roots)))


def stop_all(scratch):
    """Stops every instance under SCRATCH_DIR that recorded processes."""
    if not os.path.isdir(scratch):
        return
    roots = [os.path.join(scratch, d) for d in sorted(os.listdir(scratch))
             if os.path.exists(os.path.join(scratch, d, "run", "state.json"))]
    for root, result in at_once(stop, roots).items():
        if result.returncode != 0:
            print("stopping %s failed: %s" % (root, result.stderr.strip()), flush=True)


def read_env(root):
    values = {}
    try:
        with open(os.path.join(root, "env"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                values[key] = value
    except OSError:
        pass
    return values


def ports_of(env):
    return {name: int(env["KELVO_%s_PORT" % name]) for name in PORT_NAMES if "KELVO_%s_PORT" % name in env}


def ask(method, url, headers=None, body=None):
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    status, _, data, why = busy_retry.request(req)
    return status, data, why


def post_json(url, doc):
    return ask("POST", url, {"Content-Type": "application/json"}, json.dumps(doc).encode())


class Instance:
    """One running local service, its first user and what that user stored."""

    def __init__(self, root, label):
        self.root, self.label = root, label
        self.env = read_env(root)
        self.email = "%s@example.com" % label
        self.container = self.email
        self.object = "made-through-%s" % label
        self.storage_url = None

    def set_up(self):
        status, data, why = post_json(self.env["KELVO_ADMIN_URL"], {"email": self.email, "password": PASSWORD})
        if not check(status == 201, "%s: user not created: %s %s" % (self.label, why, data[:200])):
            return
        self.storage_url = json.loads(data)["storage_url"]
        status, _, why = ask("PUT", self.container_url(self.container) + "/" + self.object,
                             self.auth({"Content-Length": str(len(self.label))}), self.label.encode())
        check(status == 201, "%s: object not stored: %s" % (self.label, why))

    def token(self):
        status, data, why = post_json(self.env["KELVO_TOKENS_URL"], {"auth": {
            "passwordCredentials": {"username": self.email, "password": PASSWORD},
            "tenantName": self.env["KELVO_TENANT"]}})
        check(status == 200, "%s: no sign-in: %s" % (self.label, why))
        return json.loads(data)["access"]["token"]["id"] if status == 200 else ""

    def auth(self, headers=None):
        headers = dict(headers or {})
        headers["X-Auth-Token"] = self.token()
        return headers

    def container_url(self, name):
        return self.storage_url + "/" + urllib.parse.quote(name, safe="")

    def names(self, url):
        status, data, why = ask("GET", url + "?format=json", self.auth())
        if not check(status == 200, "%s: listing of %s: %s" % (self.label, url, why)):
            return None
        return [entry["name"] for entry in json.loads(data)]

    def sees_only_its_own(self, others):
        if self.storage_url is None:
            return
        containers = self.names(self.storage_url)
        check(containers == [self.container],
              "%s: its account lists %s, not its container alone" % (self.label, containers))
        objects = self.names(self.container_url(self.container))
        check(objects == [self.object], "%s: its container lists %s, not its object alone" % (self.label, objects))
        headers = self.auth()
        for other in others:
            status, _, why = ask("HEAD", self.container_url(other.container), headers)
            check(status == 404, "%s: the container made through %s answers %d %s here"
                  % (self.label, other.label, status, why))


def rounds(scratch, count, services):
    live = []
    for number in range(1, count + 1):
        labels = ["round%d-service%02d" % (number, i) for i in range(1, services - len(live) + 1)]
        roots = [os.path.join(scratch, label) for label in labels]
        began = time.monotonic()
        results = at_once(start, roots)
        print("round %d: %d starts at once beside %d running, %.1f s"
              % (number, len(roots), len(live), time.monotonic() - began), flush=True)
        started = []
        for root, label in zip(roots, labels):
            result = results[root]
            if check(result.returncode == 0, "%s: start failed: %s" % (label, result.stderr.strip())):
                started.append(Instance(root, label))
        for instance in started:
            instance.set_up()
        live += started

        owners = {}
        for instance in live:
            ports = ports_of(instance.env)
            check(len(ports) == len(PORT_NAMES), "%s: env names %d ports" % (instance.label, len(ports)))
            for name, port in ports.items():
                check(port not in owners, "port %d is %s of %s and %s of %s"
                      % (port, name, instance.label, *owners.get(port, ("", ""))))
                owners[port] = (name, instance.label)
        for instance in live:
            instance.sees_only_its_own([other for other in live if other is not instance])

        keep, leave = live[:SURVIVORS], live[SURVIVORS:]
        if number == count:
            keep, leave = [], live
        for root, result in at_once(stop, [instance.root for instance in leave]).items():
            check(result.returncode == 0, "%s: stop failed: %s" % (root, result.stderr.strip()))
        live = keep


# --------------------------------------------------------- ports taken meanwhile

def start_meeting_taken_ports(root, report_fd, answer_fd):
    """A start whose every pick of ports is reported on report_fd before the servers
    start; it goes on once a line comes back on answer_fd."""
    import control

    pick = control.port_claims.pick
    report = os.fdopen(report_fd, "w")
    answer = os.fdopen(answer_fd)

    def picked_and_told(*args):
        claim = pick(*args)
        report.write(json.dumps(claim.ports) + "\n")
        report.flush()
        answer.readline()
        return claim

    control.port_claims.pick = picked_and_told
    sys.argv = [control.__file__, "start", "--root", root]
    return control.main()


def take(port, shared):
    """A listener on the port in this process; with SO_REUSEPORT as a Swift server binds it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if shared:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("127.0.0.1", port))
    s.listen(8)
    return s


def taken_start(root, takes):
    """Runs a start whose n-th pick loses the port named takes[n] (name, shared) to
    this process; (result, ports taken, sockets held)."""
    report_r, report_w = os.pipe()
    answer_r, answer_w = os.pipe()
    child = subprocess.Popen([PYTHON, os.path.abspath(__file__), "--start-meeting-taken-ports", root,
                              str(report_w), str(answer_r)], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             pass_fds=(report_w, answer_r))
    os.close(report_w)
    os.close(answer_r)
    held, taken = [], []

    def answer_picks():
        with os.fdopen(report_r) as reports, os.fdopen(answer_w, "w") as answers:
            for n, line in enumerate(reports):
                if n < len(takes):
                    name, shared = takes[n]
                    port = json.loads(line)[name]
                    try:
                        held.append(take(port, shared))
                        taken.append(port)
                    except OSError as exc:
                        check(False, "port %d could not be taken: %s" % (port, exc))
                answers.write("go on\n")
                answers.flush()

    answering = threading.Thread(target=answer_picks)
    answering.start()
    out, err = child.communicate()
    answering.join()
    return subprocess.CompletedProcess(child.args, child.returncode, out, err), taken, held


def processes_under(root):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/cmdline" % name, "rb") as f:
                    if (root + "/").encode() in f.read():
                        found.append(int(name))
            except OSError:
                pass
    return found


def ports_taken_meanwhile(scratch):
    root = os.path.join(scratch, "taken-twice")
    result, taken, held = taken_start(root, [("object-server", True), ("container-server", False)])
    try:
        if check(result.returncode == 0, "start after two taken picks failed: %s" % result.stderr.strip()):
            check(result.stdout.count("taken by another process meanwhile") == 2,
                  "start did not tell of the two taken ports:\n%s" % result.stdout)
            ports = ports_of(read_env(root)).values()
            check(not set(taken) & set(ports), "ports %s were taken, yet the instance has %s"
                  % (taken, sorted(ports)))
            instance = Instance(root, "taken-twice")
            instance.set_up()
            instance.sees_only_its_own([])
    finally:
        for s in held:
            s.close()
        stop(root)

    root = os.path.join(scratch, "taken-always")
    result, taken, held = taken_start(root, [("object-server", True)] * 10)
    for s in held:
        s.close()
    check(result.returncode == 1 and "no ports of its own" in result.stderr,
          "start with every pick taken: status %d, %s" % (result.returncode, result.stderr.strip()))
    check(len(taken) == 5, "start with every pick taken tried %d picks" % len(taken))
    check(processes_under(root) == [], "start with every pick taken left processes %s running"
          % processes_under(root))
    check(not os.path.exists(os.path.join(root, "env")), "start with every pick taken left its env")
    stop(root)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--start-meeting-taken-ports":
        return start_meeting_taken_ports(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    if len(sys.argv) == 3 and sys.argv[1] == "--stop":
        stop_all(os.path.abspath(sys.argv[2]))
        return 0
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    scratch = os.path.abspath(sys.argv[1])
    count, services = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (3, 12)

    def leave(signum, _frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, leave)
    stop_all(scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    try:
        rounds(scratch, count, services)
        ports_taken_meanwhile(scratch)
    finally:
        stop_all(scratch)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("every instance had ports and servers of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
