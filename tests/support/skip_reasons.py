"""Why a test skips, each reason with the command that makes the test run: the commands are
named here alone, so that a renamed one is one edit."""

import sysconfig

TEST = "./scripts/test"
TEST_FREE_THREADED = "./scripts/test-free-threaded"
TEST_WHEEL = "./scripts/test-wheel"
NOX = "./scripts/nox"

FREE_THREADED = f"needs a free-threaded interpreter: run {TEST_FREE_THREADED}"
FREE_THREADED_313 = (
    "needs a free-threaded 3.13, which makes objects counted deferred immortal once a thread "
    f"starts: run {TEST_FREE_THREADED}"
)
WITH_GIL = f"needs an ordinary interpreter, which always has its GIL: run {TEST}"
FILLED_DATETIMES = (
    "this build makes every datetime with the constructor; the build that fills them itself "
    f"is {TEST}'s"
)
DEMO_FEED = f"needs the demo's native feed: run {TEST}, which builds it"
BUILD_TOOLS = f"needs the test extra's build tools (scikit-build-core, CMake): run {TEST}"
WHEELHOUSE = f"needs a tarvo-core wheel in the directory TARVO_WHEELHOUSE names: run {TEST_WHEEL}"
LIBCXX_HELPER = (
    "needs the libc++ test helper (tests/native_libcxx), built where clang++ can use libc++: "
    f"run {TEST} as root on Debian, which installs clang and libc++"
)
TESTCAPI = (
    "needs the interpreter's C API test module (_testcapi), which a CPython built from source "
    f"has: run {TEST} with TARVO_PYTHON naming one"
)
ORDINARY_USER = (
    "runs the pages' commands as an ordinary user, whom root makes with useradd and enters with "
    "runuser: apt-get install passwd util-linux"
)
PAGES_PYTHON = (
    "the pages make their environment with python3.13, an ordinary CPython 3.13 on glibc (on "
    "musl 1.2.3 the CMake that pip installs from PyPI does not run): run "
    f"{TEST_WHEEL} with the cp313 manylinux wheel"
)
CHROMIUM = (
    "needs Chromium to render the pages: apt-get install chromium (the docs nox session installs "
    "it as root)"
)
CHECKOUT = f"needs tarvo's git checkout, whose tracked files a clone copies: run {TEST} in one"
GIT = "needs git to list the tree's files: apt-get install git"
CONAN = f"needs conan (the conan extra): run {NOX} -s conan"
PKG_CONFIG = "needs pkg-config: apt-get install pkgconf"
NM = "needs nm to list the module's symbols: apt-get install binutils"


def build_backend(module: str) -> str:
    return f"needs {module} (the test extra's build tools): run {TEST}, which installs it"


def typing_extra(module: str) -> str:
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        return (
            f"needs {module} (the typing extra), which is not installed on a free-threaded "
            "interpreter: mypy has no free-threaded wheel (its source needs Rust crates); the "
            "stubs are checked on the ordinary interpreters"
        )
    if module == "pyright" and (sysconfig.get_config_var("SOABI") or "").endswith("-linux-musl"):
        return (
            "needs pyright, which is not installed on musl: the Node.js it brings from PyPI "
            "needs musl 1.2.4 (DT_RELR relocations), and musllinux wheels run on musl 1.2.3"
        )
    return f"needs {module} (the typing extra): run {TEST}, which installs it"


# The Debian packages that give each toolchain the tests build with, and the tools they run.
PACKAGES = {
    "git": "git",
    "g++": "g++",
    "clang++": "clang",
    "g++ libstdc++": "g++",
    "clang++ libc++": "clang libc++-dev libc++abi-dev",
    "g++ sanitized": "g++",
}


def toolchain(name: str) -> str:
    return f"needs {name}: apt-get install {PACKAGES[name]}"


def not_emulated(name: str, emulator: str) -> str:
    return f"{name} cannot run under {emulator}: run {TEST} on a CPU of its own"
