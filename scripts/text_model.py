#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The text model that find-pin ranks its candidates by, and the texts it is
trained and measured on.

    scripts/text_model.py tables > src/cipher/text_model_tables.cpp
    scripts/text_model.py held-out DIR      # the texts bench/find_pin_figures reads

Training and measuring never share a text: the manual pages (English,
German, French, Spanish, Italian, Dutch, Polish, Portuguese, Swedish, ...)
are split by the first letter of their name (a-m train, n-z are held out),
the Debian changelogs of packages a-m train, and the licence texts in
/usr/share/common-licenses and the project's own README and manual pages are
never trained on (the copyright files are left out altogether: they quote
those licences).

Every text is first put through what enciphering keeps: bytes 32-126, line
feed and carriage return (a tab, a byte 127 and every byte of a UTF-8
character are left out by the code table), so the model sees what a right
PIN gives back.

The model: a trigram over letters folded to lower case with every other
character as a word break (27 symbols), for which letters follow which in
the languages written in Latin letters; a bigram over character classes
(lower, upper, digit, space, line end, punctuation of three kinds,
control, other), for the case of letters within words and the shape of
words and numbers; and which character of its class each one that is not
a letter is. All are stored as costs, -ln p in sixteenths of a nat, one
byte each.
"""
import glob
import gzip
import math
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LANGUAGES = ["", "de", "fr", "es", "it", "nl", "pl", "pt", "pt_BR", "sv", "da",
             "fi", "cs", "hu", "ro", "sl", "hr", "tr", "id"]
TRAIN_BYTES_PER_LANGUAGE = 3_000_000
TRAIN_CHANGELOG_BYTES = 3_000_000
UNITS = 16  # costs in sixteenths of a nat

# ---- What enciphering keeps.


def kept(raw: bytes) -> bytes:
    return bytes(b for b in raw if 32 <= b <= 126 or b in (10, 13))


def read(path: str) -> bytes:
    opener = gzip.open if path.endswith(".gz") else open
    try:
        with opener(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


TROFF_ESCAPE = re.compile(rb"\\(f\(..|f\[[^]]*\]|f.|\(..|\*\(..|\*\[[^]]*\]|\*.|s[-+]?\d|[&|^%:,/!]|e)")


def plain_troff(raw: bytes) -> bytes:
    lines = []
    for line in raw.split(b"\n"):
        if line.startswith((b".", b"'")):
            # A macro line that carries words (headings, bold, italic).
            m = re.match(rb"\.(SH|SS|B|I|BI|BR|IR|RB|RI|IB|IP|TP)\s+(.*)", line)
            if not m:
                continue
            line = m.group(2).replace(b'"', b"")
        line = TROFF_ESCAPE.sub(b"", line).replace(b"\\-", b"-").replace(b"\\ ", b" ")
        lines.append(line)
    return b"\n".join(lines)


def page_name(path: str) -> str:
    return os.path.basename(path).lower()


def man_pages(language: str):
    root = os.path.join("/usr/share/man", language) if language else "/usr/share/man"
    return sorted(glob.glob(os.path.join(root, "man[1-8]", "*")))


def held_out_name(name: str) -> bool:
    return not ("a" <= name[:1] <= "m")


def training_texts():
    for language in LANGUAGES:
        total = 0
        for path in man_pages(language):
            if held_out_name(page_name(path)):
                continue
            text = kept(plain_troff(read(path)))
            total += len(text)
            yield text
            if total > TRAIN_BYTES_PER_LANGUAGE:
                break
    total = 0
    for path in sorted(glob.glob("/usr/share/doc/*/changelog*")):
        package = path.split("/")[4]
        if held_out_name(package):
            continue
        text = kept(read(path))
        total += len(text)
        yield text
        if total > TRAIN_CHANGELOG_BYTES:
            break


def held_out_list():
    """Held-out texts for the bench: paths, each a plain text or a page."""
    out = sorted(glob.glob("/usr/share/common-licenses/*"))
    out += [os.path.join(SOURCE, p) for p in
            ("README.md", "doc/varnoke.1", "doc/varnoke-term.1", "doc/varnoke-batch.1")]
    for language in LANGUAGES:
        pages = [p for p in man_pages(language) if held_out_name(page_name(p))]
        out += pages[:: max(1, len(pages) // 40)][:40]
    return out

# ---- The symbols, one rule for the generator and the program.


def letter_symbol(b: int) -> int:
    if 97 <= b <= 122:
        return b - 96
    if 65 <= b <= 90:
        return b - 64
    return 0


CLASSES = ["lower", "upper", "digit", "space", "line end", "full stop or comma",
           "sentence mark", "other punctuation", "control", "other"]


def char_class(b: int) -> int:
    if 97 <= b <= 122:
        return 0
    if 65 <= b <= 90:
        return 1
    if 48 <= b <= 57:
        return 2
    if b == 32:
        return 3
    if b in (10, 13):
        return 4
    if b in (46, 44):
        return 5
    if chr(b) in "!?:;'\"()-" and b < 128:
        return 6
    if 33 <= b <= 126:
        return 7
    if b < 32 or b == 127:
        return 8
    return 9


def cost(p: float) -> int:
    return min(255, max(0, round(-math.log(p) * UNITS)))


def build():
    n3 = [0] * 27 ** 3
    n2 = [0] * 27 ** 2
    n1 = [0] * 27
    c2 = [0] * (len(CLASSES) ** 2)
    in_class = [0] * 256
    trained = 0
    for text in training_texts():
        trained += len(text)
        a = b = 0
        prev_class = char_class(10)
        for byte in text:
            s = letter_symbol(byte)
            n1[s] += 1
            n2[b * 27 + s] += 1
            n3[(a * 27 + b) * 27 + s] += 1
            a, b = b, s
            k = char_class(byte)
            c2[prev_class * len(CLASSES) + k] += 1
            prev_class = k
            in_class[byte] += 1
    total1 = sum(n1)
    p1 = [(n1[s] + 1) / (total1 + 27) for s in range(27)]
    p2 = [0.0] * 27 ** 2
    for b in range(27):
        row = sum(n2[b * 27:(b + 1) * 27])
        for s in range(27):
            ml = n2[b * 27 + s] / row if row else 0
            p2[b * 27 + s] = 0.85 * ml + 0.15 * p1[s]
    tri = []
    for ab in range(27 * 27):
        row = sum(n3[ab * 27:(ab + 1) * 27])
        b = ab % 27
        for s in range(27):
            ml = n3[ab * 27 + s] / row if row else 0
            weight = row / (row + 30)  # trust a context by how often it was seen
            tri.append(cost(weight * ml + (1 - weight) * p2[b * 27 + s]))
    k = len(CLASSES)
    cls = []
    for x in range(k):
        row = sum(c2[x * k:(x + 1) * k])
        for y in range(k):
            cls.append(cost((c2[x * k + y] + 0.5) / (row + 0.5 * k)))
    # Which character of its class, for all but letters (the trigram
    # tells those).
    members = [[b for b in range(256) if char_class(b) == x] for x in range(k)]
    within = []
    for b in range(256):
        x = char_class(b)
        if letter_symbol(b) != 0:
            within.append(0)
            continue
        row = sum(in_class[m] for m in members[x])
        within.append(cost((in_class[b] + 0.5) / (row + 0.5 * len(members[x]))))
    return trained, tri, cls, within


def table_source(name: str, values, per_line: int) -> str:
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ",".join(str(v) for v in values[i:i + per_line]) + ",")
    return f"const std::array<uint8_t, {len(values)}> {name} = {{{{\n" + "\n".join(lines) + "\n}};\n"


def main():
    if sys.argv[1:2] == ["held-out"] and len(sys.argv) == 3:
        os.makedirs(sys.argv[2], exist_ok=True)
        for i, path in enumerate(held_out_list()):
            raw = read(path)
            text = plain_troff(raw) if re.search(r"\.[1-9]", path) else raw
            with open(os.path.join(sys.argv[2], f"{i:04d}"), "wb") as f:
                f.write(kept(text))
        return
    if sys.argv[1:] != ["tables"]:
        sys.exit(__doc__)
    trained, tri, cls, within = build()
    symbols = [letter_symbol(b) for b in range(256)]
    classes = [char_class(b) for b in range(256)]
    print(f"""// SPDX-License-Identifier: GPL-2.0-or-later
// Generated by scripts/text_model.py from {trained} bytes of manual pages
// and changelogs; do not edit. Costs are -ln p in sixteenths of a nat.
#include "cipher/text_model.h"

namespace cipher::text_model {{

// clang-format off
{table_source("kLetterSymbol", symbols, 32)}
{table_source("kCharClass", classes, 32)}
{table_source("kTrigramCost", tri, 27)}
{table_source("kClassCost", cls, len(CLASSES))}
{table_source("kWithinClassCost", within, 32)}// clang-format on

}}  // namespace cipher::text_model""")


if __name__ == "__main__":
    main()
