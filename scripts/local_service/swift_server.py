#!/usr/bin/python3
"""Runs one Swift WSGI server with the swift.conf of a local-service root.

Usage: swift_server.py SWIFT_CONF SERVER CONF_FILE [-v]
  SERVER: proxy-server, account-server, container-server or object-server

Swift's servers read their hash settings, storage policies and constraints
(container_listing_limit among them) from /etc/swift/swift.conf whatever their
swift_dir says, at the import of the modules that use them. Pointing Swift at
the root's own file before those imports gives every root its own settings, so
a lowered listing limit touches neither the machine's file nor another
running instance.
"""

import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    swift_conf, server = sys.argv[1], sys.argv[2]
    from swift.common import utils

    utils.SWIFT_CONF_FILE = swift_conf
    from swift.common import constraints, storage_policy

    constraints.reload_constraints()
    storage_policy.reload_storage_policies()
    from swift.common.wsgi import run_wsgi

    sys.argv = [sys.argv[0]] + sys.argv[3:]
    conf_file, options = utils.parse_options()
    sys.exit(run_wsgi(conf_file, server, **options))


if __name__ == "__main__":
    main()
