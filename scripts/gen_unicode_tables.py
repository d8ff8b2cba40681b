#!/usr/bin/env python3
"""Writes src/charconv/unicode_tables.cpp from the platform's iconv(3).

The mapping of Shift-JIS is glibc's CP932 and that of EUC-JP glibc's
EUC-JP-MS. The forward tables hold every cell; the way back is the inverse of
the forward table by a fixed rule (see unicode_tables.h) plus the exceptions
listed here, where glibc chooses otherwise or maps one way only.

Run from the top of the tree: python3 scripts/gen_unicode_tables.py
"""
import ctypes
import ctypes.util
import sys

libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
FAILED = ctypes.c_size_t(-1).value


class Iconv:
    def __init__(self, to, frm):
        self.cd = libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, FAILED):
            sys.exit('iconv cannot convert %s to %s' % (frm, to))
        self.out = ctypes.create_string_buffer(64)

    def __call__(self, data):
        libc.iconv(self.cd, None, None, None, None)
        inb = ctypes.create_string_buffer(data, len(data))
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(64)
        if libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) == FAILED:
            return None
        if il.value or libc.iconv(self.cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == FAILED:
            return None
        return self.out.raw[:64 - ol.value]


def code_point(utf8):
    if utf8 is None:
        return 0
    text = utf8.decode('utf-8')
    return ord(text) if len(text) == 1 and ord(text) <= 0xFFFF else 0


SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAILS = range(0x40, 0xFD)
EUC_BYTES = range(0xA1, 0xFF)


def forward_sjis():
    to_utf = Iconv('UTF-8', 'CP932')
    return [code_point(to_utf(bytes([s1, s2]))) for s1 in SJIS_LEADS for s2 in SJIS_TRAILS]


def forward_euc(prefix):
    to_utf = Iconv('UTF-8', 'EUC-JP-MS')
    return [code_point(to_utf(prefix + bytes([e1, e2]))) for e1 in EUC_BYTES for e2 in EUC_BYTES]


def value_of(encoded, euc):
    """The reverse-table value of an encoded character (see unicode_tables.h)."""
    if encoded is None:
        return 0
    if len(encoded) == 1:
        return encoded[0]
    if len(encoded) == 2:
        return encoded[0] << 8 | encoded[1]
    if euc and len(encoded) == 3 and encoded[0] == 0x8F:
        return encoded[1] << 8 | (encoded[2] & 0x7F)
    sys.exit('unexpected encoding %r' % encoded)


def natural_inverse(cells, preferred):
    """cells: (value, code point) in table order; the first of a code point
    wins unless a later one is preferred over it."""
    inverse = {}
    for value, cp in cells:
        if cp == 0:
            continue
        if cp not in inverse or (preferred(value) and not preferred(inverse[cp])):
            inverse[cp] = value
    return inverse


def exceptions(inverse, target, euc):
    from_utf = Iconv(target, 'UTF-8')
    result = []
    for cp in list(range(0x80, 0xD800)) + list(range(0xE000, 0x10000)):
        wanted = value_of(from_utf(chr(cp).encode('utf-8')), euc)
        if wanted != inverse.get(cp, 0):
            result.append((cp, wanted))
    return result


def sjis_cells(forward):
    i = 0
    for s1 in SJIS_LEADS:
        for s2 in SJIS_TRAILS:
            yield s1 << 8 | s2, forward[i]
            i += 1


def euc_cells(forward2, forward3):
    i = 0
    for e1 in EUC_BYTES:
        for e2 in EUC_BYTES:
            yield e1 << 8 | e2, forward2[i]
            i += 1
    i = 0
    for e1 in EUC_BYTES:
        for e2 in EUC_BYTES:
            yield e1 << 8 | (e2 & 0x7F), forward3[i]
            i += 1


def emit_array(lines, name, values, width):
    lines.append('const uint16_t %s[%d] = {' % (name, len(values)))
    for at in range(0, len(values), width):
        lines.append('    ' + ', '.join('0x%04X' % v for v in values[at:at + width]) + ',')
    lines.append('};')
    lines.append('')


def emit_pairs(lines, name, pairs):
    lines.append('const UnicodeException %s[%d] = {' % (name, len(pairs)))
    for at in range(0, len(pairs), 6):
        lines.append('    ' + ' '.join('{0x%04X, 0x%04X},' % p for p in pairs[at:at + 6]))
    lines.append('};')
    lines.append('')


def main():
    sjis = forward_sjis()
    euc2 = forward_euc(b'')
    euc3 = forward_euc(b'\x8f')
    # Katakana: the reverse tables take them from the arithmetic, checked here.
    to_utf = Iconv('UTF-8', 'CP932')
    for b in range(0xA1, 0xE0):
        assert code_point(to_utf(bytes([b]))) == 0xFF61 + b - 0xA1
    sjis_inverse = natural_inverse(sjis_cells(sjis), lambda v: v >= 0xFA00)
    for b in range(0xA1, 0xE0):
        sjis_inverse[0xFF61 + b - 0xA1] = b
    euc_inverse = natural_inverse(euc_cells(euc2, euc3), lambda v: False)
    for b in range(0xA1, 0xE0):
        euc_inverse[0xFF61 + b - 0xA1] = 0x8E00 | b
    sjis_extra = exceptions(sjis_inverse, 'CP932', False)
    euc_extra = exceptions(euc_inverse, 'EUC-JP-MS', True)

    lines = [
        '// Generated by scripts/gen_unicode_tables.py from glibc iconv (CP932 and',
        '// EUC-JP-MS); do not edit. The layout is described in unicode_tables.h.',
        '#include "charconv/unicode_tables.h"',
        '',
        'namespace vorsal::charconv::detail {',
        '',
    ]
    emit_array(lines, 'kCp932Cells', sjis, 12)
    emit_array(lines, 'kEucMsCells', euc2, 12)
    emit_array(lines, 'kEucMsSupplementCells', euc3, 12)
    emit_pairs(lines, 'kCp932Exceptions', sjis_extra)
    emit_pairs(lines, 'kEucMsExceptions', euc_extra)
    lines.append('}  // namespace vorsal::charconv::detail')
    with open('src/charconv/unicode_tables.cpp', 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')
    print('CP932 exceptions', len(sjis_extra), 'EUC-JP-MS exceptions', len(euc_extra))


if __name__ == '__main__':
    main()
