#!/usr/bin/env python3
"""An install into a temporary prefix, and the installed programs at work.

  install_test.py BUILD_DIR SOURCE_DIR

Runs `cmake --install BUILD_DIR --prefix T/prefix`, then runs the installed
quorvapr, psrun and vaprwatch from another folder with HOME, every XDG_*
folder and TMPDIR in T, so that they find their data beside themselves
(../share/quorinth) and quorvapr its window module (in the install's library
folder, opened under xvfb-run when it is there). A copy of a program alone in
a folder names the folders it looked in. The manual pages go through man, the desktop entry
through desktop-file-validate (and GLib's gio for the PostScript types), and
the help PDFs through qpdf and pdftotext.
"""
import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = SOURCE = ''
PROGRAMS = ['quorvapr', 'vaprwatch', 'psrun']
HELP_WORDS = {'vaprillr.pdf': ['quorvapr', 'vaprwatch', 'SYNOPSIS'], 'vaprparm.pdf': ['CompressPages', 'MaxSubsetPct'],
              'pdfmark.pdf': ['ARTICLE', 'DOCINFO']}


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, **kw)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix='quor-install-')
        cls.prefix = os.path.join(cls.root, 'prefix')
        r = run(['cmake', '--install', BUILD, '--prefix', cls.prefix])
        if r.returncode != 0:
            raise AssertionError('cmake --install failed:\n' + r.stdout + r.stderr)
        cls.data = os.path.join(cls.prefix, 'share', 'quorinth')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        # A clean home with every folder of its own, and a work folder elsewhere.
        self.t = tempfile.mkdtemp(dir=self.root)
        self.env = {'PATH': os.path.join(self.prefix, 'bin') + ':/usr/bin:/bin', 'HOME': self.at('home'), 'LC_ALL': 'C'}
        for name, folder in [('XDG_CONFIG_HOME', 'config'), ('XDG_CACHE_HOME', 'cache'), ('XDG_STATE_HOME', 'state'),
                             ('XDG_DATA_HOME', 'share'), ('XDG_RUNTIME_DIR', 'run'), ('TMPDIR', 'tmp')]:
            os.makedirs(self.at(folder), mode=0o700)
            self.env[name] = self.at(folder)
        # The sanitizer build's settings (its leak suppressions) reach the programs too.
        for name in ('ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS'):
            if name in os.environ:
                self.env[name] = os.environ[name]
        os.makedirs(self.at('work'))
        shutil.copy(os.path.join(SOURCE, 'samples', 'letter.ps'), self.at('work/letter.ps'))

    def at(self, name):
        return os.path.join(self.t, name)

    def program(self, name):
        return os.path.join(self.prefix, 'bin', name)

    def assertGoodPDF(self, pdf, words):
        self.assertTrue(os.path.isfile(pdf), pdf)
        r = run(['qpdf', '--check', pdf])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        text = run(['pdftotext', pdf, '-']).stdout
        for w in words:
            self.assertIn(w, text, pdf)

    def assertEmbeddedFonts(self, pdf):
        # The standard names' resources of the installed font folder led to the URW fonts.
        lines = run(['pdffonts', pdf]).stdout.splitlines()[2:]
        self.assertTrue(lines, pdf)
        for line in lines:
            self.assertIn(' yes ', line, line)

    def test_the_files_go_to_bin_share_and_man(self):
        for p in PROGRAMS:
            mode = os.stat(self.program(p)).st_mode
            self.assertTrue(stat.S_ISREG(mode) and mode & stat.S_IXUSR, p)
        for f in ['ps.vm', 'vaprsadb.dos', 'vaprsplash.png', 'fonts/psres.upr', 'fonts/Times-Roman',
                  'fonts/TessalySerifMM.t1'] + ['help/' + h for h in HELP_WORDS]:
            self.assertTrue(os.path.isfile(os.path.join(self.data, f)), f)
        self.assertFalse(os.path.exists(os.path.join(self.data, 'fonts', 'CMakeFiles')))
        for p in PROGRAMS:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, 'share/man/man1', p + '.1')), p)
        # Every font file the installed resource list names is there.
        with open(os.path.join(self.data, 'fonts/psres.upr')) as f:
            entries = [line.strip().split('=', 1)[1] for line in f if '=' in line]
        self.assertGreater(len(entries), 70)
        for e in entries:
            path = e if e.startswith('/') else os.path.join(self.data, 'fonts', e)
            self.assertTrue(os.path.isfile(path), e)

    def test_installed_quorvapr_converts_from_another_folder(self):
        r = run([self.program('quorvapr'), 'letter.ps'], cwd=self.at('work'), env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        pdf = self.at('work/letter.pdf')
        self.assertGoodPDF(pdf, ['Quorinth Sample Letter'])
        self.assertEmbeddedFonts(pdf)
        # Its log went to the test's own folders; a run that changes no setting writes none.
        self.assertTrue(os.path.isfile(self.at('state/quorinth/messages.log')))
        self.assertFalse(os.path.exists(self.at('config/quorinth/quorvapr.conf')))

    def window_module(self):
        found = glob.glob(os.path.join(self.prefix, 'lib*', '**', 'quorvapr-window.so'), recursive=True)
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_installed_quorvapr_finds_its_window_module(self):
        module = self.window_module()
        self.assertEqual(os.path.basename(os.path.dirname(module)), 'quorinth', module)
        # The program links no toolkit; the module does.
        r = run(['ldd', self.program('quorvapr')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn('libgtk', r.stdout)
        self.assertIn('libgtk-3', run(['ldd', module]).stdout)
        # Named but unreachable, the display is looked for through the loaded module.
        env = dict(self.env, DISPLAY=':31999')
        r = run([self.program('quorvapr'), '--window'], cwd=self.at('work'), env=env)
        self.assertEqual((r.returncode, r.stderr), (2, 'quorvapr: no display\n'))
        # A copy alone, with its data named, says which module it could not load.
        lone = self.at('lone/bin')
        os.makedirs(lone)
        shutil.copy(self.program('quorvapr'), lone)
        env = dict(env, QUORINTH_DATA=self.data)
        r = run([os.path.join(lone, 'quorvapr'), '--window'], cwd=self.at('work'), env=env)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertTrue(r.stderr.startswith('quorvapr: the window module quorvapr-window.so cannot be loaded: '
                                            'not found; looked for ' + self.at('lone')), r.stderr)
        if not shutil.which('xvfb-run'):
            self.skipTest('xvfb-run not installed')
        # On a display the installed window copy converts its file and quits when idle.
        os.makedirs(self.at('config/quorinth'))
        with open(self.at('config/quorinth/quorvapr.conf'), 'w') as f:
            f.write('[JobOptions]\nDefaultCompatibility=3.0\n')  # the compatibility prompt was answered
        env = dict(self.env, GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
        r = run(['xvfb-run', '-a', '-n', str(os.getpid() % 900 + 1100), self.program('quorvapr'), '--window', '-q',
                 'letter.ps'], cwd=self.at('work'), env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertGoodPDF(self.at('work/letter.pdf'), ['Quorinth Sample Letter'])

    def test_installed_psrun_converts_from_another_folder(self):
        r = run([self.program('psrun'), '--pdf', 'out.pdf', 'letter.ps'], cwd=self.at('work'), env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertGoodPDF(self.at('work/out.pdf'), ['Quorinth Sample Letter'])
        self.assertEmbeddedFonts(self.at('work/out.pdf'))

    def test_installed_vaprwatch_starts_the_installed_quorvapr(self):
        os.makedirs(self.at('config/quorinth'))
        with open(self.at('config/quorinth/vaprwatch.conf'), 'w') as f:
            f.write('[vaprwatch]\nExitVapriller=1\n')   # the quorvapr it starts quits when idle
        shutil.copy(self.at('work/letter.ps'), self.at('work/handed.ps'))
        watch = subprocess.Popen([self.program('vaprwatch'), 'handed.ps'], cwd=self.at('work'), env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            pdf = self.at('work/handed.pdf')
            for _ in range(1200):  # up to a minute
                if os.path.exists(pdf) or watch.poll() is not None:
                    break
                time.sleep(0.05)
            time.sleep(0.2)  # renamed into place whole
            self.assertGoodPDF(pdf, ['Quorinth Sample Letter'])
        finally:
            watch.terminate()
            err = watch.communicate(timeout=20)[1]
            self.stop_started_quorvapr()
        self.assertEqual(watch.returncode, 143, err)

    def stop_started_quorvapr(self):
        # The resident copy vaprwatch started is known by its program file, which is this test's own.
        mine = self.program('quorvapr')
        for _ in range(600):  # up to a minute
            left = [int(p) for p in os.listdir('/proc') if p.isdigit() and self.exe(p) == mine]
            if not left:
                return
            time.sleep(0.1)
        for pid in left:
            os.kill(pid, 15)
        self.fail('the quorvapr that vaprwatch started did not quit when idle')

    @staticmethod
    def exe(pid):
        try:
            return os.readlink('/proc/%s/exe' % pid)
        except OSError:
            return ''

    def test_a_lone_copy_names_the_folders_it_looked_in(self):
        lone = self.at('lone/empty')
        os.makedirs(lone)
        for p in ['quorvapr', 'psrun']:
            shutil.copy(self.program(p), lone)
        cases = [('quorvapr', [os.path.join(lone, 'quorvapr'), 'letter.ps']),
                 ('psrun', [os.path.join(lone, 'psrun'), '--pdf', 'out.pdf', 'letter.ps'])]
        for name, cmd in cases:
            r = run(cmd, cwd=self.at('work'), env=self.env)
            self.assertEqual(r.returncode, 2, name + ': ' + r.stderr)
            self.assertEqual(r.stderr, '%s: cannot find ps.vm; looked in: %s, %s\n' %
                             (name, self.at('lone/share/quorinth'), self.at('lone')), name)
        self.assertFalse(os.path.exists(self.at('work/letter.pdf')))
        self.assertFalse(os.path.exists(self.at('work/out.pdf')))
        # QUORINTH_DATA names the data folder for it.
        env = dict(self.env, QUORINTH_DATA=self.data)
        r = run([os.path.join(lone, 'psrun'), '-e', '(found) ='], cwd=self.at('work'), env=env)
        self.assertEqual((r.returncode, r.stdout), (0, 'found\n'), r.stderr)

    def test_man_renders_each_page(self):
        env = dict(self.env, MANWIDTH='80', MANPAGER='cat', PAGER='cat')
        for p in PROGRAMS:
            page = os.path.join(self.prefix, 'share/man/man1', p + '.1')
            r = run(['groff', '-man', '-ww', '-z', page], env=env)
            self.assertEqual((r.returncode, r.stderr), (0, ''), p)
            r = run(['man', '-l', page], env=env)
            self.assertEqual((r.returncode, r.stderr), (0, ''), p)
            for heading in ['NAME', 'SYNOPSIS', 'OPTIONS', 'EXIT STATUS', 'FILES', 'ENVIRONMENT']:
                self.assertIn('\n' + heading + '\n', r.stdout, p)
            self.assertIn(p.upper() + '(1)', r.stdout)
            self.assertIn('--help', r.stdout.replace('\u2010', '-'), p)

    def test_the_desktop_entry_opens_postscript(self):
        entry = os.path.join(self.prefix, 'share/applications/quorvapr.desktop')
        r = run(['desktop-file-validate', entry])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ''))
        with open(entry) as f:
            text = f.read()
        self.assertIn('\nExec=quorvapr --window %F\n', text)
        if not shutil.which('gio'):
            self.skipTest('gio not installed')
        # GLib finds it as the default for the types, from the prefix alone,
        # ahead of another program for them in a data folder after it. That
        # folder is the test's own, with the system's type database only: the
        # handlers and defaults.list of what this machine has installed would
        # decide the answer otherwise.
        others = self.at('others')
        os.makedirs(os.path.join(others, 'applications'))
        if os.path.isdir('/usr/share/mime'):
            os.symlink('/usr/share/mime', os.path.join(others, 'mime'))
        with open(os.path.join(others, 'applications', 'other-viewer.desktop'), 'w') as f:
            f.write('[Desktop Entry]\nType=Application\nName=Other Viewer\nExec=true %f\n'
                    'MimeType=application/postscript;image/x-eps;\n')
        with open(os.path.join(others, 'applications', 'mimeinfo.cache'), 'w') as f:
            f.write('[MIME Cache]\napplication/postscript=other-viewer.desktop;\nimage/x-eps=other-viewer.desktop;\n')
        env = dict(self.env, XDG_DATA_DIRS=os.path.join(self.prefix, 'share') + ':' + others,
                   XDG_CONFIG_DIRS=self.at('config'))
        for kind in ['application/postscript', 'image/x-eps']:
            r = run(['gio', 'mime', kind], env=env)
            self.assertIn(': quorvapr.desktop\n', r.stdout.splitlines(True)[0], kind + '\n' + r.stdout + r.stderr)
            self.assertIn('other-viewer.desktop', r.stdout, kind + ': the other program is not seen\n' + r.stdout)

    def test_the_help_files_are_pdf_of_the_pages(self):
        for name, words in HELP_WORDS.items():
            self.assertGoodPDF(os.path.join(self.data, 'help', name), words)


if __name__ == '__main__':
    BUILD, SOURCE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
