#!/usr/bin/python3
"""Puts the local service's storage behind a slow line, so that a download
stays under way long enough to be watched (or photographed).

    slow_relay.py ROOT STATE BYTES_PER_SECOND SIGN_IN_DELAY_SECONDS

ROOT is the local service's root (its env file lists the addresses). Two
relays on 127.0.0.1 are started:
  - storage: every byte both ways to the Swift proxy; what comes back reaches
    the client at most at BYTES_PER_SECOND (0: unslowed);
  - identity: one request per connection to the identity service, the reply
    held SIGN_IN_DELAY_SECONDS, and the storage address in it replaced by the
    storage relay's, so the client's storage requests take the slow line.
STATE/relay.env gets KELVO_TOKENS_URL (the identity relay's token address)
once both listen; the relays run until the process is terminated. Standard
library only.
"""

import os
import socket
import sys
import threading
import time

from service_env import read_env

CHUNK = 16 * 1024


def listener():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    return sock


def serve(sock, handle):
    def accept_loop():
        while True:
            client, _ = sock.accept()
            threading.Thread(target=handle, args=(client,), daemon=True).start()
    threading.Thread(target=accept_loop, daemon=True).start()


def pump(source, target, rate):
    try:
        while True:
            data = source.recv(CHUNK)
            if not data:
                break
            target.sendall(data)
            if rate:
                time.sleep(len(data) / rate)
    except OSError:
        pass
    finally:
        for sock in (source, target):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def storage_relay(upstream_port, rate):
    def handle(client):
        try:
            upstream = socket.create_connection(("127.0.0.1", upstream_port))
        except OSError:
            client.close()
            return
        outgoing = threading.Thread(target=pump, args=(client, upstream, 0), daemon=True)
        outgoing.start()
        pump(upstream, client, rate)
        outgoing.join()
        client.close()
        upstream.close()
    return handle


def read_request(client):
    """The request's head and body, or None when the client went away."""
    data = b""
    while b"\r\n\r\n" not in data:
        more = client.recv(CHUNK)
        if not more:
            return None
        data += more
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        more = client.recv(CHUNK)
        if not more:
            return None
        body += more
    return head, body[:length]


def with_header(head, name, value):
    """The head with every header of that name replaced by one."""
    lines = [line for line in head.split(b"\r\n") if line.partition(b":")[0].strip().lower() != name.lower()]
    return b"\r\n".join(lines + [name + b": " + value])


def identity_relay(upstream_port, storage_from, storage_to, delay):
    def handle(client):
        try:
            request = read_request(client)
            if request is None:
                return
            head, body = request
            head = with_header(head, b"Connection", b"close")
            upstream = socket.create_connection(("127.0.0.1", upstream_port))
            upstream.sendall(head + b"\r\n\r\n" + body)
            reply = b""
            while True:
                more = upstream.recv(CHUNK)
                if not more:
                    break
                reply += more
            upstream.close()
            reply_head, _, reply_body = reply.partition(b"\r\n\r\n")
            reply_body = reply_body.replace(storage_from, storage_to)
            reply_head = with_header(reply_head, b"Content-Length", str(len(reply_body)).encode())
            reply_head = with_header(reply_head, b"Connection", b"close")
            time.sleep(delay)
            client.sendall(reply_head + b"\r\n\r\n" + reply_body)
        except OSError:
            pass
        finally:
            client.close()
    return handle


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: slow_relay.py ROOT STATE BYTES_PER_SECOND SIGN_IN_DELAY_SECONDS")
    root, state, rate, delay = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    env = read_env(root)
    proxy_port = int(env["KELVO_PROXY_SERVER_PORT"])
    identity_port = int(env["KELVO_IDENTITY_PORT"])

    storage = listener()
    identity = listener()
    storage_port = storage.getsockname()[1]
    serve(storage, storage_relay(proxy_port, rate))
    serve(identity, identity_relay(identity_port, b"127.0.0.1:%d/" % proxy_port,
                                   b"127.0.0.1:%d/" % storage_port, delay))

    tokens = env["KELVO_TOKENS_URL"].replace("127.0.0.1:%d/" % identity_port,
                                             "127.0.0.1:%d/" % identity.getsockname()[1])
    partial = os.path.join(state, "relay.env.partial")
    with open(partial, "w", encoding="utf-8") as f:
        f.write("KELVO_TOKENS_URL=%s\n" % tokens)
    os.replace(partial, os.path.join(state, "relay.env"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
