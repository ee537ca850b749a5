#!/usr/bin/python3
"""The Kelvo side of the local service: identity, account API and test administration.

Three HTTP listeners on 127.0.0.1 share one table of users, kept for the
process's lifetime:

* identity (Keystone v2 password tokens): POST /v2.0/tokens checks the user's
  e-mail and password against the table and answers with a Swift token and a
  catalogue whose "swift" entry carries the storage URL. Each user is handed a
  tempauth account of its own from a pool that the control script configured
  (tempauth cannot add accounts while Swift runs), so one user's token is
  refused (403) on every other user's container; tempauth knows one service
  user per account, so user names need not be latin-1.
* account API: the account REST endpoints (sign-in, registration, profile,
  billing, plans, forum names, password, store receipts). Errors carry a
  "message" member. It also serves GET /recovery/, the page that the
  client's "Forgot Password" opens: a plain page saying that password
  recovery is not part of the local service.
* administration: POST /local/users {"email", "password"} creates a user and
  its container, for tests, and answers with the user's own storage URL;
  GET /local/health, which also tells how many pool accounts are left. It is
  served on the identity port and answers loopback peers only.

Settings come from a JSON file (mode 0600, written by the control script)
because it holds the tempauth key, which must not show up in a process list.
"""

import argparse
import datetime
import hashlib
import hmac
import html
import json
import re
import secrets
import sys
import threading
import traceback
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import busy_retry

MAX_BODY = 1 << 20
APP_NAME = "KelvoLive"

# Plans offered by the account API. The free plan has no store product, so the
# plan screen does not offer it for purchase.
PLANS = [
    {"name": "Free", "size": "5 GB", "price": "0.00", "features": "Browse, upload and download",
     "requirements": "", "product_id": ""},
    {"name": "Plus", "size": "100 GB", "price": "4.99",
     "features": "Everything in Free, more room", "requirements": "A Kelvo account",
     "product_id": "kelvo.plan.plus"},
    {"name": "Pro", "size": "1 TB", "price": "9.99",
     "features": "Everything in Plus, room for a whole photo library",
     "requirements": "A Kelvo account", "product_id": "kelvo.plan.pro"},
]


class Refusal(Exception):
    """A request the service turns down: HTTP status and the text for "message"."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


RECOVERY_PAGE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Kelvo demo: password recovery</title></head>
<body>
<h1>Password recovery is not part of the demo</h1>
<p>This page comes from the local service at {address}, on this computer.
The demo's accounts live only as long as the local service runs, and no
e-mail is ever sent.</p>
<p>The demo account's e-mail address and password are the ones that
scripts/run printed when it started.</p>
</body>
</html>
"""


def today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def valid_email(email):
    # Container names may not hold a slash and are at most 256 bytes; an
    # address with spaces or control characters is a typing mistake.
    if not isinstance(email, str) or len(email.encode("utf-8")) > 254:
        return False
    if re.search(r"[\s/\x00-\x1f\x7f]", email):
        return False
    local, at, domain = email.rpartition("@")
    return bool(at and local and "@" not in local and "." in domain.strip(".")
                and not domain.startswith(".") and not domain.endswith("."))


def valid_forum_name(name):
    return (isinstance(name, str) and name.strip() != "" and len(name) <= 64
            and not re.search(r"[/\x00-\x1f\x7f]", name))


def hash_password(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, 1000)


class User:
    def __init__(self, uid, email, password, name, forum_name, confirmed, storage_account):
        self.id = uid
        self.email = email
        self.storage_account = storage_account
        self.salt = secrets.token_bytes(16)
        self.password_hash = hash_password(password, self.salt)
        self.name = name
        self.address = ""
        self.phone = ""
        self.company = ""
        self.forum_name = forum_name
        self.registered = today()
        self.confirmed = confirmed
        self.plan = PLANS[0]

    def password_is(self, password):
        return hmac.compare_digest(self.password_hash, hash_password(password, self.salt))

    def set_password(self, password):
        self.salt = secrets.token_bytes(16)
        self.password_hash = hash_password(password, self.salt)


