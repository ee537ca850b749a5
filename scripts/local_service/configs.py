"""The configuration files and rings of one local-service root.

What the servers read: swift.conf, each Swift server's own file, the rings,
and the settings of our identity and account service.
"""

import json
import os
import secrets

TENANT = "Storage"
SWIFT_USER = "kelvo"
# Every user gets a tempauth account of its own from this pool.
STORAGE_ACCOUNTS = ["pool%04d" % n for n in range(1, 2001)]
DEFAULT_LISTING_LIMIT = 10000

# tempauth's token life, a day: no test session outlives it unless it asks to.
DEFAULT_TOKEN_LIFE = 86400


def write_file(path, text, mode=0o644):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, mode)
    os.replace(tmp, path)


# Swift's timeouts between its own servers and to memcached are tuned for a
# quiet machine (half a second to connect, a few seconds to answer; a server
# or memcached that missed ten of them is shunned for a minute). On a machine
# loaded with builds and tests its Python servers wait longer than that for
# the CPU, and one missed timeout turns into a 503 for a test, or an object
# that is stored but never listed (its container update is put off for an
# updater this service does not run). These give every step a minute, and
# shun nothing.
BACKEND_TIMEOUTS = ("conn_timeout = 10\nnode_timeout = 60\n")
PROXY_TIMEOUTS = BACKEND_TIMEOUTS + ("recoverable_node_timeout = 60\nerror_suppression_limit = 1000000\n")
OBJECT_TIMEOUTS = BACKEND_TIMEOUTS + "container_update_timeout = 60\n"
MEMCACHE_TIMEOUTS = ("connect_timeout = 10\nio_timeout = 30\npool_timeout = 30\n"
                     "error_suppression_limit = 1000000\n")


# A Swift server whose port is held by another process tries to bind for
# bind_timeout seconds, 30 by default, deaf to TERM meanwhile; its port is a
# fresh pick that no former server of ours still holds, so an early refusal
# only says that the port is another's.
BIND_TIMEOUT = 1


def server_conf(root, name, port, workers, body):
    user = ""
    try:
        import pwd
        user = "user = %s\n" % pwd.getpwuid(os.getuid()).pw_name
    except (ImportError, KeyError):
        pass
    return ("[DEFAULT]\nbind_ip = 127.0.0.1\nbind_port = %d\nbind_timeout = %d\nworkers = %d\n%s"
            "swift_dir = %s\ndevices = %s\nmount_check = false\nlog_name = %s\nlog_level = INFO\n\n%s"
            % (port, BIND_TIMEOUT, workers, user, root.etc, root.node, name, body))


PROXY_PIPELINE = ("catch_errors gatekeeper healthcheck proxy-logging cache listing_formats "
                  "container_sync bulk tempurl ratelimit tempauth copy container-quotas "
                  "account-quotas slo dlo versioned_writes symlink proxy-logging proxy-server")
# Swift's etag_quoter, right after the auth filter: every Etag of a PUT, HEAD or
# GET reply in quotation marks (RFC 7232), as clusters configure it; the JSON
# listing's "hash" stays the bare digits.
QUOTER_FILTER = "\n[filter:etag-quoter]\nuse = egg:swift#etag_quoter\nenable_by_default = true\n"


def proxy_pipeline(quoted_etags):
    if not quoted_etags:
        return PROXY_PIPELINE
    return PROXY_PIPELINE.replace(" tempauth ", " tempauth etag-quoter ")


PROXY_FILTERS = [("catch_errors", "catch_errors"), ("gatekeeper", "gatekeeper"),
                 ("healthcheck", "healthcheck"), ("proxy-logging", "proxy_logging"),
                 ("listing_formats", "listing_formats"), ("container_sync", "container_sync"),
                 ("bulk", "bulk"), ("tempurl", "tempurl"), ("ratelimit", "ratelimit"),
                 ("copy", "copy"), ("container-quotas", "container_quotas"),
                 ("account-quotas", "account_quotas"), ("slo", "slo"), ("dlo", "dlo"),
                 ("versioned_writes", "versioned_writes"), ("symlink", "symlink")]


