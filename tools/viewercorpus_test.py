#!/usr/bin/python3
"""Every print file of the corpus, and the sample and EPS fixture files,
through `psrun --pdf`; the viewers are the judges of each PDF: pdftoppm and
`mutool draw` must print nothing (but mupdf's note that it lacks ICC
support), and contentcheck.py (pikepdf) must find no content-stream
operator out of place.

  viewercorpus_test.py PSRUN SOURCE_DIR     (exit 77 without the viewers or pikepdf)

Each corpus file and fixture must give a PDF; a sample may give none (a
job that only prints text).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

# (pattern, must give a PDF)
FILES = [('tests/corpus/ps/*', True), ('pdfout/docstruct/testdata/eps-*.eps', True), ('samples/*.ps', False),
         ('samples/pdf/*.ps', False)]
MUPDF_NOTE = 'warning: ICC support is not available'


def complaints(text, ignored=()):
    return [l for l in text.splitlines() if l.strip() and l not in ignored]


def check(psrun, source, job, required, folder, checker):
    """The faults of one job: a list of texts."""
    name = os.path.basename(job)
    work = os.path.join(folder, name + '.d')
    os.makedirs(work)
    env = dict(os.environ, SOURCE_DATE_EPOCH='1700000000', TMPDIR=work, HOME=work,
               XDG_CONFIG_HOME=os.path.join(work, 'config'), XDG_CACHE_HOME=os.path.join(work, 'cache'),
               XDG_DATA_HOME=os.path.join(work, 'data'), XDG_STATE_HOME=os.path.join(work, 'state'),
               XDG_RUNTIME_DIR=work)
    pdf = os.path.join(work, 'out.pdf')
    try:
        r = subprocess.run([psrun, '--pdf', pdf, os.path.join(source, job)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=env, timeout=300)
    except subprocess.TimeoutExpired:
        return [f'{job}: psrun did not end']
    if r.returncode != 0 or not os.path.exists(pdf):
        if not required and r.returncode == 3:
            return []
        return [f'{job}: psrun exit {r.returncode}: {r.stdout.decode("latin-1")[-2000:]}']
    faults = []
    viewers = [('pdftoppm', ['pdftoppm', '-r', '50', pdf, os.path.join(work, 'p')], ()),
               ('mutool draw', ['mutool', 'draw', '-q', '-r', '50', '-o', os.path.join(work, 'm%d.png'), pdf],
                (MUPDF_NOTE,))]
    for label, command, ignored in viewers:
        v = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=300)
        said = complaints(v.stderr.decode('latin-1'), ignored)
        if v.returncode != 0 or said:
            faults.append(f'{job}: {label} exit {v.returncode}: ' + ' | '.join(said[:10]))
    try:
        faults += [f'{job}: {f}' for f in checker.check_pdf(pdf)]
    except Exception as e:  # noqa: BLE001 - a file pikepdf cannot read is a fault of the job
        faults.append(f'{job}: pikepdf cannot read the PDF: {e}')
    shutil.rmtree(work, ignore_errors=True)
    return faults


def main():
    psrun, source = sys.argv[1:3]
    for tool in ('pdftoppm', 'mutool'):
        if not shutil.which(tool):
            print(f'{tool} is missing')
            return 77
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    try:
        import contentcheck
    except ImportError as e:
        print(f'contentcheck cannot start: {e}')
        return 77
    jobs = []
    for pattern, required in FILES:
        jobs += [(os.path.relpath(f, source), required) for f in sorted(glob.glob(os.path.join(source, pattern)))
                 if os.path.isfile(f)]
    corpus = sum(1 for j, _ in jobs if j.startswith('tests/corpus/'))
    if corpus < 8:
        print(f'only {corpus} corpus files')
        return 1
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for job, required in jobs:
            faults = check(psrun, source, job, required, folder, contentcheck)
            for f in faults:
                print(f)
            if faults:
                failed += 1
            else:
                passed += 1
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