class Swift:
    """The pool's tempauth accounts, each reached as its one service user.

    A request to Swift that a loaded machine answers with a 503 or drops is
    asked again (busy_retry): a client of ours must not take a hiccup of
    Swift's for a refusal of its own request.
    """

    def __init__(self, proxy_url, tenant, user, key):
        self.proxy_url = proxy_url.rstrip("/")
        self.tenant = tenant
        self.user = user
        self.key = key

    @staticmethod
    def request(req):
        status, headers, _, why = busy_retry.request(req)
        return status, headers, why

    def token(self, account):
        """(token, storage URL, seconds left) of the account; Refusal(503) when Swift is away."""
        req = urllib.request.Request(self.proxy_url + "/auth/v1.0", headers={
            "X-Auth-User": "%s:%s" % (account, self.user), "X-Auth-Key": self.key})
        status, headers, why = self.request(req)
        if status != 200:
            raise Refusal(503, "Storage is not reachable: %s" % why)
        token = headers.get("X-Auth-Token")
        url = headers.get("X-Storage-Url")
        expires = headers.get("X-Auth-Token-Expires") or "0"
        if not token or not url:
            raise Refusal(503, "Storage gave no token")
        try:
            seconds = max(0, int(float(expires)))
        except ValueError:
            seconds = 0
        return token, url, seconds

    def create_container(self, account, name):
        # A token with a short life may end between its issue and its use:
        # the next one is fresh.
        for _ in range(5):
            token, url, _ = self.token(account)
            req = urllib.request.Request(url + "/" + urllib.parse.quote(name, safe=""), method="PUT",
                                         headers={"X-Auth-Token": token, "Content-Length": "0"})
            status, _, why = self.request(req)
            if status != 401:
                break
        if status == 0:
            raise Refusal(503, "Storage is not reachable: %s" % why)
        if status not in (201, 202):
            raise Refusal(503, "Storage refused the container (HTTP %d)" % status)


class Accounts:
    """Users, account tokens, forum names and the free storage accounts, under one lock."""

    def __init__(self, swift, storage_accounts):
        self.swift = swift
        self.lock = threading.Lock()
        self.users = {}
        self.tokens = {}
        self.next_id = 1
        # Handed out in order; one that was never used is given back.
        self.free_accounts = list(reversed(storage_accounts))

    def _forum_name_taken(self, name, by=None):
        return any(u.forum_name == name and u is not by for u in self.users.values())

    def free_account_count(self):
        with self.lock:
            return len(self.free_accounts)

    def create(self, email, password, name="", forum_name="", confirmed=True):
        """A new user with its container; Refusal(404) when the e-mail or forum name is taken."""
        if not valid_email(email):
            raise Refusal(400, "Please enter a valid email")
        if not isinstance(password, str) or password == "":
            raise Refusal(400, "Password required")
        if forum_name and not valid_forum_name(forum_name):
            raise Refusal(400, "Forum name not allowed")
        with self.lock:
            if email in self.users or (forum_name and self._forum_name_taken(forum_name)):
                # The client reads 404 on registration as "The email or name already exists".
                raise Refusal(404, "The email or name already exists")
            if not self.free_accounts:
                raise Refusal(503, "No storage account left; restart the local service")
            user = User(self.next_id, email, password, name, forum_name, confirmed,
                        self.free_accounts.pop())
            self.next_id += 1
            self.users[email] = user
        try:
            self.swift.create_container(user.storage_account, email)
        except Refusal:
            with self.lock:
                self.users.pop(email, None)
                self.free_accounts.append(user.storage_account)
            raise
        return user

    def check(self, email, password):
        with self.lock:
            user = self.users.get(email)
            return user if user is not None and isinstance(password, str) and user.password_is(password) else None

    def issue_token(self, user):
        token = secrets.token_urlsafe(24)
        with self.lock:
            self.tokens[token] = user.email
        return token

    def by_token(self, token, email):
        """The user a member request acts for: 401 without a valid token, 403 for another account."""
        with self.lock:
            owner = self.tokens.get(token or "")
            if owner is None:
                raise Refusal(401, "Invalid token")
            if owner != email:
                raise Refusal(403, "The token does not belong to this account")
            return self.users[owner]

    def get(self, email):
        with self.lock:
            return self.users.get(email)


