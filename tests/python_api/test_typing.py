"""The shipped stubs describe the module as it is, catch misuse, and explain it in English."""

import ast
import importlib.util
import json
import re
import subprocess
import sys
from pathlib import Path

import pytest
import tarvo

import skip_reasons

HERE = Path(__file__).resolve().parents[1] / "typing"
# The stubs as installed beside the module, which is what editors and type checkers read.
STUBS = Path(tarvo.__file__).parent / "tarvo-stubs" / "__init__.pyi"


def run(*args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", *args], capture_output=True, text=True, timeout=300, cwd=HERE
    )


def needs(module: str) -> None:
    if importlib.util.find_spec(module) is None:
        pytest.skip(skip_reasons.typing_extra(module))


def mypy_errors(path: str) -> tuple[dict[int, list[str]], str]:
    """The errors the checker reports, by line, and all it printed."""
    needs("mypy")
    result = run("mypy", "--strict", "--no-incremental", path)
    errors: dict[int, list[str]] = {}
    for line, message in re.findall(
        rf"^{re.escape(path)}:(\d+): error: (.*)$", result.stdout, re.M
    ):
        errors.setdefault(int(line), []).append(message)
    return errors, result.stdout + result.stderr


def pyright_errors(path: str) -> tuple[dict[int, list[str]], str]:
    # Strict mode comes from tests/typing/pyrightconfig.json; JSON output also keeps pyright
    # from asking PyPI whether it is the latest release.
    needs("pyright")
    result = run("pyright", "--outputjson", "--pythonpath", sys.executable, path)
    report = json.loads(result.stdout)
    errors: dict[int, list[str]] = {}
    for diagnostic in report["generalDiagnostics"]:
        if diagnostic["severity"] == "error":
            line = diagnostic["range"]["start"]["line"] + 1
            errors.setdefault(line, []).append(diagnostic["message"])
    return errors, result.stdout + result.stderr


CHECKERS = {"mypy": mypy_errors, "pyright": pyright_errors}


def test_stubtest_finds_no_difference_from_the_module():
    needs("mypy")
    result = run("mypy.stubtest", "tarvo", "--concise")
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("checker", CHECKERS.values(), ids=CHECKERS.keys())
def test_typed_user_code_checks_clean(checker):
    errors, output = checker("user_strategy.py")
    assert errors == {}, output


@pytest.mark.parametrize("checker", CHECKERS.values(), ids=CHECKERS.keys())
def test_misuse_is_reported_line_by_line(checker):
    expected = {
        number
        for number, line in enumerate((HERE / "misuse.py").read_text().splitlines(), start=1)
        if "# E:" in line
    }
    errors, output = checker("misuse.py")
    assert set(errors) == expected, output


@pytest.mark.parametrize("checker", CHECKERS.values(), ids=CHECKERS.keys())
def test_a_call_of_a_class_is_refused_without_asking_for_an_argument(checker):
    # "Too few arguments" would invite the argument that the module always refuses.
    calls = {
        number
        for number, line in enumerate((HERE / "misuse.py").read_text().splitlines(), start=1)
        if re.match(r"tarvo\.[A-Z]\w*\(", line)
    }
    errors, output = checker("misuse.py")
    assert calls, "misuse.py calls no class"
    for number in calls:
        messages = errors.get(number, [])
        assert messages, output
        assert all("abstract class" in message for message in messages), messages
        assert not any("argument" in message for message in messages), messages


# --- the English documentation ---------------------------------------------------------------


def documented_names():
    """(qualified name, docstring or None) of everything the stubs declare."""
    module = ast.parse(STUBS.read_text())
    yield "tarvo", ast.get_docstring(module)
    for node in module.body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, ast.get_docstring(node)
        elif isinstance(node, ast.ClassDef):
            yield node.name, ast.get_docstring(node)
            for index, member in enumerate(node.body):
                if isinstance(member, ast.FunctionDef):
                    yield f"{node.name}.{member.name}", ast.get_docstring(member)
                elif isinstance(member, ast.AnnAssign) and member.target.id != "__hash__":
                    # A variant's docstring is the string right after it.
                    following = node.body[index + 1] if index + 1 < len(node.body) else None
                    yield (
                        f"{node.name}.{member.target.id}",
                        (
                            following.value.value
                            if isinstance(following, ast.Expr)
                            and isinstance(following.value, ast.Constant)
                            else None
                        ),
                    )


def test_every_name_in_the_stubs_has_its_own_docstring():
    names = dict(documented_names())
    assert set(tarvo.__all__) <= set(names)
    assert [name for name, doc in names.items() if not doc] == []
    # The module's own docstrings are its short Chinese texts; the stubs' are not copies.
    for name, doc in names.items():
        owner, _, attribute = name.partition(".")
        runtime = tarvo if owner == "tarvo" else getattr(tarvo, owner)
        if attribute and not attribute.startswith("__"):
            runtime = getattr(runtime, attribute)
        if not attribute.startswith("__") and isinstance(runtime.__doc__, str):
            assert doc.strip() != runtime.__doc__.strip(), name


def test_pydoc_renders_the_stubs():
    result = run("pydoc", str(STUBS))
    assert result.returncode == 0, result.stderr
    assert "An RFC 3339 date-time text to an aware datetime in UTC." in result.stdout
