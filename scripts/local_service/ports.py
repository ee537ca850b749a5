"""The ports of a local service: claimed on this machine from the pick to
the stop, and checked to be held by the service's own servers.

Services started side by side must never share a port. A bind-and-close
check alone leaves seconds between the pick and the server's own bind, in
which another start can pick the same number. Swift's servers would then
both bind it (each Swift worker binds its port with SO_REUSEPORT, which is
how the workers of one server share it) and the kernel would share the
connections out between two services; a /healthcheck answers 200 from
either.

So every start picks under one lock on the machine and records what it
picked in a claim file in CLAIMS. The claim's descriptor, locked shared, is
handed down to every server of the service: the claim lives as long as any
of its processes does, however they end, and a claim nobody holds any more
is dropped by the next pick. A port held by a process outside the local
services (which honour no claim) is found by looking up the listener of each
port in /proc: it must be a socket of one of the service's own processes.
"""

import errno
import fcntl
import json
import os
import random
import secrets
import socket
import stat

# Fixed, not under $TMPDIR: every start on this machine must find the same
# claims whatever its environment. One directory per user, since another
# user's files could say anything; other users' servers are still found by
# the bind check and the listener check.
CLAIMS = "/tmp/kelvo-local-service-ports.%d" % os.getuid()
# Below Linux's ephemeral range, so no outgoing connection takes one of them
# between the pick and the server's bind.
PORT_RANGE = (20000, 32767)
LISTEN = "0A"


class PortsFailure(Exception):
    pass


def claims_dir():
    try:
        os.mkdir(CLAIMS, 0o700)
    except FileExistsError:
        pass
    except OSError as exc:
        raise PortsFailure("cannot make %s: %s" % (CLAIMS, exc.strerror))
    info = os.lstat(CLAIMS)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o077:
        raise PortsFailure("%s is not a private directory of this user; remove it" % CLAIMS)
    return CLAIMS


class MachineLock:
    """The one lock on this machine under which ports are picked and claims dropped."""

    def __enter__(self):
        self.fd = os.open(os.path.join(claims_dir(), "lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        os.close(self.fd)


def held(fd):
    """True while some process other than the caller holds the claim open on this descriptor's file."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as exc:
        if exc.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return True
        raise
    return False


def live_claims():
    """{claim file: its content} of the claims some process holds; the others are removed.

    Called under the MachineLock.
    """
    claims = {}
    directory = claims_dir()
    for name in os.listdir(directory):
        if not (name.startswith("claim-") and name.endswith(".json")):
            continue
        path = os.path.join(directory, name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            if not held(fd):
                os.remove(path)
                continue
            with os.fdopen(os.dup(fd), encoding="utf-8") as f:
                content = json.load(f)
            if isinstance(content, dict) and isinstance(content.get("ports"), dict):
                claims[path] = content
        except (OSError, ValueError):
            pass
        finally:
            os.close(fd)
    return claims


def claimed_ports():
    ports = set()
    for content in live_claims().values():
        ports.update(p for p in content["ports"].values() if isinstance(p, int))
    return ports


def bindable(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


class Claim:
    """Ports picked for one root, claimed while its descriptor is open anywhere."""

    def __init__(self, path, fd, ports):
        self.path, self.fd, self.ports = path, fd, ports

    def release(self):
        """Closes the controller's hold; the claim goes once the service's processes are gone too."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        with MachineLock():
            live_claims()


def pick(root, names):
    """A Claim on free ports for `names`, none of them claimed by another local service."""
    with MachineLock():
        taken = claimed_ports()
        candidates = [p for p in range(PORT_RANGE[0], PORT_RANGE[1] + 1) if p not in taken]
        random.shuffle(candidates)
        picked = {}
        for port in candidates:
            if bindable(port):
                picked[names[len(picked)]] = port
                if len(picked) == len(names):
                    break
        else:
            raise PortsFailure("no free ports on 127.0.0.1 between %d and %d" % PORT_RANGE)
        path = os.path.join(claims_dir(), "claim-%s.json" % secrets.token_hex(8))
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        try:
            os.write(fd, (json.dumps({"root": root, "pid": os.getpid(), "ports": picked}) + "\n").encode())
            fcntl.flock(fd, fcntl.LOCK_SH)
        except OSError:
            os.close(fd)
            os.remove(path)
            raise
        return Claim(path, fd, picked)


def claimed_for(root, ports):
    """True when a live claim of `root` covers exactly these ports and no other claim names one of them."""
    with MachineLock():
        claims = live_claims()
    own = [c for c in claims.values() if c.get("root") == root and c["ports"] == ports]
    others = set()
    for c in claims.values():
        if c.get("root") != root or c["ports"] != ports:
            others.update(c["ports"].values())
    return bool(own) and not others.intersection(ports.values())


def sweep():
    with MachineLock():
        live_claims()


# ----------------------------------------------------------------- listeners

def listeners(ports):
    """{port: inodes of the TCP sockets that listen on it, IPv4 and IPv6, any address}."""
    found = {port: set() for port in ports}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as f:
                next(f, None)
                for line in f:
                    fields = line.split()
                    if len(fields) > 9 and fields[3] == LISTEN:
                        port = int(fields[1].rsplit(":", 1)[1], 16)
                        if port in found:
                            found[port].add(fields[9])
        except OSError:
            pass
    return found


def socket_inodes(pids):
    inodes = set()
    for pid in pids:
        fd_dir = "/proc/%d/fd" % pid
        try:
            names = os.listdir(fd_dir)
        except OSError:
            continue
        for name in names:
            try:
                target = os.readlink(os.path.join(fd_dir, name))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    return inodes
