#!/usr/bin/python3
"""Starts and stops the local service under one root directory.

Run through scripts/local-service, which documents the usage. Runs under
Debian's /usr/bin/python3, the interpreter that has Swift's modules.
"""

import argparse
import fcntl
import importlib.util
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import ports as port_claims
from configs import (DEFAULT_LISTING_LIMIT, DEFAULT_TOKEN_LIFE, STORAGE_ACCOUNTS, SWIFT_USER, TENANT,
                     build_rings, write_configs, write_file)

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
MEMCACHED = "/usr/bin/memcached"
# A running instance is reused only while at least half of the pool is
# left, since users live as long as the service.
MIN_FREE_ACCOUNTS = len(STORAGE_ACCOUNTS) // 2
# Started in this order, stopped in the reverse one.
ORDER = ["memcached", "account-server", "container-server", "object-server", "proxy-server",
         "kelvo-service"]
PORT_NAMES = ["memcached", "account-server", "container-server", "object-server", "proxy-server",
              "identity", "account-api"]
# The process that listens on each port.
PORT_OWNERS = {"memcached": "memcached", "account-server": "account-server",
               "container-server": "container-server", "object-server": "object-server",
               "proxy-server": "proxy-server", "identity": "kelvo-service", "account-api": "kelvo-service"}
# Starts whose ports another process took in the meantime, before one gives up.
PORT_ATTEMPTS = 5
# A cold start takes about 7 s on a quiet machine; one shared with builds and
# test runs may be many times slower, and the deadline is only a guard
# against a server that never comes.
START_TIMEOUT = 300.0
TEMPAUTH_TIMEOUT = 120.0
# Each server ends within a second of TERM on a quiet machine.
STOP_TIMEOUT = 30.0


class Failure(Exception):
    pass


class PortClash(Exception):
    def __init__(self, server, port=None):
        super().__init__(server)
        self.server, self.port = server, port

    def __str__(self):
        if self.port is None:
            return "a port of %s" % self.server
        return "port %d of %s" % (self.port, self.server)


def say(text, prefix="local-service: "):
    try:
        print(prefix + text, flush=True)
    except BrokenPipeError:
        # Whoever read our output has gone; the work itself goes on.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())


# ----------------------------------------------------------------- processes

def proc_stat(pid):
    """(state, process group, start time) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return fields[0], int(fields[2]), fields[19]


def running(entry):
    """True while the recorded process lives: same pid and start time, not a zombie."""
    stat = proc_stat(entry["pid"])
    return stat is not None and stat[0] != "Z" and stat[2] == entry["start"]


def group_members(pgid):
    members = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = proc_stat(int(name))
            if stat is not None and stat[1] == pgid and stat[0] != "Z":
                members.append(int(name))
    return members


def port_listeners(state, servers):
    """{port: (server, "own", "other" or None when nothing listens)} for the ports of `servers`."""
    wanted = {state["ports"][name]: PORT_OWNERS[name] for name in PORT_NAMES if PORT_OWNERS[name] in servers}
    found = port_claims.listeners(wanted)
    result = {}
    for port, server in wanted.items():
        entry = state["processes"].get(server)
        own = port_claims.socket_inodes(group_members(entry["pid"])) if entry else set()
        result[port] = (server, None if not found[port] else "own" if found[port] <= own else "other")
    return result


def check_own_ports(state, servers=ORDER):
    """PortClash unless every port of `servers` is listened on by that server's processes alone."""
    for port, (server, holder) in port_listeners(state, servers).items():
        if holder != "own":
            raise PortClash(server, port)


