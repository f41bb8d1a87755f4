"""The native API and the module in every shape of process a framework runs: several extensions
built against different versions of tarvo's headers, sub-interpreters, a second copy of the
module, an embedding program that starts Python again and again, fork and dlclose.

The extensions and the embedding program are built here, as a framework developer builds them:
straight from the installed headers, with the compiler's default visibility. Each case runs in a
fresh process of its own.
"""

import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest
import tarvo

import skip_reasons
from public_api import INSTALLED_HEADERS, native_api_version

# Each case but the second copy's builds an extension or an embedding program: the file stays
# out of the quick loop whole.
pytestmark = pytest.mark.native

SOURCES = Path(__file__).resolve().parents[1] / "framework_process"
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

# The compiler's own output stays out of the test process: a sanitizer runtime preloaded into it
# is not what is tested.
BUILD_ENV = {
    name: value
    for name, value in os.environ.items()
    if name not in {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"}
}


def compiler(name):
    if shutil.which(name) is None:
        pytest.skip(skip_reasons.toolchain(name))
    return name


def compile_cpp(command):
    result = subprocess.run(command, capture_output=True, text=True, env=BUILD_ENV)
    assert result.returncode == 0, f"{' '.join(map(str, command))}\n{result.stderr}"


@pytest.fixture(scope="module")
def builds(tmp_path_factory):
    """Builds an extension on first request: (compiler, native API version, checks at import)
    -> the directory holding it, importable under the name it returns."""
    root = tmp_path_factory.mktemp("framework")
    made = {}

    def headers(version):
        if version == native_api_version():
            return INSTALLED_HEADERS
        copy = root / f"headers-v{version}"
        if not copy.exists():
            shutil.copytree(INSTALLED_HEADERS, copy)
            abi = copy / "tarvo" / "core" / "abi.hpp"
            text = abi.read_text()
            current = f"#define TARVO_NATIVE_API_VERSION {native_api_version()}\n"
            assert current in text
            abi.write_text(text.replace(current, f"#define TARVO_NATIVE_API_VERSION {version}\n"))
        return copy

    def build(cxx="g++", version=None, checks_at_import=False):
        version = version or native_api_version()
        key = (cxx, version, checks_at_import)
        if key not in made:
            name = f"ext_{cxx.replace('+', 'x')}_v{version}{'_checked' if checks_at_import else ''}"
            where = root / name
            where.mkdir()
            compile_cpp(
                [
                    compiler(cxx),
                    "-std=c++20",
                    "-O1",
                    "-shared",
                    "-fPIC",
                    f"-DEXTENSION_NAME={name}",
                    *(["-DEXTENSION_CHECKS_AT_IMPORT"] if checks_at_import else []),
                    f"-I{headers(version)}",
                    f"-I{sysconfig.get_paths()['include']}",
                    str(SOURCES / "extension.cpp"),
                    "-o",
                    str(where / (name + EXT_SUFFIX)),
                ]
            )
            made[key] = (where, name)
        return made[key]

    return build


def run_child(code, *paths, env=None):
    """Runs `code` in a fresh interpreter with `paths` importable; returns its stdout."""
    environment = dict(os.environ, **(env or {}))
    environment["PYTHONPATH"] = os.pathsep.join(
        [*map(str, paths), *filter(None, [environment.get("PYTHONPATH")])]
    )
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


REFUSAL = (
    "the installed tarvo module offers native API version {offered}, but this code was "
    "built against version {built}: rebuild it against the installed tarvo headers"
)


# --- extensions built against different versions of the headers -------------------------------


@pytest.mark.parametrize("cxx", ["g++", "clang++"])
def test_nothing_of_the_table_cache_is_exported(builds, cxx):
    # Default visibility exports the headers' inline code and constants; all of them carry the
    # version (GNU unique symbols among them are shared process-wide, even between libraries
    # loaded with RTLD_LOCAL), and the cache of the table is not among them.
    nm = compiler("nm")
    where, name = builds(cxx)
    output = subprocess.run(
        [nm, "-D", "-C", "--defined-only", str(where / (name + EXT_SUFFIX))],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    exported = [line.split(maxsplit=2)[1:] for line in output.splitlines()]
    tarvos = [symbol for kind, symbol in exported if "tarvo::" in symbol]
    assert tarvos, "expected the headers' inline code among the exports"
    version = native_api_version()
    assert all(f"tarvo::native_api_v{version}::" in symbol for symbol in tarvos), tarvos
    assert not any("found_native_api" in symbol for symbol in tarvos)
    assert all(
        f"tarvo::native_api_v{version}::" in symbol for kind, symbol in exported if kind == "u"
    ), exported


@pytest.mark.parametrize("newer_first", [False, True], ids=["older first", "newer first"])
def test_extensions_of_another_version_are_refused_whatever_came_first(builds, newer_first):
    version = native_api_version()
    older, older_name = builds("g++")
    newer, newer_name = builds("g++", version + 1)
    order = [newer_name, older_name] if newer_first else [older_name, newer_name]
    # The extensions come first and import tarvo themselves, as extensions often do.
    output = run_child(
        f"""
        import importlib, sys
        for name in {order!r} * 2:
            extension = importlib.import_module(name)
            try:
                candle = extension.make_candle()
            except ImportError as error:
                print(name, "refused:", error)
            else:
                print(name, type(candle) is sys.modules["tarvo"].Candle,
                      extension.candle_code(candle))
    """,
        older,
        newer,
    )
    lines = {
        older_name: f"{older_name} True BTCUSDT",
        newer_name: f"{newer_name} refused: " + REFUSAL.format(offered=version, built=version + 1),
    }
    assert output.splitlines() == [lines[name] for name in order * 2]


def test_an_extension_that_checks_at_import_is_refused_at_import(builds):
    version = native_api_version()
    where, name = builds("g++", version + 1, checks_at_import=True)
    current, current_name = builds("g++", checks_at_import=True)
    output = run_child(
        f"""
        import importlib
        for name in ({name!r}, {current_name!r}):
            try:
                importlib.import_module(name)
            except ImportError as error:
                print(error)
            else:
                print(name, "imported")
    """,
        where,
        current,
    )
    assert output.splitlines() == [
        REFUSAL.format(offered=version, built=version + 1),
        f"{current_name} imported",
    ]


# --- sub-interpreters -------------------------------------------------------------------------

SUB_INTERPRETER_USES = """
import sys
import {name} as extension
for use in ("make_candle", "make_datetime", "import_native_api"):
    try:
        getattr(extension, use)()
    except ImportError:
        print(use, "refused")
    else:
        print(use, "served")
sys.stdout.flush()
"""


@pytest.mark.parametrize("config", ["legacy", "isolated"])
@pytest.mark.parametrize("first_use", ["nothing", "make_datetime", "make_candle"])
def test_sub_interpreters_are_refused_and_leave_the_main_one_whole(builds, config, first_use):
    pytest.importorskip("_interpreters")
    where, name = builds("g++")
    output = run_child(
        f"""
        import _interpreters, sys
        import tarvo, {name} as extension
        if {first_use!r} != "nothing":
            getattr(extension, {first_use!r})()
        inside = {SUB_INTERPRETER_USES.format(name=name)!r}
        interpreter = _interpreters.create(_interpreters.new_config({config!r}))
        try:
            failure = _interpreters.run_string(interpreter, inside)
        finally:
            _interpreters.destroy(interpreter)
        assert failure is None, failure
        sys.stdout.flush()
        # The main interpreter, after the other one is gone: its own classes and datetimes.
        moment = tarvo.str_to_date("2024-01-01T00:00:00Z")
        candle = extension.make_candle()
        print(moment.isoformat(), extension.make_datetime().isoformat())
        print(type(candle) is tarvo.Candle, candle.kind == tarvo.TradeKind.Spot,
              candle.open_time.isoformat())
    """,
        where,
    )
    assert output.splitlines() == [
        "make_candle refused",
        "make_datetime refused",
        "import_native_api refused",
        "2024-01-01T00:00:00+00:00 2024-03-05T06:00:00+00:00",
        "True True 2024-03-05T06:00:00+00:00",
    ]


# --- a second copy of the module --------------------------------------------------------------


@pytest.fixture
def second_copy(tmp_path):
    package = tmp_path / "vend"
    package.mkdir()
    (package / "__init__.py").write_text("")
    shutil.copy(tarvo.__file__, package / Path(tarvo.__file__).name)
    return tmp_path


SECOND_COPY_MESSAGE = (
    "another tarvo module is already loaded in this interpreter: tarvo can be "
    "loaded only once per interpreter, from one file"
)


# Whichever copy came first stays the interpreter's tarvo, for Python and native code alike.
@pytest.mark.parametrize("first, second", [("tarvo", "vend.tarvo"), ("vend.tarvo", "tarvo")])
def test_a_second_copy_of_the_module_is_refused_and_replaces_nothing(
    builds, second_copy, first, second
):
    where, name = builds("g++")
    output = run_child(
        f"""
        import importlib
        import {name} as extension
        first = importlib.import_module({first!r})
        try:
            importlib.import_module({second!r})
        except ImportError as error:
            print(error)
        candle = extension.make_candle()
        print(type(candle) is first.Candle, candle.kind == first.TradeKind.Spot,
              extension.candle_code(candle))
        # Importing the same module again still works as it did.
        import sys
        del sys.modules[{first!r}]
        print(importlib.import_module({first!r}) is first,
              importlib.reload(first) is first)
    """,
        where,
        second_copy,
    )
    assert output.splitlines() == [SECOND_COPY_MESSAGE, "True True BTCUSDT", "True True"]


# --- an embedding program that starts Python again ---------------------------------------------


def link_flags():
    """How to link a program against this interpreter, shared library or static one."""
    config = sysconfig.get_config_var
    library_dir = config("LIBDIR")
    version = config("LDVERSION")
    flags = [
        f"-L{library_dir}",
        f"-lpython{version}",
        *config("LIBS").split(),
        *config("SYSLIBS").split(),
    ]
    if config("Py_ENABLE_SHARED"):
        return [*flags, f"-Wl,-rpath,{library_dir}"]
    # The program holds the interpreter, so it must offer its symbols to the extensions.
    return [*flags, "-Xlinker", "-export-dynamic"]


@pytest.fixture(scope="module")
def embedder(tmp_path_factory):
    program = tmp_path_factory.mktemp("embedder") / "embedder"
    compile_cpp(
        [
            compiler("g++"),
            "-std=c++20",
            "-O1",
            f"-I{INSTALLED_HEADERS}",
            f"-I{sysconfig.get_paths()['include']}",
            str(SOURCES / "embedder.cpp"),
            "-o",
            str(program),
            *link_flags(),
        ]
    )
    return program


def test_an_interpreter_started_again_gets_a_whole_new_module(builds, embedder):
    where, name = builds("g++")
    script = textwrap.dedent(f"""
        import tarvo, {name} as extension
        moment = tarvo.str_to_date("2024-03-05T14:00:00+08:00")
        candle = extension.make_candle()
        print(moment.isoformat(), native_datetime.isoformat(),
              type(native_candle) is tarvo.Candle, native_candle.kind == tarvo.TradeKind.Spot,
              native_candle.open_time == moment, type(candle) is tarvo.Candle,
              extension.candle_code(native_candle), repr(tarvo.RunMode.Live),
              tarvo.safe_float(2.675, 2), len(tarvo.__all__))
    """)
    environment = dict(
        os.environ,
        PYTHONPATH=os.pathsep.join(
            [str(where), sysconfig.get_path("platlib"), sysconfig.get_path("purelib")]
        ),
    )
    result = subprocess.run(
        [str(embedder), "3", script], capture_output=True, text=True, env=environment, timeout=300
    )
    assert result.returncode == 0, result.stdout + result.stderr
    expected = (
        "2024-03-05T06:00:00+00:00 2024-03-05T06:00:00+00:00 True True True True "
        "BTCUSDT RunMode.Live 2.68 18"
    )
    assert result.stdout.splitlines() == [expected] * 3


# --- null in, error out -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "reader", ["pair_fields", "candle_fields", "order_fields", "position_fields", "from_datetime"]
)
def test_null_with_no_error_set_is_a_bad_internal_call(builds, reader):
    where, name = builds("g++")
    output = run_child(
        f"""
        import {name} as extension
        try:
            extension.read_null({reader!r})
        except SystemError as error:
            print(error)
    """,
        where,
    )
    assert output == "bad argument to internal function\n"


def test_null_from_a_failed_call_keeps_that_calls_error(builds):
    where, name = builds("g++")
    output = run_child(
        f"""
        import types
        import {name} as extension
        holder = types.SimpleNamespace(candle=extension.make_candle())
        print(extension.candle_code_of(holder, "candle"))
        try:
            extension.candle_code_of(holder, "order")
        except AttributeError as error:
            print(error)
    """,
        where,
    )
    assert output.splitlines() == [
        "BTCUSDT",
        "'types.SimpleNamespace' object has no attribute 'order'",
    ]


# --- fork and dlclose -------------------------------------------------------------------------


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_keeps_using_the_table(builds):
    where, name = builds("g++")
    output = run_child(
        f"""
        import os, tarvo, {name} as extension
        extension.make_candle()
        child = os.fork()
        if child == 0:
            candle = extension.make_candle()
            print(type(candle) is tarvo.Candle, extension.candle_code(candle), flush=True)
            os._exit(0)
        _, status = os.waitpid(child, 0)
        print("child exit", os.waitstatus_to_exitcode(status))
    """,
        where,
    )
    assert output.splitlines() == ["True BTCUSDT", "child exit 0"]


def test_an_extension_unloaded_leaves_nothing_behind(builds):
    # The headers register nothing with tarvo or the interpreter, so an extension that is
    # unloaded (dlclose, as a plugin host may) leaves no pointer into its code anywhere, and a
    # fresh load of it starts with no table and finds it again.
    where, name = builds("g++")
    library = where / (name + EXT_SUFFIX)
    output = run_child(
        f"""
        import ctypes, _ctypes, tarvo
        candles = []
        for attempt in range(3):
            loaded = ctypes.PyDLL({str(library)!r})
            make = loaded.extension_make_candle
            make.restype = ctypes.py_object
            candles.append(make())
            _ctypes.dlclose(loaded._handle)
            del make, loaded
        print(all(type(candle) is tarvo.Candle for candle in candles),
              [candle.code for candle in candles])
        print(tarvo.str_to_date("2024-01-01T00:00:00Z").year)
    """,
        where,
    )
    assert output.splitlines() == ["True ['BTCUSDT', 'BTCUSDT', 'BTCUSDT']", "2024"]
