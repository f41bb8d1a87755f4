"""Fails unless the LICENSE travels in the sdist and in every wheel given.

python tools/licence.py SDIST WHEEL...
"""

import sys
import tarfile
import zipfile


def missing(sdist: str, wheels: list[str]) -> list[str]:
    lacking = []
    with tarfile.open(sdist) as archive:
        if not any(
            name.endswith("/LICENSE") and name.count("/") == 1 for name in archive.getnames()
        ):
            lacking.append(sdist)
    for wheel in wheels:
        with zipfile.ZipFile(wheel) as archive:
            if not any(name.endswith(".dist-info/licenses/LICENSE") for name in archive.namelist()):
                lacking.append(wheel)
    return lacking


if __name__ == "__main__":
    lacking = missing(sys.argv[1], sys.argv[2:])
    for path in lacking:
        print(f"licence: error: {path} has no LICENSE", file=sys.stderr)
    sys.exit(1 if lacking else 0)
