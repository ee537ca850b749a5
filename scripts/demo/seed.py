#!/usr/bin/python3
"""Creates the demo user on a running local service and uploads a small
sample tree into its container through the storage API.

    seed.py ROOT EMAIL PASSWORD

ROOT is the local service's root (its env file lists the addresses). The tree
has a few folders, images that get thumbnails once downloaded, text files and
one file of a few MiB. Standard library only.
"""

import json
import os
import random
import struct
import sys
import urllib.parse
import urllib.request
import zlib

from service_env import read_env

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "local_service"))
import busy_retry  # noqa: E402

TENANT = "Storage"
BIG_FILE_BYTES = 4 * 1024 * 1024


def request(method, url, body=b"", headers=None):
    """(status, body) of a 2xx answer, asked again while the service is busy; exits otherwise."""
    req = urllib.request.Request(url, data=body if method in ("POST", "PUT") else None, method=method,
                                 headers=headers or {})
    status, _, reply, why = busy_retry.request(req)
    if not 200 <= status <= 299:
        sys.exit("seed: %s %s failed: %s %s" % (method, url, why, reply[:200].decode("utf-8", "replace")))
    return status, reply


def post_json(url, doc):
    return request("POST", url, json.dumps(doc).encode("utf-8"), {"Content-Type": "application/json"})


def png(width, height, pixel):
    """An RGB PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def sunrise(x, y):
    t = y / 191
    sun = (x - 128) ** 2 + (y - 120) ** 2 < 30 ** 2
    return (255, 200, 80) if sun else (int(250 - 120 * t), int(120 + 60 * t), int(90 + 140 * t))


def mountains(x, y):
    ridge = 110 + 40 * abs(((x * 3) % 256) - 128) / 128
    if y > ridge:
        return (60 + y // 4, 90 + y // 5, 70)
    return (150 + y // 3, 190 + y // 4, 240)


def waves(x, y):
    band = (y + 12 * ((x // 16) % 2)) // 24 % 2
    return (40, 110 + 60 * band, 170 + 50 * band)


def beach(x, y):
    if y > 130:
        return (235, 210, 160)
    if y > 90:
        return (30, 140 - (y - 90), 190)
    return (140, 200, 250)


def tree():
    rng = random.Random(14)
    big = rng.randbytes(BIG_FILE_BYTES)
    return [
        ("Photos/", None),
        ("Photos/sunrise.png", png(256, 192, sunrise)),
        ("Photos/mountains.png", png(256, 192, mountains)),
        ("Photos/waves.png", png(256, 192, waves)),
        ("Photos/Holidays/", None),
        ("Photos/Holidays/beach.png", png(256, 192, beach)),
        ("Documents/", None),
        ("Documents/welcome.txt", b"Welcome to Kelvo.\n\nThis account was made for a demo on the local service.\n"),
        ("Documents/shopping-list.txt", b"bread\nmilk\napples\ncoffee\n"),
        ("Documents/Notes/", None),
        ("Documents/Notes/ideas.txt", b"- a picnic on Sunday\n- read the manual\n"),
        ("Archive/", None),
        ("Archive/backup.bin", big),
        ("readme.txt", b"Files uploaded by scripts/run for the demo.\n"),
    ]


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: seed.py ROOT EMAIL PASSWORD")
    root, email, password = sys.argv[1:]
    env = read_env(root)
    post_json(env["KELVO_ADMIN_URL"], {"email": email, "password": password, "name": "Demo User"})
    _, body = post_json(env["KELVO_TOKENS_URL"], {"auth": {
        "passwordCredentials": {"username": email, "password": password}, "tenantName": TENANT}})
    access = json.loads(body)["access"]
    token = access["token"]["id"]
    storage_url = next(e["publicURL"] for s in access["serviceCatalog"] if s["name"] == "swift"
                       for e in s["endpoints"])
    container = urllib.parse.quote(email, safe="")
    objects = tree()
    for name, data in objects:
        url = storage_url + "/" + container + "/" + urllib.parse.quote(name)
        headers = {"X-Auth-Token": token}
        if data is None:
            headers["Content-Type"] = "application/pseudo-folder"
            data = b""
        headers["Content-Length"] = str(len(data))
        request("PUT", url, data, headers)
    print("seed: %d objects uploaded" % len(objects))


if __name__ == "__main__":
    main()
