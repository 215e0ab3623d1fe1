#!/usr/bin/env python3
"""The layers of the tree: the shared libraries stand below the programs.

  layering_test.py SOURCE_DIR TARGET_GRAPH

Fails when
- a file under pdfcore/, codecs/, pdfprinter/, jobshell/, recognizer/ or
  linkmodule/ includes a header of interp/, pdfout/, converter/ or
  assistant/ (and, for the first four, of recognizer/);
- a target of those folders links, directly or through others, a target of
  a folder it may not include from (the libraries below the interpreter are
  linked by programs that have none);
- a target of pdfprinter/ links a target of the tree outside pdfprinter/,
  pdfcore/, codecs/ and platform/ (the printer stands on those alone);
- the link graph of the targets has a cycle;
- a file of the recognizer's framework library (recognizer/framework,
  recognizer/framework/hostservices, the files right in them) includes a header of the image library or of the page driver,
  which stand above it.
TARGET_GRAPH is what cmake/TargetGraph.cmake writes at configure time: a
line per target, "name<TAB>type<TAB>folder<TAB>lib|lib|...".
The checks first prove on made-up trees and graphs that they find what they
look for.
"""
import os
import re
import sys
import tempfile

PROGRAMS = ['interp', 'pdfout', 'converter', 'assistant']
# Each guarded folder and the folders it may not reach.
GUARDED = {
    'pdfcore': PROGRAMS + ['recognizer'],
    'codecs': PROGRAMS + ['recognizer'],
    'pdfprinter': PROGRAMS + ['recognizer'],
    'jobshell': PROGRAMS + ['recognizer'],
    'recognizer': PROGRAMS,
    'linkmodule': PROGRAMS,
}
# Guarded folders that may link the tree's targets of these folders only.
ONLY = {
    'pdfprinter': ['pdfprinter', 'pdfcore', 'codecs', 'platform'],
}
# Folders of a lower library of the recognizer (their own files, not their
# subfolders) and the folders of higher libraries they may not include from.
RECOGNIZER_ABOVE = ['recognizer/image', 'recognizer/framework/driver', 'recognizer/app/job']
RECOGNIZER_LAYERS = {
    'recognizer/framework': RECOGNIZER_ABOVE,
    'recognizer/framework/hostservices': RECOGNIZER_ABOVE,
}
SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def top_folder(path):
    return path.replace('\\', '/').split('/')[0]


def include_faults(source):
    """(file, line number, included path) of every forbidden include."""
    faults = []
    for guarded, forbidden in GUARDED.items():
        root = os.path.join(source, guarded)
        if not os.path.isdir(root):
            continue
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        included = m.group(1)
                        # From the tree's top, or relative to the file.
                        places = [included]
                        beside = os.path.normpath(os.path.join(folder, included))
                        if os.path.exists(beside):
                            places.append(os.path.relpath(beside, source))
                        if any(top_folder(p) in forbidden for p in places):
                            faults.append((os.path.relpath(path, source), number, included))
    return faults


def under(path, folder):
    path = path.replace('\\', '/')
    return path == folder or path.startswith(folder + '/')


def recognizer_faults(source):
    """(file, line number, included path) where a lower recognizer library includes a higher one."""
    faults = []
    for lower, above in RECOGNIZER_LAYERS.items():
        folder = os.path.join(source, lower)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not name.endswith(SOURCES) or not os.path.isfile(path):
                continue
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    included = m.group(1)
                    places = [included]
                    beside = os.path.normpath(os.path.join(folder, included))
                    if os.path.exists(beside):
                        places.append(os.path.relpath(beside, source))
                    if any(under(p, a) for p in places for a in above):
                        faults.append((os.path.relpath(path, source), number, included))
    return faults


