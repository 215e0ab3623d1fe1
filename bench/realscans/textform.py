"""The one text form the real-scans set scores in, for the truth and for
every reader's output alike: decoded (UTF-8, else code page 1252), NFC, the
typographic forms a typesetter or a reader may choose either way made plain
(ligatures, curly quotes, dashes, no-break and thin spaces, soft hyphens,
a contents page's dot leaders: a run of four or more dots is a space),
and written in code page 1252 so that tools/ocrscore.py counts a character
a byte. A character 1252 lacks becomes "?" (an error wherever it stands).
"""
import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import ocrscore  # noqa: E402

PLAIN = {
    "\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl", "\ufb05": "st", "\ufb06": "st",
    "\u2018": "'", "\u2019": "'", "\u201a": "'", "\u201b": "'", "\u2032": "'",
    "\u201c": '"', "\u201d": '"', "\u201e": '"', "\u201f": '"', "\u00ab": '"', "\u00bb": '"', "\u2033": '"',
    "\u2010": "-", "\u2011": "-", "\u2012": "-", "\u2013": "-", "\u2014": "-", "\u2212": "-",
    "\u2026": "...", "\u00ad": "",
    "\u00a0": " ", "\u2002": " ", "\u2003": " ", "\u2009": " ", "\u200a": " ", "\u202f": " ", "\u2007": " ",
    "\u200b": "",
}


LEADER = re.compile(r"(?:\. ?){4,}")


def decode(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def plain(text):
    text = unicodedata.normalize("NFC", text)
    return LEADER.sub(" ", "".join(PLAIN.get(c, c) for c in text))


def scoring_bytes(data):
    """The bytes ocrscore reads for a text as a reader or the truth gave it.
    Pages stay parted by form feeds; the set's pages are one a file, so the
    pages are joined: a reader that parts one image in two loses nothing."""
    text = plain(decode(data)).replace("\f", "\n")
    return text.encode("cp1252", errors="replace")


def cer(truth_data, out_data):
    """Character error rate in per cent of the text out_data against truth_data (bytes)."""
    _, (errors, chars) = ocrscore.score_text(scoring_bytes(truth_data).decode("latin-1"),
                                             scoring_bytes(out_data).decode("latin-1"))
    return ocrscore.rate(errors, chars)
