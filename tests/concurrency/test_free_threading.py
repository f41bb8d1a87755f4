"""On a free-threaded interpreter, importing tarvo turns the GIL back on,
unless the user has forced it off; and threads calling tarvo's functions or
making its records do not all write one reference count."""

import os
import subprocess
import sys
import sysconfig
import textwrap
import threading

import pytest
import tarvo

import skip_reasons

free_threaded = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def run_fresh(code, **settings):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"} | settings
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env
    )


@pytest.mark.skipif(not free_threaded, reason=skip_reasons.FREE_THREADED)
def test_import_enables_the_gil_with_the_interpreters_warning():
    result = run_fresh("""
        import sys, warnings
        assert not sys._is_gil_enabled()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import tarvo
        print(sys._is_gil_enabled())
        for warning in caught:
            print(warning.category.__name__, warning.message)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "True"
    assert any(
        line.startswith("RuntimeWarning") and "tarvo" in line and "GIL" in line
        for line in lines[1:]
    ), result.stdout


@pytest.mark.skipif(not free_threaded, reason=skip_reasons.FREE_THREADED)
def test_the_gil_stays_off_when_forced_off():
    result = run_fresh(
        """
        import sys, warnings
        warnings.simplefilter("error")
        import tarvo
        print(sys._is_gil_enabled())
    """,
        PYTHON_GIL="0",
    )
    assert (result.returncode, result.stdout) == (0, "False\n"), result.stderr


@pytest.mark.skipif(free_threaded, reason=skip_reasons.WITH_GIL)
def test_ordinary_interpreter_imports_without_warnings():
    result = run_fresh("""
        import warnings
        warnings.simplefilter("error")
        import tarvo
    """)
    assert result.returncode == 0, result.stderr


def module_classes():
    return [
        getattr(tarvo, name) for name in tarvo.__all__ if isinstance(getattr(tarvo, name), type)
    ]


def module_functions():
    return [
        getattr(tarvo, name) for name in tarvo.__all__ if not isinstance(getattr(tarvo, name), type)
    ]


@pytest.mark.skipif(not free_threaded, reason=skip_reasons.FREE_THREADED)
def test_the_classes_are_immortal():
    """Every instance takes a reference to its class: were the classes mortal, threads making
    records or reading variants of one class would all write its reference count."""
    assert {cls.__name__: sys.getrefcount(cls) for cls in module_classes()} == {
        cls.__name__: sys.getrefcount(None) for cls in module_classes()
    }


@pytest.mark.skipif(not free_threaded, reason=skip_reasons.FREE_THREADED)
def test_the_variants_are_immortal():
    """Reading a variant from its class takes a reference to it and gives it back: were the
    variants mortal, threads comparing against `TradeSide.Long` would all write its count."""
    variants = {
        f"{cls.__name__}.{name}": value
        for cls in module_classes()
        for name, value in vars(cls).items()
        if type(value) is cls
    }
    assert len(variants) > len(module_classes())
    assert {name: sys.getrefcount(value) for name, value in variants.items()} == dict.fromkeys(
        variants, sys.getrefcount(None)
    )


@pytest.mark.skipif(
    not free_threaded or sys.version_info[:2] != (3, 13), reason=skip_reasons.FREE_THREADED_313
)
def test_the_functions_are_immortal_once_a_thread_has_started():
    """Every call takes a reference to the function it calls: the functions are counted as the
    interpreter counts its own modules' functions, so that threads calling one do not all write
    its reference count."""
    thread = threading.Thread(target=lambda: None)
    thread.start()
    thread.join()
    assert {f.__name__: sys.getrefcount(f) for f in module_functions()} == {
        f.__name__: sys.getrefcount(None) for f in module_functions()
    }
