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
handlers and open objects finished before it ends. It runs in a fork of a fork:
the first waits for it and reports how it ended, so that a run that dies of a
signal is reported as such.
"""
import atexit
import gc
import os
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


def serve(conn):
    """In the fork that answers one client: runs its command line in a fork and sends how it ended."""
    try:
        argv, folder, env, fds = receive_request(conn)
    except (EOFError, OSError, ValueError, IndexError):
        os._exit(1)
    worker = os.fork()
    if worker == 0:
        conn.close()
        os._exit(run(argv, folder, env, fds))
    for fd in fds:
        os.close(fd)
    _, status = os.waitpid(worker, 0)
    try:
        conn.sendall(struct.pack("<i", status))
    except OSError:
        pass
    os._exit(0)


def main():
    path = sys.argv[1]
    starter = os.getppid()
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    listener.settimeout(1.0)
    # Asked to end: the forks still answering are waited for first.
    def stop(signum, frame):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, stop)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    # The starter reads no more: the runs get their own output.
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    os.close(quiet)
    try:
        while os.getppid() == starter:
            # The forks that answered are waited for here, so that the time
            # they took counts as this process's children's, and so as the
            # starter's.
            try:
                while os.waitpid(-1, os.WNOHANG)[0] > 0:
                    pass
            except ChildProcessError:
                pass
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            conn.settimeout(None)
            sys.stdout.flush()
            sys.stderr.flush()
            if os.fork() == 0:
                signal.signal(signal.SIGTERM, signal.SIG_DFL)
                listener.close()
                serve(conn)
            conn.close()
    except SystemExit:
        pass
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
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
    try:
        while True:
            os.waitpid(-1, 0)
    except ChildProcessError:
        pass


if __name__ == "__main__":
    main()
