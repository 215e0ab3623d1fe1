"""A private environment for running our programs from a script: every
folder they write (settings, state, data, cache, runtime, temporary, home)
inside WORK, and nothing of the caller's display, session bus or data
folder setting."""

import os


def private_env(work, extra=None):
    env = dict(os.environ)
    for sub in ("config", "state", "data", "cache", "run", "tmp", "home"):
        os.makedirs(os.path.join(work, sub), mode=0o700, exist_ok=True)
    env.update(XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"), TMPDIR=os.path.join(work, "tmp"),
               HOME=os.path.join(work, "home"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QUORINTH_DATA", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    if extra:
        env.update(extra)
    return env
