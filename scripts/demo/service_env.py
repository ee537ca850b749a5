"""The addresses of a running local service, from its env file."""

import os


def read_env(root):
    """ROOT/env as a dict of KEY=VALUE lines (scripts/local-service)."""
    values = {}
    with open(os.path.join(root, "env"), encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                values[key] = value
    return values
