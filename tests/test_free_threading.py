"""On a free-threaded interpreter, importing tarvo turns the GIL back on,
unless the user has forced it off."""

import os
import subprocess
import sys
import sysconfig
import textwrap

import pytest

free_threaded = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def run_fresh(code, **settings):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"} | settings
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env
    )


@pytest.mark.skipif(not free_threaded, reason="needs a free-threaded interpreter")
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


@pytest.mark.skipif(not free_threaded, reason="needs a free-threaded interpreter")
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


@pytest.mark.skipif(free_threaded, reason="the ordinary interpreter always has its GIL")
def test_ordinary_interpreter_imports_without_warnings():
    result = run_fresh("""
        import warnings
        warnings.simplefilter("error")
        import tarvo
    """)
    assert result.returncode == 0, result.stderr