def member(doc, name):
    value = doc.get(name)
    if not isinstance(value, str):
        raise Refusal(400, "Expected a string member \"%s\"" % name)
    return value


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "kelvo-local/1"
    accounts = None
    swift = None

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s %s\n" % (datetime.datetime.now(datetime.timezone.utc).isoformat(),
                                         self.server.name, fmt % args))
        sys.stderr.flush()

    def send_json(self, status, doc):
        body = json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise Refusal(411, "Content-Length required")
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            raise Refusal(400, "Bad Content-Length") from None
        if length < 0 or length > MAX_BODY:
            raise Refusal(413, "Request body too large")
        return self.rfile.read(length) if length else b""

    def read_json(self):
        raw = self.read_body()
        try:
            doc = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise Refusal(400, "The body is not JSON") from None
        if not isinstance(doc, dict):
            raise Refusal(400, "The body is not a JSON object")
        try:
            # JSON lets "\ud800" through, which no UTF-8 text can hold.
            json.dumps(doc, ensure_ascii=False).encode("utf-8")
        except UnicodeEncodeError:
            raise Refusal(400, "The body holds a lone surrogate") from None
        return doc

    def path_only(self):
        return self.path.split("?", 1)[0]

    def dispatch(self):
        try:
            self.route()
        except Refusal as refusal:
            self.refuse(refusal)
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception:  # a fault here must still answer, and show in the log
            traceback.print_exc()
            self.close_connection = True
            self.refuse(Refusal(500, "Internal error"))

    def refuse(self, refusal):
        self.send_json(refusal.status, {"message": refusal.message})

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def route(self):
        raise Refusal(404, "Not found")


class IdentityHandler(Handler):
    def refuse(self, refusal):
        titles = {400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
                  405: "Method Not Allowed", 409: "Conflict", 503: "Service Unavailable"}
        self.send_json(refusal.status, {
            "error": {"message": refusal.message, "code": refusal.status,
                      "title": titles.get(refusal.status, "Error")},
            "message": refusal.message})

    def route(self):
        path = self.path_only().rstrip("/")
        if path.startswith("/local/"):
            self.admin(path)
        elif path == "/v2.0/tokens":
            if self.command != "POST":
                raise Refusal(405, "Use POST")
            self.tokens()
        elif path == "/v2.0" and self.command == "GET":
            self.send_json(200, {"version": {"id": "v2.0", "status": "stable"}})
        else:
            raise Refusal(404, "The resource could not be found.")

    def tokens(self):
        doc = self.read_json()
        auth = doc.get("auth")
        creds = auth.get("passwordCredentials") if isinstance(auth, dict) else None
        if not isinstance(creds, dict):
            raise Refusal(400, "Expecting to find passwordCredentials in auth")
        username = creds.get("username")
        password = creds.get("password")
        tenant = auth.get("tenantName")
        if not isinstance(username, str) or not isinstance(password, str):
            raise Refusal(400, "Expecting to find username and password")
        user = self.accounts.check(username, password)
        if user is None or tenant != self.swift.tenant:
            raise Refusal(401, "The request you have made requires authentication.")
        token, storage_url, seconds = self.swift.token(user.storage_account)
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        stamp = "%Y-%m-%dT%H:%M:%SZ"
        self.send_json(200, {"access": {
            "token": {"id": token, "issued_at": now.strftime(stamp),
                      "expires": (now + datetime.timedelta(seconds=seconds)).strftime(stamp),
                      "tenant": {"id": tenant, "name": tenant, "enabled": True}},
            "serviceCatalog": [{
                "type": "object-store", "name": "swift",
                "endpoints": [{"region": "RegionOne", "publicURL": storage_url,
                               "internalURL": storage_url}],
                "endpoints_links": []}],
            "user": {"id": str(user.id), "name": user.email, "username": user.email,
                     "roles": [{"name": "_member_"}]},
        }})

    def admin(self, path):
        if self.client_address[0] not in ("127.0.0.1", "::1"):
            raise Refusal(403, "Administration answers loopback peers only")
        if path == "/local/health" and self.command == "GET":
            self.send_json(200, {"ok": True, "free_accounts": self.accounts.free_account_count()})
        elif path == "/local/users" and self.command == "POST":
            doc = self.read_json()
            email = member(doc, "email")
            password = member(doc, "password")
            try:
                user = self.accounts.create(email, password, name=doc.get("name") or "")
            except Refusal as refusal:
                if refusal.status != 404:
                    raise
                # The same request again, sent because the reply to the
                # first was lost on a busy machine, is answered as the
                # first was; the container is made again if need be.
                user = self.accounts.check(email, password)
                if user is None:
                    raise Refusal(409, refusal.message) from None
                self.swift.create_container(user.storage_account, email)
            _, storage_url, _ = self.swift.token(user.storage_account)
            self.send_json(201, {"email": user.email, "container": user.email,
                                 "storage_url": storage_url})
        else:
            raise Refusal(404, "Not found")


