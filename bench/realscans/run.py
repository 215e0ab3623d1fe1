#!/usr/bin/python3
"""The real-scans benchmark: every page of the set read by scrivserve, by
Tesseract and by OCRmyPDF side by side, scored against the page's truth.

  run.py [--set DIR] [--scrivserve PATH] [--only REGEX] [--variants]
         [--timeout S] [--peers tesseract,ocrmypdf | --peers none] [--keep DIR]
         [--tsv FILE]

DIR is the folder mkset.py made (default build/realscans); PATH our
build's bin/scrivserve. Each page runs:
  scrivserve -o OUT.txt --format 4 --language N PAGE   (N: 2 English, 4 French, 5 German)
  tesseract PAGE OUT -l eng|deu|fra                     (OMP_THREAD_LIMIT=1)
  ocrmypdf --rotate-pages -l LANG --jobs 1 --output-type pdf PAGE OUT.pdf, then pdftotext
each under private XDG folders and TMPDIR, bounded by --timeout seconds
(120). The table gives the page, each reader's character error rate in per
cent (tools/ocrscore.py's, on the text form textform.py makes of truth and
output alike) and the seconds scrivserve and Tesseract took; a run that
crashed, refused (a non-zero exit) or timed out shows as such, and counts
as 100 % in the medians. Pages set in a face our training saw are marked *.
Below: each reader's median, its median over the pages it read, and the
pages it read at all (exit 0 with some text). Exit 0 when the run was
made (however the readers did), 2 when the set or scrivserve is missing.
Time the run on one core (taskset) for seconds that mean something.
"""
import argparse
import csv
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True          # nothing written beside the sources
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import textform  # noqa: E402
from privateenv import private_env as _private_env  # noqa: E402

OUR_LANGUAGE = {"eng": "2", "fra": "4", "deu": "5"}


class Outcome:
    """One reader on one page: its text, or why there is none, and its seconds."""

    def __init__(self, text=None, failure=None, seconds=None):
        self.text, self.failure, self.seconds = text, failure, seconds
        self.cer = None

    def read(self):
        return self.failure is None and self.text is not None and self.text.strip() != b""


def run_bounded(argv, env, timeout, cwd=None):
    """(exit status or failure text, seconds, stderr) of a run in its own
    process group, killed whole at the timeout."""
    start = time.monotonic()
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return "timeout", time.monotonic() - start, b""
    except BaseException:
        # Interrupted: the reader's whole group goes with the benchmark.
        os.killpg(p.pid, signal.SIGKILL)
        raise
    seconds = time.monotonic() - start
    if p.returncode < 0:
        try:
            name = signal.Signals(-p.returncode).name
        except ValueError:
            name = f"signal {-p.returncode}"
        return f"crash {name}", seconds, err
    if p.returncode != 0:
        return f"exit {p.returncode}", seconds, err
    return 0, seconds, err


def private_env(work):
    # One thread a reader, so that the seconds compare.
    return _private_env(work, {"OMP_THREAD_LIMIT": "1"})


