#!/usr/bin/env python3
"""The PDF files of the sample print files and jobs, byte for byte.

  pdfbytes_test.py PSRUN SOURCE_DIR [--write]

Runs `psrun --pdf` with SOURCE_DATE_EPOCH fixed on every job listed in
tools/testdata/pdfbytes.txt (once with the default options, once with each
options file named there) and compares the exit status and the SHA-256 of
the PDF with the list. A change of the writer that changes no output keeps
every line; a change that improves the output updates the list with
--write, and its commit says why the bytes moved.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

LIST = 'tools/testdata/pdfbytes.txt'
JOBS = ['tests/corpus/ps/*', 'samples/*.ps', 'samples/pdf/*.ps', 'converter/testdata/*.ps',
        'pdfout/fonts/testdata/*.ps', 'tests/fuzz/seeds/job/j*.ps']
OPTIONS = {'default': None, 'l11': 'tools/testdata/pdfbytes-l11.ps'}
# The option runs that cover the older writer: the print files only.
OPTION_JOBS = {'default': JOBS, 'l11': ['tests/corpus/ps/*', 'samples/pdf/*.ps']}


def expand(source, patterns):
    import glob
    out = []
    for p in patterns:
        out += sorted(os.path.relpath(f, source) for f in glob.glob(os.path.join(source, p)) if os.path.isfile(f))
    return out


def run(psrun, source, job, options, folder):
    pdf = os.path.join(folder, 'out.pdf')
    if os.path.exists(pdf):
        os.unlink(pdf)
    cmd = [psrun, '--pdf', pdf]
    if options:
        cmd += ['--options', os.path.join(source, options)]
    cmd.append(os.path.join(source, job))
    env = dict(os.environ, SOURCE_DATE_EPOCH='1700000000', TMPDIR=folder)
    try:
        status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                timeout=120).returncode
    except subprocess.TimeoutExpired:
        return 'timeout', '-'
    digest = '-'
    if os.path.exists(pdf):
        with open(pdf, 'rb') as f:
            digest = hashlib.sha256(f.read()).hexdigest()
    return str(status), digest


def main():
    psrun, source = sys.argv[1:3]
    write = '--write' in sys.argv[3:]
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        for name, options in OPTIONS.items():
            for job in expand(source, OPTION_JOBS[name]):
                status, digest = run(psrun, source, job, options, folder)
                lines.append('%s %s %s %s' % (name, job, status, digest))
    path = os.path.join(source, LIST)
    if write:
        with open(path, 'w') as f:
            f.write('# options job status sha256 (tools/pdfbytes_test.py --write)\n')
            f.write('\n'.join(lines) + '\n')
        return 0
    with open(path) as f:
        want = [l.rstrip('\n') for l in f if l.strip() and not l.startswith('#')]
    got = {tuple(l.split()[:2]): l for l in lines}
    bad = 0
    for w in want:
        key = tuple(w.split()[:2])
        g = got.pop(key, None)
        if g != w:
            print('differs: want %s\n           got  %s' % (w, g))
            bad += 1
    for g in got.values():
        print('not in the list: %s' % g)
        bad += 1
    print('%d of %d jobs as listed' % (len(want) - bad if bad <= len(want) else 0, len(want)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