class Root:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.etc = os.path.join(self.path, "etc")
        self.node = os.path.join(self.path, "node")
        self.run = os.path.join(self.path, "run")
        self.log = os.path.join(self.path, "log")
        self.env = os.path.join(self.path, "env")
        self.state_file = os.path.join(self.run, "state.json")

    def load_state(self):
        try:
            with open(self.state_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def save_state(self, state):
        write_file(self.state_file, json.dumps(state, indent=1) + "\n")

    def log_tail(self, name, lines=20):
        try:
            with open(os.path.join(self.log, name + ".log"), encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no log)\n"


def stop_processes(root, quiet=False):
    state = root.load_state()
    if state:
        stop_recorded(state, quiet)
    elif not quiet:
        say("nothing running under %s" % root.path)
    # The ports that env names are no longer this instance's.
    for path in (root.state_file, root.env):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
    port_claims.sweep()


def stop_recorded(state, quiet):
    procs = state.get("processes", {})
    groups = []
    for name in reversed(ORDER):
        entry = procs.get(name)
        if not entry:
            continue
        pid = entry["pid"]
        if running(entry):
            # Each server leads its own session; a Swift parent takes its
            # workers down with it on TERM.
            os.kill(pid, signal.SIGTERM)
            groups.append((name, pid))
            if not quiet:
                say("stopping %s (pid %d)" % (name, pid))
        elif proc_stat(pid) is None or proc_stat(pid)[0] == "Z":
            # A leader that died left its workers behind. Their group still
            # carries its pid, which Linux hands to no new process meanwhile.
            orphans = group_members(pid)
            for member in orphans:
                os.kill(member, signal.SIGTERM)
            if orphans:
                groups.append((name, pid))
                if not quiet:
                    say("stopping what is left of %s (pids %s)" % (name, orphans))
    deadline = time.monotonic() + STOP_TIMEOUT
    while time.monotonic() < deadline and any(group_members(pgid) for _, pgid in groups):
        time.sleep(0.1)
    killed = False
    for name, pgid in groups:
        for pid in group_members(pgid):
            try:
                os.kill(pid, signal.SIGKILL)
                killed = True
                say("killed %s process %d" % (name, pid))
            except ProcessLookupError:
                pass
    # Whoever looks afterwards must not find a killed process still dying.
    deadline = time.monotonic() + STOP_TIMEOUT
    while killed and time.monotonic() < deadline and any(group_members(pgid) for _, pgid in groups):
        time.sleep(0.1)


# ----------------------------------------------------------------- health

def http_status(url, headers=None, timeout=10.0):
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return resp.status, resp.headers
    except urllib.error.HTTPError as exc:
        return exc.code, exc.headers
    except (urllib.error.URLError, OSError):
        return 0, None


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10.0):
            return True
    except OSError:
        return False


def health_checks(ports):
    base = "http://127.0.0.1:%d"
    return [
        ("memcached", lambda: port_answers(ports["memcached"])),
        ("account-server", lambda: http_status((base + "/healthcheck") % ports["account-server"])[0] == 200),
        ("container-server", lambda: http_status((base + "/healthcheck") % ports["container-server"])[0] == 200),
        ("object-server", lambda: http_status((base + "/healthcheck") % ports["object-server"])[0] == 200),
        ("proxy-server", lambda: http_status((base + "/healthcheck") % ports["proxy-server"])[0] == 200),
        ("kelvo-service", lambda: http_status((base + "/local/health") % ports["identity"])[0] == 200
         and http_status((base + "/kelvo/plans") % ports["account-api"])[0] == 200),
    ]


