"""The calls of a wheel's modules that need newer symbol versions than a manylinux policy
allows, one a line, demangled: what to replace when auditwheel tags a wheel above the oldest
manylinux tarvo-core supports. Run by scripts/wheel with auditwheel's virtual environment.

    python tools/manylinux.py WHEEL manylinux_2_17 x86_64
"""

import json
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import auditwheel.policy


def allowed_versions(policy_name: str, cpu: str) -> dict[str, list[str]]:
    policies = json.loads(
        (Path(auditwheel.policy.__file__).parent / "manylinux-policy.json").read_text()
    )
    return next(policy for policy in policies if policy["name"] == policy_name)["symbol_versions"][
        cpu
    ]


def too_new(wheel: str, policy_name: str, cpu: str) -> list[str]:
    allowed = allowed_versions(policy_name, cpu)
    found = []
    with tempfile.TemporaryDirectory() as scratch, zipfile.ZipFile(wheel) as archive:
        for name in archive.namelist():
            if not name.endswith(".so"):
                continue
            library = archive.extract(name, scratch)
            symbols = subprocess.run(
                ["nm", "-D", "--undefined-only", "--with-symbol-versions", library],
                capture_output=True,
                text=True,
                check=True,
            ).stdout.split()
            for symbol in symbols:
                mangled, _, version = symbol.partition("@")
                version = version.lstrip("@")
                family, _, number = version.partition("_")
                if number and family in allowed and number not in allowed[family]:
                    demangled = subprocess.run(
                        ["c++filt", mangled], capture_output=True, text=True
                    ).stdout.strip()
                    found.append(f"{demangled or mangled}  ({version}, in {name})")
    return found


if __name__ == "__main__":
    for line in too_new(*sys.argv[1:4]):
        print(f"    {line}")
