"""Whether the interpreter running this can build and test tarvo: prints "usable", or
"problem: " and why not. Run by scripts/env.sh with each candidate interpreter, which may be
any Python at all: a line this old a Python cannot parse counts as "not an interpreter".
"""

import sys

if sys.implementation.name != "cpython" or sys.version_info < (3, 13):
    found = f"{sys.implementation.name} {sys.version.split()[0]}"
    print(f"problem: it is {found}, not CPython 3.13 or later")
else:
    try:
        import ensurepip  # noqa: F401
        import venv  # noqa: F401
    except ImportError as error:
        print(f"problem: it cannot make virtual environments ({error})")
    else:
        print("usable")
