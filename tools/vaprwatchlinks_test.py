#!/usr/bin/env python3
"""vaprwatch links neither the interpreter nor the PDF output.

  vaprwatchlinks_test.py VAPRWATCH QUORVAPR

Fails when
- `nm -C` finds in VAPRWATCH a symbol of the interpreter or the PDF output
  (the scanner's ScanToken, the output's PDFFill, the interpreter's object
  type PSObject);
- VAPRWATCH needs a shared library that only the conversion (zlib for the
  PDF's Flate streams) or the window (GTK) needs, as `ldd` lists them;
- VAPRWATCH is not under a tenth of QUORVAPR's size, counted as the code and
  data a run loads (the sections `size -A` gives an address), so that debug
  information, which -g builds add to both, does not decide it.
The same symbol and library checks must find what they look for in QUORVAPR,
and VAPRWATCH's own AssistantMain must be listed, so that a change of names,
tools or stripping cannot make them pass by finding nothing.
"""
import subprocess
import sys

SYMBOLS = ['ScanToken', 'PDFFill', 'PSObject']
# Shared libraries by the start of their names, and whether quorvapr itself needs them.
LIBRARIES = {'libz.so': True, 'libgtk-3.so': False}


def symbols(binary):
    """The demangled names nm lists for the binary."""
    out = subprocess.run(['nm', '-C', binary], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2])
        elif len(parts) == 2:
            names.append(parts[1])
    return names


def found_symbols(binary):
    """Of SYMBOLS, those that some name of the binary holds."""
    names = symbols(binary)
    return [s for s in SYMBOLS if any(s in n for n in names)]


def needed(binary):
    """The shared libraries ldd lists for the binary."""
    out = subprocess.run(['ldd', binary], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def found_libraries(binary):
    libs = needed(binary)
    return [l for l in LIBRARIES if any(n.startswith(l) for n in libs)]


def loaded_size(binary):
    """The bytes of the sections that are loaded (those with an address)."""
    out = subprocess.run(['size', '-A', binary], check=True, capture_output=True, text=True).stdout
    total = 0
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].startswith('.') and parts[1].isdigit() and parts[2].isdigit():
            if int(parts[2]) != 0:
                total += int(parts[1])
    return total


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    vaprwatch, quorvapr = sys.argv[1:3]
    bad = 0
    # The checks find in quorvapr what they must not find in vaprwatch.
    missing = [s for s in SYMBOLS if s not in found_symbols(quorvapr)]
    if missing:
        print('the symbol check finds no %s in %s' % (', '.join(missing), quorvapr))
        bad += 1
    want = [l for l, has in LIBRARIES.items() if has]
    if [l for l in found_libraries(quorvapr) if l in want] != want:
        print('the library check finds no %s for %s' % (', '.join(want), quorvapr))
        bad += 1
    # Its own names are listed: a stripped binary would hide what it links.
    if not any('AssistantMain' in n for n in symbols(vaprwatch)):
        print('nm lists no AssistantMain in %s' % vaprwatch)
        bad += 1
    for s in found_symbols(vaprwatch):
        print('%s holds %s symbols' % (vaprwatch, s))
        bad += 1
    for l in found_libraries(vaprwatch):
        print('%s needs %s' % (vaprwatch, l))
        bad += 1
    small, large = loaded_size(vaprwatch), loaded_size(quorvapr)
    if small == 0 or small * 10 >= large:
        print('%s loads %d bytes, not under a tenth of the %d of %s' % (vaprwatch, small, large, quorvapr))
        bad += 1
    if bad:
        return 1
    print('vaprwatch loads %d bytes, quorvapr %d; no %s; needs no %s' %
          (small, large, ', '.join(SYMBOLS), ', '.join(LIBRARIES)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