class AccountHandler(Handler):
    # (method, path) of the operations without a value after the path, and
    # (method, prefix) of those whose path ends in an e-mail or a forum name.
    EXACT = {("POST", "/users/tokens"): "sign_in", ("POST", "/users/register"): "register",
             ("GET", "/kelvo/plans"): "plans", ("POST", "/users/payments/apple"): "receipt",
             ("GET", "/recovery/"): "recovery"}
    PREFIXED = [("GET", "/users/profile/", "get_profile"), ("POST", "/users/profile/", "edit_profile"),
                ("GET", "/users/billing/", "billing"),
                ("GET", "/users/forum/availability/", "forum_available"),
                ("POST", "/users/forum/username/change/", "change_forum_name"),
                ("POST", "/users/password/change/", "change_password")]

    def route(self):
        path = self.path_only()
        name = self.EXACT.get((self.command, path))
        if name is not None:
            getattr(self, name)()
            return
        known_path = any(path == p for (_, p) in self.EXACT)
        for method, prefix, name in self.PREFIXED:
            if path.startswith(prefix) and len(path) > len(prefix):
                known_path = True
                if method == self.command:
                    try:
                        value = urllib.parse.unquote(path[len(prefix):], errors="strict")
                    except UnicodeDecodeError:
                        raise Refusal(400, "The path is not UTF-8") from None
                    getattr(self, name)(value)
                    return
        if known_path:
            raise Refusal(405, "Method not allowed")
        raise Refusal(404, "Not found")

    def acting_user(self, email):
        return self.accounts.by_token(self.headers.get("token"), email)

    def sign_in(self):
        doc = self.read_json()
        user = self.accounts.check(member(doc, "email"), member(doc, "password"))
        if user is None:
            raise Refusal(401, "Invalid e-mail or password")
        self.send_json(200, {"token": self.accounts.issue_token(user), "email": user.email})

    def register(self):
        if self.headers.get("app-name") != APP_NAME:
            raise Refusal(400, "Unknown application")
        doc = self.read_json()
        user = self.accounts.create(member(doc, "email"), member(doc, "password"),
                                    name=member(doc, "name"),
                                    forum_name=member(doc, "forum_username"), confirmed=False)
        self.send_json(201, {"message": "Registration successful", "email": user.email})

    def profile_doc(self, user):
        return {"id": user.id, "email": user.email, "name": user.name, "address": user.address,
                "phone": user.phone, "company": user.company, "forum username": user.forum_name,
                "registration date": user.registered.isoformat(), "confirmed": user.confirmed}

    def get_profile(self, email):
        user = self.acting_user(email)
        with self.accounts.lock:
            doc = self.profile_doc(user)
        self.send_json(200, doc)

    def edit_profile(self, email):
        user = self.acting_user(email)
        doc = self.read_json()
        values = [member(doc, k) for k in ("name", "address", "phone", "company")]
        with self.accounts.lock:
            user.name, user.address, user.phone, user.company = values
        self.send_json(200, {"message": "Profile saved"})

    def billing(self, email):
        user = self.acting_user(email)
        with self.accounts.lock:
            # Billing falls due a month after registration.
            due = user.registered + datetime.timedelta(days=30)
            doc = {"id": user.id, "plan": user.plan["name"], "billing_date": due.isoformat(),
                   "email": user.email, "product_id": user.plan["product_id"]}
        self.send_json(200, doc)

    def plans(self):
        self.send_json(200, PLANS)

    def forum_available(self, name):
        if not valid_forum_name(name):
            raise Refusal(400, "Forum name not allowed")
        with self.accounts.lock:
            taken = self.accounts._forum_name_taken(name)
        if taken:
            raise Refusal(409, "Not available")
        self.send_json(200, {"message": "Available"})

    def change_forum_name(self, email):
        user = self.acting_user(email)
        name = member(self.read_json(), "username")
        if not valid_forum_name(name):
            raise Refusal(400, "Forum name not allowed")
        with self.accounts.lock:
            if self.accounts._forum_name_taken(name, by=user):
                raise Refusal(409, "Forum name is taken")
            user.forum_name = name
        self.send_json(200, {"message": "Forum name changed"})

    def change_password(self, email):
        user = self.acting_user(email)
        doc = self.read_json()
        current, new, repeat = (member(doc, k) for k in
                                ("current_password", "new_password", "repeat_password"))
        if new == "":
            raise Refusal(400, "Password required")
        if new != repeat:
            raise Refusal(400, "Passwords must match")
        with self.accounts.lock:
            if not user.password_is(current):
                raise Refusal(403, "The current password is wrong")
            user.set_password(new)
        self.send_json(200, {"message": "Password changed"})

    def recovery(self):
        # Nothing of the request goes into the page.
        address = "http://%s:%d" % self.server.server_address[:2]
        body = RECOVERY_PAGE.replace("{address}", html.escape(address)).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def receipt(self):
        # Store receipts cannot be checked against a store here: any non-empty
        # receipt for a known plan moves the account to that plan.
        doc = self.read_json()
        email, plan_name, receipt = (member(doc, k) for k in ("email", "plan", "receipt-data"))
        plan = next((p for p in PLANS if p["name"] == plan_name and p["product_id"]), None)
        if plan is None:
            raise Refusal(400, "Unknown plan")
        if receipt == "":
            raise Refusal(400, "Empty receipt")
        user = self.accounts.get(email)
        if user is None:
            raise Refusal(404, "No such account")
        with self.accounts.lock:
            user.plan = plan
        self.send_json(200, {"message": "Plan updated"})


class Server(ThreadingHTTPServer):
    # Many test programs connect at once; the default backlog of 5 would
    # leave some waiting for a SYN retry.
    request_queue_size = 128
    daemon_threads = True


def serve(name, port, handler):
    server = Server(("127.0.0.1", port), handler)
    server.name = name
    return server


def main():
    parser = argparse.ArgumentParser(description="identity, account API and test administration")
    parser.add_argument("--config", required=True, help="JSON settings written by the control script")
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        conf = json.load(f)
    swift = Swift(conf["proxy_url"], conf["tenant"], conf["swift_user"], conf["swift_key"])
    Handler.swift = swift
    Handler.accounts = Accounts(swift, conf["storage_accounts"])
    identity = serve("identity", conf["identity_port"], IdentityHandler)
    account = serve("account", conf["account_port"], AccountHandler)
    sys.stderr.write("identity on %d, account API on %d\n" % (conf["identity_port"], conf["account_port"]))
    sys.stderr.flush()
    threading.Thread(target=identity.serve_forever, daemon=True).start()
    account.serve_forever()


if __name__ == "__main__":
    main()