def free_accounts(ports):
    """How many storage accounts the service can still hand out; 0 when it does not say."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/local/health" % ports["identity"],
                                    timeout=10.0) as resp:
            return int(json.load(resp).get("free_accounts", 0))
    except (urllib.error.URLError, OSError, ValueError, AttributeError):
        return 0


def healthy(root, state):
    procs = state.get("processes", {})
    if any(name not in procs or not running(procs[name]) for name in ORDER):
        return False
    try:
        check_own_ports(state)
    except PortClash:
        return False
    return (port_claims.claimed_for(root.path, state["ports"])
            and all(check() for _, check in health_checks(state["ports"])))


# ----------------------------------------------------------------- set-up

def check_packages():
    missing = []
    if not os.access(MEMCACHED, os.X_OK):
        missing.append("memcached")
    # Looked up, not imported: importing Swift reads /etc/swift/swift.conf.
    for module in ("swift.account.server", "swift.container.server", "swift.obj.server",
                   "swift.proxy.server", "swift.common.ring"):
        try:
            found = importlib.util.find_spec(module) is not None
        except ImportError:
            found = False
        if not found:
            missing.append(module)
    if missing:
        raise Failure("missing %s; install the packages with scripts/setup" % ", ".join(missing))


def check_xattrs(directory):
    probe = os.path.join(directory, ".xattr-probe")
    try:
        with open(probe, "w"):
            pass
        os.setxattr(probe, "user.swift.metadata", b"x" * 254)
    except OSError as exc:
        raise Failure("%s has no user extended attributes (%s); Swift stores object metadata "
                      "there: choose a --root on ext4, xfs or a recent tmpfs" % (directory, exc))
    finally:
        try:
            os.remove(probe)
        except OSError:
            pass


# Recorded with a running instance; one started with other settings is not
# reused.
SETTINGS = "timeouts-for-a-loaded-machine"


def commands(root, ports):
    swift_conf = os.path.join(root.etc, "swift.conf")
    memcached = [MEMCACHED, "-l", "127.0.0.1", "-p", str(ports["memcached"]), "-U", "0",
                 "-m", "64", "-c", "1024"]
    if os.getuid() == 0:
        import pwd
        try:
            pwd.getpwnam("memcache")
            memcached += ["-u", "memcache"]
        except KeyError:
            memcached += ["-u", "nobody"]
    cmds = {"memcached": memcached}
    for server in ("account-server", "container-server", "object-server", "proxy-server"):
        cmds[server] = [PYTHON, os.path.join(HERE, "swift_server.py"), swift_conf, server,
                        os.path.join(root.etc, server + ".conf"), "-v"]
    cmds["kelvo-service"] = [PYTHON, os.path.join(HERE, "kelvo_local_service.py"), "--config",
                             os.path.join(root.etc, "kelvo-service.json")]
    return cmds


def launch_all(root, claim, state):
    children = {}
    for name, argv in commands(root, claim.ports).items():
        # Every server holds the ports' claim for as long as it lives.
        with open(os.path.join(root.log, name + ".log"), "ab") as log:
            child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     close_fds=True, pass_fds=(claim.fd,), cwd=root.path)
        stat = proc_stat(child.pid)
        state["processes"][name] = {"pid": child.pid, "start": stat[2] if stat else ""}
        children[name] = child
        # Recorded at once, so that a start that fails half-way can be stopped.
        root.save_state(state)
    return children


def wait_healthy(root, state, children):
    deadline = time.monotonic() + START_TIMEOUT
    for name, check in health_checks(state["ports"]):
        next_look = 0.0
        while True:
            # A port that another process took shows before our server dies of
            # it, and before a health check waits for an answer from it. Read
            # once a second: the kernel writes out every socket of the machine.
            if time.monotonic() >= next_look:
                for port, (server, holder) in port_listeners(state, [name]).items():
                    if holder == "other":
                        raise PortClash(server, port)
                next_look = time.monotonic() + 1.0
            if check():
                break
            dead = [n for n, c in children.items() if c.poll() is not None]
            if dead:
                tail = root.log_tail(dead[0])
                if any(sign in tail for sign in ("Address already in use", "Errno 98", "Could not bind")):
                    raise PortClash(dead[0])
                raise Failure("%s exited with status %s; end of %s:\n%s"
                              % (dead[0], children[dead[0]].returncode,
                                 os.path.join(root.log, dead[0] + ".log"), tail))
            if time.monotonic() > deadline:
                raise Failure("%s not healthy after %d s; end of its log:\n%s"
                              % (name, START_TIMEOUT, root.log_tail(name)))
            time.sleep(0.1)
        # A /healthcheck answers 200 from whichever server holds the port:
        # only our own server's answer counts.
        check_own_ports(state, [name])


def check_tempauth(ports, swift_key):
    # tempauth keeps its tokens in memcached, which may still be warming up.
    deadline = time.monotonic() + TEMPAUTH_TIMEOUT
    status = 0
    while time.monotonic() < deadline:
        status, headers = http_status("http://127.0.0.1:%d/auth/v1.0" % ports["proxy-server"],
                                      {"X-Auth-User": "%s:%s" % (STORAGE_ACCOUNTS[-1], SWIFT_USER),
                                       "X-Auth-Key": swift_key}, timeout=10.0)
        if status == 200 and headers.get("X-Storage-Url"):
            return
        time.sleep(0.2)
    raise Failure("tempauth sign-in of a storage account failed (HTTP %d)" % status)


def write_env(root, state):
    ports = state["ports"]
    identity = "http://127.0.0.1:%d" % ports["identity"]
    values = [
        ("KELVO_LOCAL_ROOT", root.path),
        ("KELVO_TENANT", TENANT),
        ("KELVO_IDENTITY_URL", identity + "/v2.0"),
        ("KELVO_TOKENS_URL", identity + "/v2.0/tokens"),
        ("KELVO_ADMIN_URL", identity + "/local/users"),
        ("KELVO_ACCOUNT_API_URL", "http://127.0.0.1:%d" % ports["account-api"]),
        ("KELVO_RECOVERY_URL", "http://127.0.0.1:%d/recovery/" % ports["account-api"]),
        ("KELVO_SWIFT_URL", "http://127.0.0.1:%d" % ports["proxy-server"]),
        ("KELVO_LISTING_LIMIT", str(state["listing_limit"])),
        ("KELVO_QUOTED_ETAGS", "1" if state.get("quoted_etags") else "0"),
        ("KELVO_MAX_FILE_SIZE", str(state.get("max_file_size", 0))),
        ("KELVO_VERSIONING", "1" if state.get("versioning") else "0"),
        ("KELVO_TOKEN_LIFE", str(state.get("token_life", DEFAULT_TOKEN_LIFE))),
    ]
    values += [("KELVO_%s_PORT" % name.upper().replace("-", "_"), str(ports[name]))
               for name in PORT_NAMES]
    write_file(root.env, "".join("%s=%s\n" % kv for kv in values))


def wipe(root):
    # Only what start itself made: a --root given by mistake loses nothing else.
    for d in (root.etc, root.node, root.run, root.log):
        shutil.rmtree(d, ignore_errors=True)
    try:
        os.remove(root.env)
    except FileNotFoundError:
        pass


def start(root, listing_limit, quoted_etags, token_life, max_file_size=0, versioning=False):
    check_packages()
    state = root.load_state()
    if (state and state.get("listing_limit") == listing_limit and state.get("settings") == SETTINGS
            and bool(state.get("quoted_etags")) == quoted_etags
            and state.get("max_file_size", 0) == max_file_size
            and bool(state.get("versioning")) == versioning
            and state.get("token_life", DEFAULT_TOKEN_LIFE) == token_life
            and state.get("accounts_checked")
            and healthy(root, state) and free_accounts(state["ports"]) >= MIN_FREE_ACCOUNTS):
        write_env(root, state)
        say("already running under %s; settings in %s" % (root.path, root.env))
        return
    stop_processes(root, quiet=True)
    wipe(root)
    for d in (root.etc, os.path.join(root.node, "d1"), root.run, root.log):
        os.makedirs(d, exist_ok=True)
    check_xattrs(os.path.join(root.node, "d1"))
    swift_key = secrets.token_urlsafe(18)
    t0 = time.monotonic()
    clash = None
    for _ in range(PORT_ATTEMPTS):
        claim = port_claims.pick(root.path, PORT_NAMES)
        ports = claim.ports
        state = {"ports": ports, "listing_limit": listing_limit, "quoted_etags": quoted_etags,
                 "max_file_size": max_file_size, "versioning": versioning, "token_life": token_life,
                 "settings": SETTINGS, "processes": {}}
        try:
            write_configs(root, ports, listing_limit, quoted_etags, token_life, swift_key, max_file_size,
                          versioning)
            build_rings(root, ports)
            children = launch_all(root, claim, state)
            wait_healthy(root, state, children)
            check_tempauth(ports, swift_key)
            check_own_ports(state)
            break
        except PortClash as exc:
            clash = exc
            say("%s was taken by another process meanwhile; trying other ports" % exc)
            stop_processes(root, quiet=True)
        except BaseException:
            stop_processes(root, quiet=True)
            raise
        finally:
            claim.release()
    else:
        raise Failure("no ports of its own in %d tries: another process took %s, the last one; "
                      "nothing of this instance is left running" % (PORT_ATTEMPTS, clash))
    state["accounts_checked"] = True
    root.save_state(state)
    write_env(root, state)
    say("up in %.1f s under %s" % (time.monotonic() - t0, root.path))
    with open(root.env, encoding="utf-8") as f:
        say("".join("  " + line for line in f).rstrip("\n"), prefix="")


def main():
    parser = argparse.ArgumentParser(prog="local-service",
                                     description="Swift, identity and account API on 127.0.0.1; "
                                     "the header of scripts/local-service tells more.")
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--root",
                        help="state directory of this instance (start: default a new private "
                        "directory under the temporary folder; stop: required)")
    parser.add_argument("--listing-limit", type=int, default=DEFAULT_LISTING_LIMIT, metavar="N",
                        help="container listing limit of this instance (default %(default)s)")
    parser.add_argument("--quoted-etags", action="store_true",
                        help="put Swift's etag_quoter into the proxy pipeline: entity tags in "
                        "quotation marks")
    parser.add_argument("--max-file-size", type=int, default=0, metavar="BYTES",
                        help="the largest object this instance's Swift takes (max_file_size; "
                        "default Swift's own, 5 GiB + 2 bytes); a larger PUT is answered 413")
    parser.add_argument("--versioning", action="store_true",
                        help="let containers keep older versions (allow_versioned_writes): a "
                        "container with X-Versions-Location or X-History-Location then does")
    parser.add_argument("--token-life", type=int, default=DEFAULT_TOKEN_LIFE, metavar="SECONDS",
                        help="life of the storage tokens that this instance hands out (tempauth's "
                        "token_life; default %(default)s)")
    args = parser.parse_args()
    if args.token_life < 1:
        parser.error("--token-life must be at least 1")
    if not 1 <= args.listing_limit <= DEFAULT_LISTING_LIMIT:
        parser.error("--listing-limit must be between 1 and %d" % DEFAULT_LISTING_LIMIT)
    if args.max_file_size < 0:
        parser.error("--max-file-size must not be negative")
    if args.root is None:
        if args.action == "stop":
            parser.error("stop needs the --root that start used")
        # A fixed name in the shared temporary folder could be made, or
        # linked elsewhere, by anyone beforehand; a fresh directory cannot.
        args.root = tempfile.mkdtemp(prefix="kelvo-local-service.")
        say("root %s (stop with --root %s)" % (args.root, args.root))
    root = Root(args.root)
    if args.action == "stop" and not os.path.isdir(root.path):
        say("nothing running under %s" % root.path)
        return 0
    os.makedirs(root.path, exist_ok=True)
    with open(os.path.join(root.path, ".lock"), "w") as lock:
        # One start or stop at a time per root.
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            if args.action == "start":
                start(root, args.listing_limit, args.quoted_etags, args.token_life, args.max_file_size,
                      args.versioning)
            else:
                stop_processes(root)
        except (Failure, port_claims.PortsFailure) as failure:
            print("local-service: %s failed: %s" % (args.action, failure), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