def read_graph(path):
    """{target: (folder, [linked targets of the tree])}."""
    rows = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip('\n').split('\t')
            if len(parts) != 4:
                continue
            name, _, folder, libs = parts
            rows[name] = (folder, [l for l in libs.split('|') if l])
    graph = {}
    for name, (folder, libs) in rows.items():
        linked = []
        for lib in libs:
            m = re.fullmatch(r'\$<LINK_ONLY:(.+)>', lib)
            if m:
                lib = m.group(1)
            if lib in rows and lib != name and lib not in linked:
                linked.append(lib)
        graph[name] = (folder, linked)
    return graph


def cycle(graph):
    """One cycle as a list of targets, or None."""
    state = {}
    for start in sorted(graph):
        if state.get(start):
            continue
        stack = [(start, iter(graph[start][1]))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                stack.pop()
                path.pop()
                state[node] = 2
            elif state.get(child) == 1:
                return path[path.index(child):] + [child]
            elif not state.get(child):
                state[child] = 1
                stack.append((child, iter(graph[child][1])))
                path.append(child)
    return None


def reached_targets(graph, name):
    """The targets `name` links, directly or through others, each once."""
    seen, todo = set(), list(graph[name][1])
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        todo += graph[t][1]
        yield t


def reach_faults(graph, rules, refused):
    """(target, reached target, its folder) where a target under a folder of
    `rules` reaches a folder that `refused(folder, rule)` holds against it."""
    faults = []
    for name, (folder, _) in sorted(graph.items()):
        rule = rules.get(top_folder(folder))
        if not rule:
            continue
        for t in reached_targets(graph, name):
            if refused(top_folder(graph[t][0]), rule):
                faults.append((name, t, graph[t][0]))
    return faults


def link_faults(graph):
    """(target, reached target, its folder) where a guarded target reaches a forbidden folder."""
    return reach_faults(graph, GUARDED, lambda folder, forbidden: folder in forbidden)


def only_faults(graph):
    """(target, reached target, its folder) where a target of an ONLY folder reaches another folder."""
    return reach_faults(graph, ONLY, lambda folder, allowed: folder not in allowed)


def self_check():
    """The checks find a forbidden include, a forbidden link and a cycle."""
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, 'pdfcore', 'deep'))
        os.makedirs(os.path.join(tree, 'interp'))
        with open(os.path.join(tree, 'interp', 'objects.h'), 'w') as f:
            f.write('\n')
        with open(os.path.join(tree, 'pdfcore', 'ok.cpp'), 'w') as f:
            f.write('#include "pdfcore/writer.h"\n#include <vector>\n#include "platform/hostfs.h"\n')
        with open(os.path.join(tree, 'pdfcore', 'deep', 'bad.h'), 'w') as f:
            f.write('// one\n  #  include "interp/base/errors.h"\n#include "../../interp/objects.h"\n')
        got = include_faults(tree)
        want = [(os.path.join('pdfcore', 'deep', 'bad.h'), 2, 'interp/base/errors.h'),
                (os.path.join('pdfcore', 'deep', 'bad.h'), 3, '../../interp/objects.h')]
        if got != want:
            return 'the include check found %s, not %s' % (got, want)
        for sub in ('recognizer/framework/driver', 'recognizer/framework/hostservices', 'recognizer/image'):
            os.makedirs(os.path.join(tree, sub))
        with open(os.path.join(tree, 'recognizer', 'framework', 'page.cpp'), 'w') as f:
            f.write('#include "recognizer/framework/rect.h"\n#include "recognizer/framework/driver/jobinfo.h"\n')
        with open(os.path.join(tree, 'recognizer', 'framework', 'hostservices', 'job.h'), 'w') as f:
            f.write('#include "recognizer/imagery.h"\n#include "../../image/filename.h"\n')
        with open(os.path.join(tree, 'recognizer', 'image', 'filename.h'), 'w') as f:
            f.write('\n')
        with open(os.path.join(tree, 'recognizer', 'framework', 'driver', 'job.cpp'), 'w') as f:
            f.write('#include "recognizer/image/filename.h"\n')
        got = recognizer_faults(tree)
        want = [(os.path.join('recognizer', 'framework', 'page.cpp'), 2, 'recognizer/framework/driver/jobinfo.h'),
                (os.path.join('recognizer', 'framework', 'hostservices', 'job.h'), 2, '../../image/filename.h')]
        if got != want:
            return 'the recognizer include check found %s, not %s' % (got, want)
        graph_file = os.path.join(tree, 'graph.txt')
        with open(graph_file, 'w') as f:
            f.write('pdfcore\tSTATIC_LIBRARY\tpdfcore\tplatform|ZLIB::ZLIB\n'
                    'platform\tSTATIC_LIBRARY\tplatform\tPkgConfig::GLIB\n'
                    'codecs\tSTATIC_LIBRARY\tcodecs\tpdfcore|$<LINK_ONLY:helper>\n'
                    'helper\tSTATIC_LIBRARY\tcodecs/helper\tpsbase\n'
                    'psbase\tSTATIC_LIBRARY\tinterp\tplatform\n'
                    'a\tSTATIC_LIBRARY\tconverter\tb\nb\tSTATIC_LIBRARY\tconverter\tc\nc\tSTATIC_LIBRARY\tassistant\ta\n')
        graph = read_graph(graph_file)
        if link_faults(graph) != [('codecs', 'psbase', 'interp'), ('helper', 'psbase', 'interp')]:
            return 'the link check found %s' % link_faults(graph)
        with open(graph_file, 'a') as f:
            f.write('pdfprinter\tSTATIC_LIBRARY\tpdfprinter\tpdfcore|codecs|platform\n'
                    'printer_tests\tEXECUTABLE\tpdfprinter\tpdfprinter|GTest::gtest\n'
                    'pp2\tSTATIC_LIBRARY\tpdfprinter/sub\tplatform|shell\n'
                    'shell\tSTATIC_LIBRARY\tjobshell\tplatform\n')
        graph = read_graph(graph_file)
        # pdfcore reaches psbase through codecs: pdfprinter does too.
        got = only_faults(graph)
        want = [('pdfprinter', 'psbase', 'interp'), ('pp2', 'shell', 'jobshell'),
                ('printer_tests', 'psbase', 'interp')]
        if sorted(got) != want:
            return 'the only-these check found %s' % sorted(got)
        for extra in ('pdfprinter', 'printer_tests', 'pp2', 'shell'):
            del graph[extra]
        if cycle(graph) != ['a', 'b', 'c', 'a']:
            return 'the cycle check found %s' % cycle(graph)
        del graph['c']
        graph['b'] = ('converter', [])
        if cycle(graph) is not None:
            return 'the cycle check found a cycle in a tree'
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    source, graph_file = sys.argv[1:3]
    broken = self_check()
    if broken:
        print('layering_test: ' + broken)
        return 1
    bad = 0
    for path, number, included in include_faults(source):
        print('%s:%d includes %s, a header of a program above it' % (path, number, included))
        bad += 1
    for path, number, included in recognizer_faults(source):
        print('%s:%d includes %s, a header of a recognizer library above it' % (path, number, included))
        bad += 1
    graph = read_graph(graph_file)
    if 'pdfcore' not in graph:
        print('layering_test: %s holds no target pdfcore' % graph_file)
        return 1
    for name, reached, folder in link_faults(graph):
        print('target %s links %s (of %s/)' % (name, reached, folder))
        bad += 1
    for name, reached, folder in only_faults(graph):
        print('target %s links %s (of %s/), outside the libraries it stands on' % (name, reached, folder))
        bad += 1
    loop = cycle(graph)
    if loop:
        print('the link graph has a cycle: ' + ' -> '.join(loop))
        bad += 1
    if bad:
        return 1
    print('layers kept: %d targets, %s checked' % (len(graph), ', '.join(
        g + '/' for g in GUARDED if os.path.isdir(os.path.join(source, g)))))
    return 0


if __name__ == '__main__':
    sys.exit(main())
