"""The native API and the module in every shape of process a framework runs: several extensions
built against different versions of tarvo's headers or with different standard libraries,
sub-interpreters, a second copy of the module, embedding programs that start Python again and
again or race their threads to the first lookup, fork and dlclose.

The extensions and the embedding program are built here, as a framework developer builds them:
straight from the installed headers, with the compiler's default visibility. Each case runs in a
fresh process of its own.
"""

import functools
import os
import re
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


# How a toolchain is called: g++ and clang++ with their default standard library (libstdc++ on a
# glibc system; libc++ where the compilers are zig's, for musl), clang++ with libc++.
TOOLCHAINS = {"g++": ["g++"], "clang++": ["clang++"], "libc++": ["clang++", "-stdlib=libc++"]}


# What the headers must compile under in a user's build, GCC's -Wattributes (a visible class
# holding a hidden type) among them.
WARNINGS = ["-Wall", "-Wextra", "-Werror"]


def toolchain(name):
    command = TOOLCHAINS[name]
    return [compiler(command[0]), *command[1:]]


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

    def build(cxx="g++", version=None, checks_at_import=False, optimization="-O1"):
        version = version or native_api_version()
        key = (cxx, version, checks_at_import, optimization)
        if key not in made:
            name = (
                f"ext_{cxx.replace('+', 'x')}_v{version}{'_checked' if checks_at_import else ''}"
                f"{optimization.replace('-', '_')}"
            )
            where = root / name
            where.mkdir()
            compile_cpp(
                [
                    *toolchain(cxx),
                    "-std=c++20",
                    optimization,
                    *WARNINGS,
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


def dynamic_symbols(binary):
    """The mangled names a binary offers the dynamic linker."""
    output = subprocess.run(
        [compiler("nm"), "-D", "--defined-only", str(binary)],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return [line.split()[-1] for line in output.splitlines()]


# A function, variable, local static, guard or class datum that the headers define.
HEADERS_OWN = re.compile(r"^_Z(?:GV|T[VISHW])?Z?NK?5tarvo")


@functools.cache
def standard_library_tag(cxx):
    """The tag the headers give the native API's names under a toolchain's standard library,
    which the toolchain itself says: g++ may well bring libc++."""
    probe = subprocess.run(
        [*toolchain(cxx), "-std=c++20", "-E", "-P", "-x", "c++", "-"],
        input="#include <version>\n#ifdef _LIBCPP_VERSION\nlibcxx\n#else\nlibstdcxx\n#endif\n",
        capture_output=True,
        text=True,
        check=True,
    )
    return probe.stdout.split()[-1]


def assert_nothing_of_the_headers_exported(binary, cxx):
    symbols = dynamic_symbols(binary)
    assert not [symbol for symbol in symbols if HEADERS_OWN.match(symbol)]
    # Unoptimised, the standard library's own templates may be left out of line for tarvo's
    # types; their names carry the standard library, so two libraries never share one.
    naming_tarvo = [symbol for symbol in symbols if "5tarvo" in symbol]
    tag = f"native_api_v{native_api_version()}_{standard_library_tag(cxx)}"
    assert all(tag in symbol for symbol in naming_tarvo), naming_tarvo


@pytest.mark.parametrize("optimization", ["-O0", "-O2"])
@pytest.mark.parametrize("cxx", list(TOOLCHAINS))
def test_nothing_of_the_headers_is_exported_by_an_extension(builds, cxx, optimization):
    where, name = builds(cxx, optimization=optimization)
    assert_nothing_of_the_headers_exported(where / (name + EXT_SUFFIX), cxx)


@pytest.mark.parametrize("optimization", ["-O0", "-O2"])
@pytest.mark.parametrize("cxx", list(TOOLCHAINS))
def test_nothing_of_the_headers_is_exported_by_an_engine(engines, cxx, optimization):
    assert_nothing_of_the_headers_exported(engines("embedder", cxx, optimization), cxx)


@pytest.mark.parametrize("cxx", list(TOOLCHAINS))
def test_what_the_includer_defines_after_the_headers_keeps_its_visibility(tmp_path, cxx):
    # Each header hides only its own code: a header that left the hidden visibility in force
    # would hide the includer's own definitions after it, and a library's exported function
    # would vanish from its dynamic symbols without a warning. Every installed header is
    # included, so one that does not restore the visibility leaves it hidden at the end.
    # The binding tools' adapters come with their tool's headers.
    nanobind = pytest.importorskip("nanobind", reason=skip_reasons.BUILD_TOOLS)
    pybind11 = pytest.importorskip("pybind11", reason=skip_reasons.BUILD_TOOLS)
    headers = sorted(
        path.relative_to(INSTALLED_HEADERS) for path in INSTALLED_HEADERS.rglob("*.hpp")
    )
    source = tmp_path / "includer.cpp"
    source.write_text(
        "".join(f"#include <{header.as_posix()}>\n" for header in headers)
        + 'extern "C" int includers_own_function() { return 1; }\n'
    )
    library = tmp_path / "includer.so"
    compile_cpp(
        [
            *toolchain(cxx),
            "-std=c++20",
            *WARNINGS,
            "-shared",
            "-fPIC",
            f"-I{INSTALLED_HEADERS}",
            f"-I{sysconfig.get_paths()['include']}",
            f"-isystem{nanobind.include_dir()}",
            f"-isystem{pybind11.get_include()}",
            str(source),
            "-o",
            str(library),
        ]
    )
    assert "includers_own_function" in dynamic_symbols(library)


# --- two standard libraries in one process --------------------------------------------------


@pytest.mark.parametrize(
    "order", [("g++", "libc++"), ("libc++", "g++")], ids=["g++ first", "libc++ first"]
)
def test_extensions_of_two_standard_libraries_share_nothing_under_rtld_global(builds, order):
    # Each would run the other's inline code if their symbols met: the libraries lay out the
    # std::string_view in the fields differently.
    extensions = [builds(cxx) for cxx in order]
    names = [name for _, name in extensions]
    output = run_child(
        f"""
        import importlib, os, sys
        sys.setdlopenflags(os.RTLD_NOW | os.RTLD_GLOBAL)
        extensions = [importlib.import_module(name) for name in {names!r}]
        import tarvo
        candles = [extension.make_candle() for extension in extensions]
        for candle in candles:
            print(type(candle) is tarvo.Candle, candle.code, candle.open, candle.trades,
                  candle.open_time.isoformat())
        print([reader.candle_code(candle) for reader in extensions for candle in candles])
    """,
        *(where for where, _ in extensions),
    )
    assert output.splitlines() == [
        "True BTCUSDT 1.5 7 2024-03-05T06:00:00+00:00",
        "True BTCUSDT 1.5 7 2024-03-05T06:00:00+00:00",
        str(["BTCUSDT"] * 4),
    ]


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
def engines(tmp_path_factory):
    """Builds an embedding program on first request: (source, toolchain, optimization) -> its
    path. Linked with the interpreter's LINKFORSHARED, as CPython's documentation says to link
    one (-export-dynamic: every symbol the program defines is offered to the extensions)."""
    root = tmp_path_factory.mktemp("engines")
    made = {}

    def build(source="embedder", cxx="g++", optimization="-O1"):
        key = (source, cxx, optimization)
        if key not in made:
            program = root / f"{source}_{cxx.replace('+', 'x')}{optimization}"
            compile_cpp(
                [
                    *toolchain(cxx),
                    "-std=c++20",
                    optimization,
                    f"-I{INSTALLED_HEADERS}",
                    f"-I{sysconfig.get_paths()['include']}",
                    str(SOURCES / f"{source}.cpp"),
                    "-o",
                    str(program),
                    *link_flags(),
                    *sysconfig.get_config_var("LINKFORSHARED").split(),
                ]
            )
            made[key] = program
        return made[key]

    return build


@pytest.fixture(scope="module")
def embedder(engines):
    return engines("embedder")


def run_engine(program, *arguments, paths=()):
    environment = dict(
        os.environ,
        PYTHONPATH=os.pathsep.join(
            [*map(str, paths), sysconfig.get_path("platlib"), sysconfig.get_path("purelib")]
        ),
    )
    result = subprocess.run(
        [str(program), *map(str, arguments)],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


RESTARTED_SCRIPT = """
import tarvo, {name} as extension
moment = tarvo.str_to_date("2024-03-05T14:00:00+08:00")
candle = extension.make_candle()
print(moment.isoformat(), native_datetime.isoformat(),
      type(native_candle) is tarvo.Candle, native_candle.kind == tarvo.TradeKind.Spot,
      native_candle.open_time == moment, type(candle) is tarvo.Candle,
      extension.candle_code(native_candle), repr(tarvo.RunMode.Live),
      tarvo.safe_float(2.675, 2), len(tarvo.__all__))
print("classes", id(tarvo.Candle), id(tarvo.TradeKind))
"""


# Other modules register at-exit callbacks of their own before and after tarvo's: CPython 3.13.0
# and 3.13.1 then keep only the first and the last one, and tarvo's may never run. With the
# callbacks around it, the engine's own first use in the next round comes before any import of
# tarvo there, or after one.
@pytest.mark.parametrize(
    "first, last",
    [
        (None, None),
        ("import _interpchannels, tarvo, _interpqueues", None),
        ("import _interpchannels", "import _interpqueues"),
        ("import tarvo, _interpchannels", None),
    ],
    ids=[
        "tarvo alone",
        "callbacks around tarvo's, tarvo imported first",
        "callbacks around tarvo's, the engine first",
        "a callback after tarvo's",
    ],
)
def test_an_interpreter_started_again_gets_a_whole_new_module(builds, embedder, first, last):
    if first is not None:
        pytest.importorskip("_interpchannels")
    where, name = builds("g++")
    script = RESTARTED_SCRIPT.format(name=name) + (last or "")
    output = run_engine(embedder, 3, script, *([first] if first else []), paths=[where])
    expected = (
        "2024-03-05T06:00:00+00:00 2024-03-05T06:00:00+00:00 True True True True "
        "BTCUSDT RunMode.Live 2.68 18"
    )
    lines = output.splitlines()
    assert lines[0::2] == [expected] * 3
    classes = [line.split()[1:] for line in lines[1::2]]
    assert len(classes) == 3
    # Each round made its own classes: the old ones are never released, so no id comes back.
    assert len({ids[0] for ids in classes}) == 3 and len({ids[1] for ids in classes}) == 3


# An engine built with one standard library, linked for embedding (its own copy of the headers'
# code offered to every library), beside an extension built with the other.
@pytest.mark.parametrize(
    "engine_cxx, extension_cxx",
    [("libc++", "g++"), ("g++", "libc++")],
    ids=["libc++ engine, g++ extension", "g++ engine, libc++ extension"],
)
def test_an_engine_linked_for_embedding_beside_an_extension_of_the_other_library(
    builds, engines, engine_cxx, extension_cxx
):
    where, name = builds(extension_cxx)
    output = run_engine(
        engines("embedder", engine_cxx), 2, RESTARTED_SCRIPT.format(name=name), paths=[where]
    )
    expected = (
        "2024-03-05T06:00:00+00:00 2024-03-05T06:00:00+00:00 True True True True "
        "BTCUSDT RunMode.Live 2.68 18"
    )
    assert output.splitlines()[0::2] == [expected] * 2


# --- engine threads racing the very first lookup ------------------------------------------------

AFTER_THE_RACE = """
import sys, tarvo, {name} as extension
# An extension that has not looked yet finds the table the threads' race left.
print(type(extension.make_candle()) is tarvo.Candle)
try:
    import vend.tarvo
except ImportError as error:
    print(error)
"""


@pytest.mark.parametrize(
    "hold, processes",
    [(False, 40), (True, 3)],
    ids=["as they come", "one thread held in its first allocation"],
)
def test_engine_threads_racing_the_first_lookup_keep_the_table(
    builds, engines, second_copy, hold, processes
):
    where, name = builds("g++")
    engine = engines("racing_engine")
    threads = 16
    for _ in range(processes):
        output = run_engine(
            engine,
            threads,
            int(hold),
            textwrap.dedent(AFTER_THE_RACE.format(name=name)),
            paths=[where, second_copy],
        )
        assert output.splitlines() == [
            *["ok Candle"] * threads,
            "published yes",
            "True",
            SECOND_COPY_MESSAGE,
        ]


# --- the lookup without memory -----------------------------------------------------------------


LOOKUP_WITHOUT_MEMORY = """
import {name} as extension
try:
    extension.look_up_without_memory()
except BaseException as error:
    print(type(error).__name__, error)
"""


# Where the interpreter has no state dictionary yet when the lookup asks for one: a module
# standing in for tarvo (whose import then publishes nothing), or a sub-interpreter (which tarvo
# refuses).
@pytest.mark.parametrize("where", ["stand-in", "legacy", "isolated"])
def test_a_state_dictionary_that_cannot_be_made_is_a_memory_error(builds, where):
    name = builds("g++")[1]
    inside = LOOKUP_WITHOUT_MEMORY.format(name=name)
    if where == "stand-in":
        code = "import sys, types\nsys.modules['tarvo'] = types.ModuleType('tarvo')\n" + inside
    else:
        pytest.importorskip("_interpreters")
        code = f"""
import _interpreters
interpreter = _interpreters.create(_interpreters.new_config({where!r}))
try:
    failure = _interpreters.run_string(interpreter, {inside!r})
finally:
    _interpreters.destroy(interpreter)
assert failure is None, failure
"""
    assert run_child(code, builds("g++")[0]) == "MemoryError \n"


# --- null in, error out -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "reader", ["pair_fields", "candle_fields", "order_fields", "position_fields", "from_datetime"]
)
# Before the extension found the table, a reader that went on past null would look for it with
# the error set; once the table is found, it would hand null to tarvo's conversion.
@pytest.mark.parametrize("first", ["", "extension.make_candle()"], ids=["first use", "table found"])
def test_null_with_no_error_set_is_a_bad_internal_call(builds, reader, first):
    where, name = builds("g++")
    output = run_child(
        f"""
        import {name} as extension
        {first}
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
