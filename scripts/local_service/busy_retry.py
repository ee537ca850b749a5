"""HTTP requests to the local service's servers, asked again while the answer
is a busy one.

Swift and our service on a machine loaded with builds and test runs now and
then answer 503 (or another 5xx, or 408) or drop a connection; that says
nothing about the request. Such answers are asked again a few times with a
growing pause, as Swift's own clients do. Only for setting things up: what a
client under test sends is never repeated behind its back.
"""

import time
import urllib.error
import urllib.request

ATTEMPTS = 6
FIRST_PAUSE = 0.5
LONGEST_PAUSE = 8.0
# How long one answer may take before it counts as lost.
TIMEOUT = 60.0


def busy(status):
    """No answer at all (0), 408 or a 5xx."""
    return status == 0 or status == 408 or 500 <= status <= 599


def request(req, timeout=TIMEOUT):
    """(status, headers, body, why) of the urllib request; status 0 when no answer came."""
    pause = FIRST_PAUSE
    for attempt in range(ATTEMPTS):
        if attempt:
            time.sleep(pause)
            pause = min(pause * 2, LONGEST_PAUSE)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                status, headers, body, why = resp.status, resp.headers, resp.read(), ""
        except urllib.error.HTTPError as exc:
            status, headers, body, why = exc.code, exc.headers, exc.read(), "HTTP %d" % exc.code
        except (urllib.error.URLError, OSError) as exc:
            status, headers, body, why = 0, None, b"", str(exc)
        if not busy(status):
            break
    return status, headers, body, why
