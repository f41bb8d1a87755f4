"""The module allocates only through the interpreter, whose allocators report
failure as MemoryError. Every entry point is a noexcept C callback, so a
C++ allocation that throws (std::string building an error text, say) would
end the process on memory exhaustion instead of raising: the built module
must not import any of the C++ runtime's throwing functions."""

import shutil
import subprocess

import pytest
import tarvo

import skip_reasons

THROWING = ("operator new", "std::__throw_", "__cxa_throw", "__cxa_allocate_exception")


def test_the_module_imports_nothing_that_throws():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip(skip_reasons.NM)
    listed = subprocess.run(
        [nm, "-D", "-C", "--undefined-only", tarvo.__file__],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    imports = [line.split(maxsplit=1)[-1] for line in listed.splitlines()]
    assert [name for name in imports if name.startswith(THROWING)] == []
