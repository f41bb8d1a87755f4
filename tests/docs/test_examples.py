"""Every example of the documentation is a file under docs/examples that runs as the pages show
it: the Python files with this environment's interpreter, the C++ program compiled with nothing
but the installed headers. Nothing is added to a file that the reader does not see."""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "docs" / "examples"
INSTALLED = Path(sysconfig.get_path("platlib")) / "tarvo_core"

# Last, behind whatever tarvo the run tests.
sys.path.append(str(ROOT))
from tools import rendered_pages  # noqa: E402
from tools.docs import broken_links, stray_markup  # noqa: E402


def run_python(path, **kwargs):
    result = subprocess.run(
        [sys.executable, str(path)], capture_output=True, text=True, cwd=path.parent, **kwargs
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_reference_examples_hold():
    # Its asserts are what the Python reference shows; exit 0 means every one held.
    run_python(EXAMPLES / "python" / "reference.py")


def test_strategy_script_prints_what_the_page_says():
    expected = (EXAMPLES / "python" / "my_strategy.out").read_text()
    assert run_python(EXAMPLES / "python" / "my_strategy.py") == expected


def test_quickstart_prints_what_its_comments_say():
    path = EXAMPLES / "python" / "quickstart.py"
    promised = [
        line.split("  # ", 1)[1]
        for line in path.read_text().splitlines()
        if line.startswith("print(") and "  # " in line
    ]
    assert run_python(path).splitlines() == promised


def compiler():
    found = shutil.which("g++") or shutil.which("c++")
    assert found, "the documentation's C++ examples need a C++ compiler"
    return found


@pytest.mark.native
def test_core_program_builds_without_python_and_prints_what_the_page_says(tmp_path):
    # Only tarvo's own include directory: the pure core must not need Python's headers.
    program = tmp_path / "dates"
    subprocess.run(
        [
            compiler(),
            "-std=c++20",
            "-Wall",
            "-Wextra",
            "-Werror",
            f"-I{INSTALLED / 'include'}",
            str(EXAMPLES / "core_only" / "dates.cpp"),
            "-o",
            str(program),
        ],
        check=True,
    )
    result = subprocess.run([str(program)], capture_output=True, text=True, check=True)
    assert result.stdout == (EXAMPLES / "core_only" / "dates.out").read_text()


@pytest.mark.native
def test_core_program_builds_with_the_python_free_cmake_target(tmp_path):
    config = INSTALLED / "share" / "cmake" / "tarvo" / "tarvoConfig.cmake"
    package = "".join(path.read_text() for path in config.parent.glob("*.cmake"))
    if "tarvo::rfc3339" not in package:
        pytest.skip("the installed CMake package has no tarvo::rfc3339 target")
    path = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
    cmake = shutil.which("cmake", path=path)
    if cmake is None:
        pytest.skip("cmake is not installed")
    build = tmp_path / "build"
    env = build_env(PATH=path)
    # The virtual environment's Ninja (the test extra installs it): a system may have no make.
    generator = ["-G", "Ninja"] if shutil.which("ninja", path=path) else []
    for command in (
        [
            cmake,
            *generator,
            "-S",
            str(EXAMPLES / "core_only"),
            "-B",
            str(build),
            f"-DCMAKE_PREFIX_PATH={INSTALLED}",
            # As on a machine without Python's headers: the target must not need them.
            "-DCMAKE_DISABLE_FIND_PACKAGE_Python=ON",
        ],
        [cmake, "--build", str(build)],
    ):
        result = subprocess.run(command, capture_output=True, text=True, env=env)
        assert result.returncode == 0, result.stdout + result.stderr
    result = subprocess.run([str(build / "dates")], capture_output=True, text=True, check=True)
    assert result.stdout == (EXAMPLES / "core_only" / "dates.out").read_text()


@pytest.mark.native
@pytest.mark.parametrize("example", ["core_only/dates.cpp", "extension/my_feed.cpp"])
@pytest.mark.parametrize("compiler_name", ["g++", "clang++"])
def test_cpp_examples_compile_under_a_strict_users_warnings(example, compiler_name):
    # As a user's stricter build compiles them: every conversion warning, as errors.
    found = shutil.which(compiler_name)
    if found is None:
        pytest.skip(f"{compiler_name} is not installed")
    result = subprocess.run(
        [
            found,
            "-std=c++20",
            "-fsyntax-only",
            "-Wall",
            "-Wextra",
            "-Wpedantic",
            "-Wconversion",
            "-Wsign-conversion",
            "-Werror",
            f"-I{INSTALLED / 'include'}",
            "-isystem",
            sysconfig.get_paths()["include"],
            str(EXAMPLES / example),
        ],
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize(
    "example",
    sorted(
        path.relative_to(EXAMPLES).as_posix()
        for path in EXAMPLES.rglob("*")
        if path.is_file() and not any(part.startswith(".") for part in path.parts)
    ),
)
def test_section_markers_stand_alone_and_in_pairs(example):
    # The pages include sections between two "# [name]" or "// [name]" lines; a formatter
    # that joins a marker to a comment would make a page show the wrong lines.
    lines = (EXAMPLES / example).read_text().splitlines()
    mentions = [line for line in lines if re.search(r"(#|//) \[\w+\]", line)]
    markers = [line.strip() for line in mentions if re.fullmatch(r"(#|//) \[\w+\]", line)]
    assert markers == [line for line in mentions], "a marker shares its line"
    assert all(markers.count(marker) == 2 for marker in markers)


@pytest.mark.parametrize(
    "page, problem",
    [
        ('<a href="other.html">x</a>', "other.html: no such file"),
        ('<a href="#nowhere">x</a>', "#nowhere: no such anchor"),
        ('<a href="target.html#gone">x</a>', "target.html#gone: no such anchor"),
        ('<img src="_static/missing.png">', "_static/missing.png: no such file"),
        ('<a href="target.html#here">x</a><a href="#top">t</a><a href="https://x/#y">e</a>', None),
        ('<a href="target.html?v=1#here">x</a><a href="./">home</a>', None),
    ],
)
def test_link_check_finds_broken_internal_links(tmp_path, page, problem):
    (tmp_path / "target.html").write_text('<section id="here"></section>')
    (tmp_path / "index.html").write_text("<html>home</html>")
    (tmp_path / "page.html").write_text(f'<div id="top">{page}</div>')
    broken = broken_links(tmp_path)
    assert broken == ([] if problem is None else [f"page.html: {problem}"])


@pytest.mark.parametrize(
    "body, shown",
    [
        # An inline literal that ends in a space is no literal: docutils prints its backticks.
        ("<p>the prefix ``argument 'NAME': ``. Failures</p>", True),
        ("<p>an unclosed `role</p>", True),
        ("<p><code>``</code> and <code>`x`</code> in a literal</p>", False),
        ("<pre>git log `a`</pre><script>let s = `t`;</script>", False),
        ("<p>quotes 'like' these</p>", False),
    ],
)
def test_markup_shown_as_text_is_found(tmp_path, body, shown):
    (tmp_path / "page.html").write_text(f"<html><body>{body}</body></html>")
    assert bool(stray_markup(tmp_path)) == shown


BLOCK_STYLE = "<style>pre { width: 200px; overflow: auto; font: 16px monospace }</style>"


@pytest.mark.parametrize("blocks, too_wide", [(["short"], []), (["x" * 80, "short"], ["x" * 80])])
def test_code_blocks_wider_than_their_box_are_found(tmp_path, blocks, too_wide):
    browser = rendered_pages.chromium()
    if browser is None:
        pytest.skip(skip_reasons.CHROMIUM)
    # A block the layout hides at this width is no reader's problem.
    hidden = '<pre style="display: none">' + "y" * 80 + "</pre>"
    pres = "".join(f"<pre>{block}</pre>" for block in blocks)
    (tmp_path / "page.html").write_text(f"<html>{BLOCK_STYLE}<body>{pres}{hidden}</body></html>")
    found = rendered_pages.too_wide(rendered_pages.measure(tmp_path, browser))
    assert [line.rsplit(": ", 1)[1].strip("'") for line in found] == too_wide