def write_configs(root, ports, listing_limit, quoted_etags, token_life, swift_key, max_file_size=0, versioning=False):
    salt = secrets.token_hex(8)
    swift_conf = ("[swift-hash]\nswift_hash_path_suffix = %s\nswift_hash_path_prefix = %s\n\n"
                  "[storage-policy:0]\nname = Policy-0\ndefault = yes\n" % (salt, salt[::-1]))
    constraints = ""
    if listing_limit != DEFAULT_LISTING_LIMIT:
        constraints += "container_listing_limit = %d\n" % listing_limit
    if max_file_size:
        constraints += "max_file_size = %d\n" % max_file_size
    if constraints:
        swift_conf += "\n[swift-constraints]\n" + constraints
    write_file(os.path.join(root.etc, "swift.conf"), swift_conf)

    filters = "".join("\n[filter:%s]\nuse = egg:swift#%s\n" % f for f in PROXY_FILTERS)
    if versioning:
        # X-Versions-Location / X-History-Location on a container are taken
        # only with this set.
        filters = filters.replace("use = egg:swift#versioned_writes\n",
                                  "use = egg:swift#versioned_writes\nallow_versioned_writes = true\n")
    if quoted_etags:
        filters += QUOTER_FILTER
    # .admin is the admin of its own account only: the accounts cannot reach
    # each other's containers.
    users = "".join("user_%s_%s = %s .admin\n" % (account, SWIFT_USER, swift_key)
                    for account in STORAGE_ACCOUNTS)
    proxy = ("[pipeline:main]\npipeline = %s\n\n[app:proxy-server]\nuse = egg:swift#proxy\n"
             "account_autocreate = true\n%s\n[filter:tempauth]\nuse = egg:swift#tempauth\n"
             "reseller_prefix = AUTH\ntoken_life = %d\n%s\n"
             "[filter:cache]\nuse = egg:swift#memcache\nmemcache_servers = 127.0.0.1:%d\n%s%s"
             % (proxy_pipeline(quoted_etags), PROXY_TIMEOUTS, token_life, users, ports["memcached"],
                MEMCACHE_TIMEOUTS, filters))
    write_file(os.path.join(root.etc, "proxy-server.conf"),
               server_conf(root, "proxy-server", ports["proxy-server"], 2, proxy), 0o600)
    for kind, workers, timeouts in (("account", 1, ""), ("container", 1, BACKEND_TIMEOUTS),
                                    ("object", 2, OBJECT_TIMEOUTS)):
        body = ("[pipeline:main]\npipeline = healthcheck %s-server\n\n[app:%s-server]\n"
                "use = egg:swift#%s\n%s\n[filter:healthcheck]\nuse = egg:swift#healthcheck\n"
                % (kind, kind, kind, timeouts))
        write_file(os.path.join(root.etc, kind + "-server.conf"),
                   server_conf(root, kind + "-server", ports[kind + "-server"], workers, body))

    service = {"identity_port": ports["identity"], "account_port": ports["account-api"],
               "proxy_url": "http://127.0.0.1:%d" % ports["proxy-server"], "tenant": TENANT,
               "swift_user": SWIFT_USER, "swift_key": swift_key, "storage_accounts": STORAGE_ACCOUNTS}
    write_file(os.path.join(root.etc, "kelvo-service.json"), json.dumps(service, indent=1) + "\n",
               0o600)


def build_rings(root, ports):
    from swift.common import utils

    utils.SWIFT_CONF_FILE = os.path.join(root.etc, "swift.conf")
    from swift.common.ring import RingBuilder

    for kind in ("account", "container", "object"):
        port = ports[kind + "-server"]
        builder = RingBuilder(8, 1, 1)  # 256 partitions, one replica
        builder.add_dev({"region": 1, "zone": 1, "ip": "127.0.0.1", "port": port,
                         "replication_ip": "127.0.0.1", "replication_port": port,
                         "device": "d1", "weight": 100, "meta": ""})
        builder.rebalance()
        builder.save(os.path.join(root.etc, kind + ".builder"))
        builder.get_ring().save(os.path.join(root.etc, kind + ".ring.gz"))
