"""Fails unless tarvo is imported from the virtual environment's site-packages, where the wheel
under test installed it, rather than from a source tree. Run by scripts/test-wheel."""

import sys
import sysconfig

import tarvo

where = tarvo.__file__
if not where.startswith(sysconfig.get_path("platlib")):
    sys.exit(f"test-wheel: error: tarvo comes from {where}, not from the installed wheel")
print(f"test-wheel: tarvo comes from {where}", file=sys.stderr)
