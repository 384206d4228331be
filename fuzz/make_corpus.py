#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Run from anywhere: python3 fuzz/make_corpus.py. The files are small and deterministic, so
running it again reproduces them byte for byte.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(t):
    return struct.pack('<H', t)


def integer(t, v):
    if -128 <= v <= 127:
        return tag(t) + struct.pack('<Bb', 4, v)
    if -32768 <= v <= 32767:
        return tag(t) + struct.pack('<Bh', 5, v)
    if -2**31 <= v < 2**31:
        return tag(t) + struct.pack('<Bi', 6, v)
    return tag(t) + struct.pack('<Bq', 7, v)


def utf8(t, s):
    b = s.encode('utf-8')
    return tag(t) + struct.pack('<BI', 20, len(b)) + b


def utf16(t, s):
    b = s.encode('utf-16-le')
    return tag(t) + struct.pack('<BI', 17, len(b) // 2) + b


def ansi(t, s):
    b = s.encode('cp1251')
    if len(b) < 256:
        return tag(t) + struct.pack('<BB', 15, len(b)) + b
    return tag(t) + struct.pack('<BI', 16, len(b)) + b


def binary(t, b):
    return tag(t) + struct.pack('<BI', 18, len(b)) + b


def intarray(t, values):
    return tag(t) + struct.pack('<BI', 21, len(values)) + struct.pack('<%di' % len(values), *values)


def nested(t, obj):
    return tag(t) + struct.pack('<BI', 19, len(obj)) + obj


def obj(block, *props):
    return tag(block) + b''.join(props) + tag(block + 255)


def header(method):
    return b'KVL ' + struct.pack('<II', 511 | 0x20000 | (method << 20), 0)


def zero_run(data):
    out = bytearray()
    for start in range(0, len(data), 65536):
        block = data[start:start + 65536]
        i = 0
        while i < len(block):
            if block[i] != 0:
                out.append(block[i])
                i += 1
                continue
            run = 0
            while i < len(block) and run < 255 and block[i] == 0:
                run += 1
                i += 1
            out += bytes([0, run])
    return bytes(out)


def lzss(data):
    """A plain greedy LZSS coder of the group format (zero window, r = 4078)."""
    if not data:
        return b''
    n, f = 4096, 18
    ext = bytes(n - f) + data
    out = bytearray()
    group = bytearray([0])
    items = 0
    e = n - f
    while e < len(ext):
        max_len = min(f, len(ext) - e)
        best, best_pos = 0, 0
        for c in range(max(0, e - (n - f)), e):
            k = 0
            while k < max_len and ext[c + k] == ext[e + k]:
                k += 1
            if k >= best:
                best, best_pos = k, c
        if best >= 3:
            p = best_pos & (n - 1)
            group += bytes([p & 0xFF, ((p >> 8) << 4) | (best - 3)])
            e += best
        else:
            group[0] |= 1 << items
            group.append(ext[e])
            e += 1
        items += 1
        if items == 8:
            out += group
            group = bytearray([0])
            items = 0
    out += group
    return bytes(out)


def samples():
    text = 'Итого по региону Москва; 2024; 1234.50\r\n'.encode('utf-8') * 6
    facts = b''.join(struct.pack('<iiid', i % 7, i % 3, i * 13 % 101, i * 1.25) for i in range(60))
    return [b'', b'abcdefgh', bytes(300), bytes([1, 0, 2]), text, facts,
            bytes(range(256)) * 2]


def write(target, files):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as fh:
            fh.write(data)


def main():
    leaf = obj(0x0100, integer(0x0104, 5), utf8(0x010A, 'лист'), tag(0x0108) + b'\x09')
    write('taggedstream_fuzz', {
        'integers': obj(0x0500, integer(0x0504, 127), integer(0x0508, 128), integer(0x050C, 40000),
                        integer(0x0510, -129), integer(0x0514, 2**31), integer(0x050A, 3)),
        'strings': obj(0x0600, utf8(0x0604, 'Привет'), utf16(0x0608, 'мир'),
                       ansi(0x060C, 'текст'), ansi(0x0606, 'x' * 300)),
        'blocks': obj(0x0700, binary(0x0704, bytes(range(40))), intarray(0x0708, [1, -1, 7]),
                      tag(0x0710) + b'\x08', tag(0x0714) + b'\x03\xC8'),
        'nested': obj(0x1200, integer(0x121E, 511),
                      nested(0x1204, obj(0x0500, nested(0x0518, leaf), integer(0x0504, 2))),
                      binary(0x1214, b'user data'), nested(0x1215, leaf)),
        'skipped': obj(0x0300, *[tag(0x0301 + 2 * t) + bytes([t]) + bytes(10) for t in range(15)]),
        'deep': (lambda o: [o := obj(0x0100, nested(0x0114, o)) for _ in range(20)][-1])(leaf),
    })
    body = obj(0x1200, integer(0x121E, 511), binary(0x1214, b'\x01\x02\x03'))
    write('streamheader_fuzz', {
        'plain': header(0) + body,
        'zerorun': header(1) + zero_run(body),
        'lzss': header(2) + lzss(body),
        'zlib': header(3) + zlib.compress(body),
        'short': header(3)[:11],
        'badmethod': header(5) + body,
    })
    write('zerorun_fuzz', {'s%d' % i: zero_run(s) for i, s in enumerate(samples())})
    write('lzss_fuzz', {'s%d' % i: lzss(s) for i, s in enumerate(samples())})
    write('zlib_fuzz', {'s%d' % i: zlib.compress(s) for i, s in enumerate(samples())})


if __name__ == '__main__':
    main()
