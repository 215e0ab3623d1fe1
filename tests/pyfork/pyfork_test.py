#!/usr/bin/python3
"""pyfork against python3 itself: each command line run through the resident
python3 must end as /usr/bin/python3 ends it, with the same output, errors
and exit status (or signal); runs side by side get their own answers; a run whose
server is gone must not pass for a run that went well.

pyfork_test.py PYFORK
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))

SCRIPT = """import os, sys
print("argv", sys.argv)
print("path0", sys.path[0])
print("file", __file__, __name__)
print("cwd", os.getcwd())
print("env", os.environ.get("PYFORK_CASE"))
import helper
print("helper", helper.VALUE)
sys.exit(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
"""

# (name, arguments after the interpreter, standard input, extra environment)
CASES = [
    ("prints and exits 0", ["-c", "print('out'); import sys; print('err', file=sys.stderr)"], b"", {}),
    ("exit status", ["-c", "import sys; sys.exit(3)"], b"", {}),
    ("exit with a message", ["-c", "import sys; sys.exit('gone wrong')"], b"", {}),
    ("uncaught exception", ["-c", "def f():\n    raise ValueError('bad font')\nf()"], b"", {}),
    ("syntax error", ["-c", "print("], b"", {}),
    ("killed by a signal", ["-c", "import os, signal; os.kill(os.getpid(), signal.SIGSEGV)"], b"", {}),
    ("os._exit", ["-c", "import os; print('lost?', flush=True); os._exit(7)"], b"", {}),
    ("standard input", ["-c", "import sys; data = sys.stdin.read(); print(len(data), data.upper())"], b"some input\n", {}),
    ("binary output", ["-c", "import sys; sys.stdout.buffer.write(bytes(range(256)))"], b"", {}),
    ("arguments and folder", ["-c", "import os, sys; print(sys.argv, sys.path[0] == '', os.getcwd())", "a b", ""], b"", {}),
    ("environment", ["-c", "import os; print(os.environ['PYFORK_CASE'], 'HOME' in os.environ)"], b"", {"PYFORK_CASE": "x=y z"}),
    ("a child's output", ["-c", "import subprocess; subprocess.run(['echo', 'child']); print('after', flush=True)"], b"", {}),
    ("exit handlers", ["-c", "import atexit; atexit.register(lambda: print('at exit'))"], b"", {}),
    ("a file left open", ["-c", "f = open('left.txt', 'w'); f.write('kept')"], b"", {}),
    ("output to a closed pipe", ["-c", "import sys; sys.stdout.close(); print('x')"], b"", {}),
    ("script", ["script.py", "5"], b"", {"PYFORK_CASE": "s"}),
    ("script, exit 0", ["script.py"], b"", {}),
    ("missing script", ["no-such-script.py"], b"", {}),
    ("exception in a script", ["fails.py"], b"", {}),
    ("output to a pipe closed early", ["-c", "import sys\nfor i in range(100000): print(i)"], b"", {"PYFORK_CLOSE": "1"}),
]


def run(command, case, folder):
    _, args, stdin, extra = case
    env = dict(os.environ)
    env.update(extra)
    if "PYFORK_CLOSE" in extra:
        # A reader that stops after the first line.
        p = subprocess.Popen(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=folder, env=env)
        first = p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read()
        p.wait(timeout=120)
        return p.returncode, first, err, None
    p = subprocess.run(command + args, input=stdin, capture_output=True, cwd=folder, env=env, timeout=120)
    left = os.path.join(folder, "left.txt")
    kept = open(left).read() if os.path.exists(left) else None
    if kept is not None:
        os.unlink(left)
    return p.returncode, p.stdout, p.stderr, kept


def main():
    pyfork = os.path.abspath(sys.argv[1])
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "script.py"), "w") as f:
            f.write(SCRIPT)
        with open(os.path.join(folder, "helper.py"), "w") as f:
            f.write("VALUE = 42\n")
        with open(os.path.join(folder, "fails.py"), "w") as f:
            f.write("import helper\n\ndef load():\n    return {}['glyf']\n\nload()\n")
        socket_path = os.path.join(folder, "socket")

        def start_server():
            server = subprocess.Popen([PYTHON, os.path.join(HERE, "pyfork.py"), socket_path], stdout=subprocess.PIPE)
            if server.stdout.readline() != b"ready\n":
                faults.append("the resident python3 did not start")
            return server

        server = start_server()
        try:
            os.environ["QUOR_PYFORK_SOCKET"] = socket_path
            for case in CASES:
                want = run([PYTHON], case, folder)
                got = run([pyfork], case, folder)
                if got != want:
                    faults.append("%s:\n  python3 %r\n  pyfork  %r" % (case[0], want, got))
            # Runs side by side each get their own answer.
            side = [subprocess.Popen([pyfork, "-c", "import sys, time; time.sleep(0.5); sys.exit(%d)" % n])
                    for n in range(1, 6)]
            if [p.wait(timeout=60) for p in side] != list(range(1, 6)):
                faults.append("runs side by side got other answers")
            # Without a server the client is python3 itself.
            os.environ["QUOR_PYFORK_SOCKET"] = os.path.join(folder, "no-socket")
            want = run([PYTHON], CASES[1], folder)
            got = run([pyfork], CASES[1], folder)
            if got != want:
                faults.append("no server:\n  python3 %r\n  pyfork  %r" % (want, got))
        finally:
            server.terminate()
            server.wait(timeout=30)
        if os.path.exists(socket_path):
            faults.append("the socket stayed after the server ended")
        # A run whose server ends before it does fails, whatever its own end would have been.
        server = start_server()
        os.environ["QUOR_PYFORK_SOCKET"] = socket_path
        late = subprocess.Popen([pyfork, "-c", "import time; time.sleep(30)"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep(1)
        runs = subprocess.run(["pgrep", "-P", str(server.pid)], capture_output=True, text=True).stdout.split()
        server.kill()
        server.wait(timeout=30)
        for pid in runs:
            os.kill(int(pid), signal.SIGKILL)
        out, err = late.communicate(timeout=60)
        if late.returncode == 0 or not runs:
            faults.append("a run whose server was killed passed: %r" % err)
    for fault in faults:
        print(fault)
    print("%d cases, %d faults" % (len(CASES) + 3, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
