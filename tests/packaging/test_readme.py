"""The README's Python example runs as shown."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


def test_python_example_runs_and_prints_what_it_says():
    code = re.search(r"```python\n(.*?)```", README.read_text(), re.S).group(1)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    for line in code.splitlines():
        if "print(" in line and "# " in line and "now" not in line:
            assert line.split("# ", 1)[1].strip() in result.stdout


@pytest.mark.native
def test_cpp_examples_compile():
    """Each C++ block compiles as written; blocks of plain statements are put in a function."""
    import shutil
    import sysconfig

    compiler = shutil.which("g++") or shutil.which("c++")
    assert compiler, "the native API's tests need a C++ compiler"
    # The headers as pip installed them, generated version header included.
    installed = Path(sysconfig.get_paths()["platlib"]) / "tarvo_core" / "include"
    for number, block in enumerate(re.findall(r"```cpp\n(.*?)```", README.read_text(), re.S)):
        lines = block.splitlines()
        includes = [line for line in lines if line.startswith("#include")]
        body = "\n".join(line for line in lines if not line.startswith("#include"))
        defines_functions = re.search(r"^(?!(if|for|while) )\S.*\) \{$", body, re.M) is not None
        source = "\n".join(
            [
                *includes,
                "#include <iostream>",
                "#include <optional>",
                "#include <string>",
                "#include <string_view>",
                "#include <tarvo/core/vocabulary.hpp>",
                "bool send_to_exchange(std::string_view, tarvo::TradeSide, double, double);",
                body if defines_functions else f"void readme_example() {{\n{body}\n}}",
            ]
        )
        result = subprocess.run(
            [
                compiler,
                "-std=c++20",
                "-fsyntax-only",
                "-Wall",
                "-Wextra",
                "-Werror",
                "-Wno-unused-variable",
                "-Wno-unused-but-set-variable",  # snippets show values
                f"-I{installed}",
                f"-I{sysconfig.get_paths()['include']}",
                "-x",
                "c++",
                "-",
            ],
            input=source,
            capture_output=True,
            text=True,
        )
        assert result.returncode == 0, f"C++ block {number + 1}:\n{result.stderr}"
