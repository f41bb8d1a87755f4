"""A framework extension built as the README shows, with pip, finds tarvo's CMake package with
no flags, in this environment and in an isolated build, and its records read right."""

import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import pytest

import skip_reasons

pytestmark = pytest.mark.native

README = Path(__file__).resolve().parents[2] / "README.md"

# The C++ the README leaves to the user: one record made through the factories, and the
# version the headers were generated with.
SOURCE = r"""
#include <tarvo/tarvo.hpp>
#include <tarvo/version.hpp>

namespace {

PyObject* make_pair(PyObject*, PyObject*) {
    tarvo::PairFields pair{};
    pair.kind = tarvo::TradeKind::Future;
    pair.code = "ETHUSDT";
    pair.base = "ETH";
    pair.quote = "USDT";
    pair.min_volume = 0.01;
    pair.min_price = 0.05;
    pair.min_amount = 10.0;
    return tarvo::new_pair(pair);
}

PyObject* header_version(PyObject*, PyObject*) {
    static_assert(TARVO_VERSION_MAJOR >= 0 && TARVO_VERSION_MINOR >= 0 && TARVO_VERSION_PATCH >= 0);
    return PyUnicode_FromString(TARVO_VERSION_STRING);
}

PyMethodDef methods[] = {
    {"make_pair", make_pair, METH_NOARGS, nullptr},
    {"header_version", header_version, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "my_feed", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_my_feed() {
    // tarvo's table is found and checked now: an extension built against other headers fails
    // to import rather than at its first record.
    if (tarvo::import_native_api() < 0) {
        return nullptr;
    }
    return PyModule_Create(&module);
}
"""

# The build tools are not what is tested: a sanitizer runtime preloaded into the test process
# stays out of them.
BUILD_ENV = {
    name: value
    for name, value in os.environ.items()
    if name not in {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"}
}


def readme_block(language):
    section = README.read_text().split("\n## Building a framework extension with pip\n", 1)[1]
    section = section.split("\n## ", 1)[0]
    return re.search(rf"```{language}\n(.*?)```", section, re.S).group(1)


@pytest.fixture
def project(tmp_path):
    root = tmp_path / "my_feed"
    root.mkdir()
    (root / "pyproject.toml").write_text(readme_block("toml"))
    (root / "CMakeLists.txt").write_text(readme_block("cmake"))
    (root / "my_feed.cpp").write_text(SOURCE)
    return root


def build(project, *pip_args):
    """Builds the project's wheel with pip; returns its unpacked contents and the path
    CMake found tarvo's package at."""
    out, build_dir = project.parent / "dist", project.parent / "build"
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--no-deps",
            "--disable-pip-version-check",
            "-w",
            str(out),
            "-C",
            f"build-dir={build_dir}",
            *pip_args,
            str(project),
        ],
        capture_output=True,
        text=True,
        timeout=900,
        env=BUILD_ENV,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    (wheel,) = out.glob("my_feed-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(out / "site")
    found = re.search(r"^tarvo_DIR:PATH=(.*)$", (build_dir / "CMakeCache.txt").read_text(), re.M)
    return out / "site", Path(found.group(1))


def assert_records_read_right(site):
    code = (
        "import my_feed, tarvo; p = my_feed.make_pair(); "
        "print(type(p) is tarvo.Pair, p.kind == tarvo.TradeKind.Future, p.code, p.base, "
        "p.quote, p.min_amount, my_feed.header_version())"
    )
    result = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYTHONPATH=str(site)),
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [
        "True",
        "True",
        "ETHUSDT",
        "ETH",
        "USDT",
        "10.0",
        importlib.metadata.version("tarvo-core"),
    ]


def test_builds_without_isolation_against_this_environment(project):
    pytest.importorskip("scikit_build_core", reason=skip_reasons.BUILD_TOOLS)
    site, tarvo_dir = build(project, "--no-build-isolation")
    platlib = Path(sysconfig.get_path("platlib"))
    assert tarvo_dir == platlib / "tarvo_core" / "share" / "cmake" / "tarvo"
    assert_records_read_right(site)


def test_builds_with_plain_cmake_against_the_installed_package(project, tmp_path):
    # Without scikit-build-core: the README's CMakeLists.txt, the package's directory as the
    # prefix. The module keeps its ABI suffix (tarvo's package must not find Python again over
    # the caller's findings) and is built with hidden visibility.
    # The virtual environment's CMake and Ninja (the test extra installs them) come first.
    path = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
    cmake = shutil.which("cmake", path=path)
    if cmake is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    generator = ["-G", "Ninja"] if shutil.which("ninja", path=path) else []
    build_dir = tmp_path / "plain"
    prefix = Path(sysconfig.get_path("platlib")) / "tarvo_core"
    for command in (
        [
            cmake,
            "-S",
            str(project),
            "-B",
            str(build_dir),
            *generator,
            f"-DCMAKE_PREFIX_PATH={prefix}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ],
        [cmake, "--build", str(build_dir)],
    ):
        result = subprocess.run(
            command, capture_output=True, text=True, env={**BUILD_ENV, "PATH": path}
        )
        assert result.returncode == 0, result.stdout + result.stderr
    (module,) = build_dir.glob("my_feed*.so")
    assert module.name == "my_feed" + sysconfig.get_config_var("EXT_SUFFIX")
    exported = subprocess.run(
        ["nm", "-D", "--defined-only", str(module)], capture_output=True, text=True, check=True
    ).stdout.split()
    assert "PyInit_my_feed" in exported and not any("tarvo" in name for name in exported)
    assert_records_read_right(build_dir)


def test_builds_isolated_with_tarvo_core_from_a_local_wheel(project):
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    site, tarvo_dir = build(project, "--find-links", wheelhouse)
    # The package came from the isolated build environment, not from this one.
    assert not tarvo_dir.is_relative_to(sys.prefix)
    assert tarvo_dir.parts[-4:] == ("tarvo_core", "share", "cmake", "tarvo")
    assert_records_read_right(site)
