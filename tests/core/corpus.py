"""Writes the texts that core_answers starts from, one a line, to stdout: the parse fuzzer's
committed inputs (fuzz/seeds/ and fuzz/regressions/) and every date-time-like string constant
of the Python tests. core_answers varies each of them byte by byte, so these are the shapes,
not the whole corpus.

A line holds one text as UTF-8 bytes; a byte outside printable ASCII, and the backslash, is
written as \\xHH, so that any byte (a newline, a lone continuation byte) fits on a line.
"""

import ast
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
# A date ("2024-") or a time ("14:30") somewhere in it: the constants that are date-time text.
DATE_TIME_LIKE = re.compile(r"[0-9]{4}-|[0-9]{2}:[0-9]{2}")


def fuzz_inputs():
    for kind in ("seeds", "regressions"):
        folder = ROOT / "fuzz" / kind / "parse_rfc3339"
        if folder.is_dir():
            yield from (path.read_bytes() for path in sorted(folder.iterdir()) if path.is_file())


def test_strings():
    for path in sorted((ROOT / "tests").rglob("*.py")):
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if (
                isinstance(node, ast.Constant)
                and isinstance(node.value, str)
                and len(node.value) <= 64
                and DATE_TIME_LIKE.search(node.value)
            ):
                # Lone surrogates stand for bytes that are not UTF-8; keep them as bytes.
                yield node.value.encode("utf-8", "surrogatepass")


def escaped(text):
    return "".join(
        chr(byte) if 0x20 <= byte < 0x7F and byte != 0x5C else f"\\x{byte:02x}" for byte in text
    )


def main():
    texts = sorted(set(fuzz_inputs()) | set(test_strings()))
    sys.stdout.write("".join(escaped(text) + "\n" for text in texts))


if __name__ == "__main__":
    main()
