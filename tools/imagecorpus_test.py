#!/usr/bin/env python3
"""The sample image files through psrun's recorder: each image's samples must
equal an independent decode of the file's data (a run-length decoder here;
fax2tiff and tiffcp for the fax data, whose bits are inverted: the fax's 1 is
black, the image's 1 white).

  imagecorpus_test.py PSRUN CORPUS_DIR
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile


def run_log(psrun, path, work):
    log = os.path.join(work, os.path.basename(path) + '.log')
    r = subprocess.run([psrun, '--pdf-log', log, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit('%s: exit %d\n%s' % (path, r.returncode, r.stdout.decode('latin-1')))
    lines = open(log, encoding='latin-1').read().splitlines()
    ends = [l.split()[-1] for l in lines if re.match(r'P\d+ image end md5 ', l)]
    if len(ends) != 1:
        sys.exit('%s: %d images' % (path, len(ends)))
    return ends[0]


def data_after(path, header_lines):
    b = open(path, 'rb').read()
    at = b.index(b'\nDisplayImage\n') + len(b'\nDisplayImage\n')
    for _ in range(header_lines):
        at = b.index(b'\n', at) + 1
    return b[at:b.rindex(b'\n%%EndData')]


def run_length(data, size):
    out = bytearray()
    i = 0
    while len(out) < size:
        n = data[i]
        i += 1
        if n == 128:
            break
        if n < 128:
            out += data[i:i + n + 1]
            i += n + 1
        else:
            out += bytes([data[i]]) * (257 - n)
            i += 1
    return bytes(out[:size])


def strip_bytes(path):
    """The image data of an uncompressed TIFF: its strips in order."""
    b = open(path, 'rb').read()
    e = '<' if b[:2] == b'II' else '>'
    ifd = struct.unpack(e + 'I', b[4:8])[0]
    count = struct.unpack(e + 'H', b[ifd:ifd + 2])[0]
    fields = {}
    for k in range(count):
        tag, kind, n, value = struct.unpack(e + 'HHII', b[ifd + 2 + 12 * k:ifd + 14 + 12 * k])
        size = {3: 2, 4: 4}.get(kind)
        if size is None:
            continue
        fmt = e + ('H' if size == 2 else 'I') * n
        raw = b[ifd + 10 + 12 * k:ifd + 14 + 12 * k] if size * n <= 4 else b[value:value + size * n]
        fields[tag] = struct.unpack(fmt, raw[:size * n])
    data = b''.join(b[o:o + c] for o, c in zip(fields[273], fields[279]))
    if fields.get(266, (1,))[0] == 2:  # FillOrder: the first pixel in the low bit
        data = bytes(int('{:08b}'.format(x)[::-1], 2) for x in data)
    return data


def main():
    psrun, corpus = sys.argv[1:3]
    if not os.path.isdir(corpus):
        print('no sample files at ' + corpus)
        sys.exit(1)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        plasma = os.path.join(corpus, 'im-plasma-eps2.eps')
        samples = run_length(data_after(plasma, 7), 400 * 300 * 3)
        if hashlib.md5(samples).hexdigest() != run_log(psrun, plasma, work):
            failures.append('im-plasma-eps2.eps: samples differ from the run-length decode')

        fax = os.path.join(corpus, 'im-mono-fax.eps')
        raw = os.path.join(work, 'fax.g4')
        open(raw, 'wb').write(data_after(fax, 9))
        coded, plain = (os.path.join(work, n) for n in ('coded.tif', 'plain.tif'))
        subprocess.run(['fax2tiff', '-4', '-M', '-X', '300', '-o', coded, raw], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['tiffcp', '-c', 'none', '-r', '200', coded, plain], check=True)
        # fax2tiff may count one more (blank) row at the end-of-block code;
        # the four bits after each row's 300 pixels are zeros in the image.
        bits = bytearray(255 - x for x in strip_bytes(plain))[:38 * 200]
        for row in range(len(bits) // 38):
            bits[row * 38 + 37] &= 0xF0
        bits = bytes(bits)
        if len(bits) != 38 * 200:
            failures.append('im-mono-fax.eps: the independent decode has %d bytes' % len(bits))
        elif hashlib.md5(bits).hexdigest() != run_log(psrun, fax, work):
            failures.append('im-mono-fax.eps: samples differ from fax2tiff\'s decode')
    if failures:
        sys.exit('\n'.join(failures))


main()
