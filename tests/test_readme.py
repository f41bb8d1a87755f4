"""The README's Python example runs as shown."""

import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parent.parent / "README.md"


def test_python_example_runs_and_prints_what_it_says():
    code = re.search(r"```python\n(.*?)```", README.read_text(), re.S).group(1)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    for line in code.splitlines():
        if "print(" in line and "# " in line and "now" not in line:
            assert line.split("# ", 1)[1].strip() in result.stdout
