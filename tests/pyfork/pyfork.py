#!/usr/bin/python3
"""A resident python3 for the tests' Python judges: fontTools and pikepdf are
imported once, and each command line runs in a fresh fork of this process.

pyfork.py SOCKET
    Listens on the Unix socket, writes "ready" to its output once it does and
    serves until the process that started it has gone. tests/pyfork/pyfork.cpp
    is its client: it hands over its arguments, folder, environment and
    standard input, output and error, and gets back the wait status of the run.

A run is what "python3 ARGS..." would do: a script's folder (or, with -c, the
empty string) first on sys.path, sys.argv as python3 sets it, SystemExit's
code or 1 after an uncaught exception's traceback as its exit status, exit
handlers and open objects finished before it ends. It runs in a fork that this
process waits for, so that a run that dies of a signal is reported as such.
"""
import atexit
import gc
import os
import select
import signal
import socket
import struct
import sys
import threading
import traceback

# What the judges import. A module that is missing stays missing: the script
# that needs it fails as it would without this process.
for _name in ("pikepdf", "fontTools.ttLib", "fontTools.t1Lib", "fontTools.cffLib", "fontTools.subset",
              "fontTools.pens.recordingPen", "fontTools.misc.eexec", "fontTools.agl", "fontTools.ttLib.tables.ttProgram"):
    try:
        __import__(_name)
    except Exception:  # noqa: BLE001 - any failure leaves the module to the script
        pass

BASE_PATH = sys.path[1:]  # sys.path without this script's folder
# What is imported stays out of every collection, so that a run's collections
# neither scan nor copy the pages of the modules it shares with this process.
gc.collect()
gc.freeze()


def receive_all(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def receive_request(conn):
    """(argv, folder, environment, descriptors) as the client sends them."""
    fds = []
    # The descriptors come with the first bytes.
    head, ancillary, _, _ = conn.recvmsg(4, socket.CMSG_SPACE(3 * 4))
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.extend(struct.unpack("%di" % (len(data) // 4), data[:len(data) - len(data) % 4]))
    if len(head) < 4:
        head += receive_all(conn, 4 - len(head))
    (size,) = struct.unpack("<I", head)
    body = receive_all(conn, size)
    items = body.split(b"\0")[:-1]
    argc, envc = int(items[0]), int(items[1])
    argv = [os.fsdecode(a) for a in items[2:2 + argc]]
    folder = os.fsdecode(items[2 + argc])
    env = {}
    for entry in items[3 + argc:3 + argc + envc]:
        key, _, value = entry.partition(b"=")
        env[key] = value
    return argv, folder, env, fds


def run(argv, folder, env, fds):
    """In the fork that runs the command line: its exit status."""
    for target, fd in enumerate(fds[:3]):
        os.dup2(fd, target)
    for fd in fds:
        if fd > 2:
            os.close(fd)
    os.chdir(folder)
    os.environb.clear()
    os.environb.update(env)
    namespace = {"__name__": "__main__", "__builtins__": __builtins__, "__package__": None, "__spec__": None}
    status = 0
    try:
        if argv[:1] == ["-c"]:
            sys.argv = ["-c"] + argv[2:]
            sys.path[:] = [""] + BASE_PATH
            code = compile(argv[1], "<string>", "exec")
        else:
            script = argv[0]
            sys.argv = list(argv)
            sys.path[:] = [os.path.dirname(os.path.realpath(script))] + BASE_PATH
            try:
                with open(script, "rb") as f:
                    source = f.read()
            except OSError as e:
                print("%s: can't open file %r: [Errno %d] %s" % (sys.executable, os.path.abspath(script), e.errno,
                                                                e.strerror), file=sys.stderr)
                return 2
            script = os.path.abspath(script)
            code = compile(source, script, "exec")
            namespace["__file__"] = script
        exec(code, namespace)
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code & 0xFF
        else:
            print(e.code, file=sys.stderr)
            status = 1
    except BaseException as e:  # noqa: BLE001 - reported as python3 reports it, from the run's own frames
        traceback.print_exception(type(e), e, e.__traceback__.tb_next)
        status = 1
    # What python3 does at its end: threads joined, exit handlers, open objects finished, output flushed.
    try:
        threading._shutdown()
    except Exception:  # noqa: BLE001
        pass
    atexit._run_exitfuncs()
    namespace.clear()
    gc.collect()
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None and not stream.closed:
                stream.flush()
        except Exception:  # noqa: BLE001 - a closed pipe, as python3 would meet it
            status = 120
    return status


def main():
    path = sys.argv[1]
    starter = os.getppid()
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    # A run's end wakes the loop: SIGCHLD writes to this pipe.
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.signal(signal.SIGCHLD, lambda signum, frame: None)
    signal.set_wakeup_fd(wake_w, warn_on_full_buffer=False)
    ending = []
    signal.signal(signal.SIGTERM, lambda signum, frame: ending.append(signum))
    running = {}  # the runs' pids and their clients' connections

    def answer(block):
        # Each ended run's wait status goes to its client. The runs are this
        # process's children, so that the time they take counts as its
        # children's, and so as the starter's.
        while running:
            try:
                pid, status = os.waitpid(-1, 0 if block else os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            conn = running.pop(pid, None)
            if conn is not None:
                try:
                    conn.sendall(struct.pack("<i", status))
                except OSError:
                    pass
                conn.close()

    def start(conn):
        conn.settimeout(30)
        try:
            argv, folder, env, fds = receive_request(conn)
        except (EOFError, OSError, ValueError, IndexError):
            conn.close()
            return
        sys.stdout.flush()
        sys.stderr.flush()
        pid = os.fork()
        if pid == 0:
            # The run: none of this process's own ends and handlers.
            signal.set_wakeup_fd(-1)
            for signum in (signal.SIGCHLD, signal.SIGTERM):
                signal.signal(signum, signal.SIG_DFL)
            for other in [listener, conn] + list(running.values()):
                other.close()
            os.close(wake_r)
            os.close(wake_w)
            os._exit(run(argv, folder, env, fds))
        for fd in fds:
            os.close(fd)
        running[pid] = conn

    sys.stdout.write("ready\n")
    sys.stdout.flush()
    # The starter reads no more: the runs get their own output.
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    os.close(quiet)
    while not ending and os.getppid() == starter:
        try:
            ready, _, _ = select.select([listener, wake_r], [], [], 1.0)
        except InterruptedError:
            ready = []
        if wake_r in ready:
            os.read(wake_r, 512)
        answer(False)
        if listener in ready and not ending:
            conn, _ = listener.accept()
            start(conn)
    listener.close()
    try:
        os.unlink(path)
    except OSError:
        pass
    # The folder the starter made for the socket goes too, should the starter have ended without its exit handlers.
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.basename(folder).startswith("quorpyfork-"):
        try:
            os.rmdir(folder)
        except OSError:
            pass
    # Asked to end: the runs still going are waited for and answered first.
    answer(True)


if __name__ == "__main__":
    main()