def read_output(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def ours(server, page, lang, work, timeout):
    out = os.path.join(work, "ours.txt")
    status, seconds, err = run_bounded([server, "-o", out, "--format", "4", "--language", OUR_LANGUAGE[lang], page],
                                       private_env(os.path.join(work, "ours-env")), timeout)
    if status != 0:
        return Outcome(failure=status, seconds=seconds)
    text = read_output(out)
    return Outcome(text=text, failure=None if text is not None else "no output", seconds=seconds)


def tesseract(page, lang, work, timeout):
    base = os.path.join(work, "tess")
    status, seconds, _ = run_bounded(["tesseract", page, base, "-l", lang],
                                     private_env(os.path.join(work, "tess-env")), timeout)
    if status != 0:
        return Outcome(failure=status, seconds=seconds)
    text = read_output(base + ".txt")
    return Outcome(text=text, failure=None if text is not None else "no output", seconds=seconds)


def ocrmypdf(page, lang, work, timeout):
    pdf = os.path.join(work, "ocrmypdf.pdf")
    env = private_env(os.path.join(work, "ocrmypdf-env"))
    status, seconds, _ = run_bounded(["ocrmypdf", "--rotate-pages", "-l", lang, "--jobs", "1", "--output-type", "pdf",
                                      "--quiet", page, pdf], env, timeout)
    if status != 0:
        return Outcome(failure=status, seconds=seconds)
    txt = os.path.join(work, "ocrmypdf.txt")
    status2, _, _ = run_bounded(["pdftotext", "-enc", "UTF-8", pdf, txt], env, timeout)
    if status2 != 0:
        return Outcome(failure=f"pdftotext {status2}", seconds=seconds)
    return Outcome(text=read_output(txt), seconds=seconds)


def cell(outcome):
    if outcome is None:
        return "-"
    if outcome.failure is not None:
        return str(outcome.failure)
    if not outcome.read():
        return "empty"
    return f"{outcome.cer:.2f}"


def seconds_cell(outcome):
    return "-" if outcome is None or outcome.seconds is None else f"{outcome.seconds:.1f}"


def summary(outcomes):
    """(median with failures as 100 %, median of the pages read, pages read)."""
    rates = [o.cer if o.read() else 100.0 for o in outcomes]
    read = [o.cer for o in outcomes if o.read()]
    return (statistics.median(rates) if rates else None, statistics.median(read) if read else None, len(read))


def table(rows, readers):
    """The printed table: rows of (name, trained, {reader: Outcome})."""
    head = ["page", "ours CER", "tess CER", "ocrmypdf CER", "ours s", "tess s"]
    lines = []
    body = []
    for name, trained, got in rows:
        body.append([name + (" *" if trained else ""), cell(got.get("ours")), cell(got.get("tesseract")),
                     cell(got.get("ocrmypdf")), seconds_cell(got.get("ours")), seconds_cell(got.get("tesseract"))])
    widths = [max(len(r[i]) for r in [head] + body) for i in range(len(head))]
    fmt = lambda r: "  ".join(r[0].ljust(widths[0]) if i == 0 else r[i].rjust(widths[i])  # noqa: E731
                              for i in range(len(r)))
    lines.append(fmt(head))
    lines.append("  ".join("-" * w for w in widths))
    lines += [fmt(r) for r in body]
    lines.append("")
    for reader in readers:
        outcomes = [got[reader] for _, _, got in rows if reader in got]
        if not outcomes:
            continue
        med, med_read, n = summary(outcomes)
        med_text = "-" if med is None else f"{med:.2f}"
        read_text = "-" if med_read is None else f"{med_read:.2f}"
        secs = [o.seconds for o in outcomes if o.seconds is not None]
        lines.append(f"{reader}: median CER {med_text} % (failures as 100 %), {read_text} % over the pages read; "
                     f"read {n} of {len(outcomes)} pages; {sum(secs):.0f} s in all")
    lines.append("* set in a face our training saw")
    return "\n".join(lines)


def load_set(folder, include_variants, only):
    path = os.path.join(folder, "set.tsv")
    with open(path, encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    return [r for r in rows if (include_variants or r["kind"] == "page") and (not only or re.search(only, r["name"]))]


def main(argv):
    ap = argparse.ArgumentParser(description="The real-scans benchmark beside Tesseract and OCRmyPDF.")
    ap.add_argument("--set", default=os.path.join(ROOT, "build", "realscans"))
    ap.add_argument("--scrivserve", default=os.path.join(ROOT, "build", "bin", "scrivserve"))
    ap.add_argument("--only")
    ap.add_argument("--variants", action="store_true")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--peers", default="tesseract,ocrmypdf")
    ap.add_argument("--keep", help="a folder to keep every reader's text in")
    ap.add_argument("--tsv", help="also write the table as tab-separated values")
    args = ap.parse_args(argv)
    if not os.path.exists(os.path.join(args.set, "set.tsv")):
        print(f"run: no set in {args.set}: make it with bench/realscans/mkset.py --out {args.set}", file=sys.stderr)
        return 2
    if not os.access(args.scrivserve, os.X_OK):
        print(f"run: {args.scrivserve} is missing: build the scrivserve target", file=sys.stderr)
        return 2
    peers = [p for p in args.peers.split(",") if p and p != "none"]
    for peer in peers:
        if peer not in ("tesseract", "ocrmypdf"):
            print(f"run: unknown peer {peer}", file=sys.stderr)
            return 2
        if not shutil.which(peer):
            print(f"run: {peer} is missing (tools/install-deps --bench); left out", file=sys.stderr)
    peers = [p for p in peers if shutil.which(p)]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    pages = load_set(args.set, args.variants, args.only)
    rows = []
    for entry in pages:
        image = os.path.join(args.set, entry["image"])
        with open(os.path.join(args.set, entry["truth"]), "rb") as f:
            truth = f.read()
        lang = entry["language"]
        got = {}
        with tempfile.TemporaryDirectory(prefix="realscans-run-") as work:
            got["ours"] = ours(os.path.abspath(args.scrivserve), image, lang, work, args.timeout)
            if "tesseract" in peers:
                got["tesseract"] = tesseract(image, lang, work, args.timeout)
            if "ocrmypdf" in peers:
                got["ocrmypdf"] = ocrmypdf(image, lang, work, args.timeout)
        for reader, outcome in got.items():
            if outcome.read():
                outcome.cer = textform.cer(truth, outcome.text)
            if args.keep and outcome.text is not None:
                with open(os.path.join(args.keep, f"{entry['name']}.{reader}.txt"), "wb") as f:
                    f.write(outcome.text)
        rows.append((entry["name"], entry["trained"] == "1", got))
        print(f"{entry['name']}: " + "  ".join(f"{r} {cell(o)}" for r, o in got.items()), file=sys.stderr, flush=True)
    readers = ["ours"] + peers
    text = table(rows, readers)
    print(text)
    if args.tsv:
        with open(args.tsv, "w", encoding="utf-8") as f:
            f.write("page\ttrained\t" + "\t".join(f"{r} cer\t{r} seconds" for r in readers) + "\n")
            for name, trained, got in rows:
                f.write(f"{name}\t{int(trained)}\t" +
                        "\t".join(f"{cell(got.get(r))}\t{seconds_cell(got.get(r))}" for r in readers) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
