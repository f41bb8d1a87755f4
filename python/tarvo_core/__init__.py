"""tarvo's native API, installed with tarvo-core beside the tarvo module, for the extensions
that framework code builds against it:

    include/tarvo/       the C++ headers: tarvo/tarvo.hpp (records and date-times, with
                         Python) and tarvo/rfc3339.hpp (RFC 3339 text, no Python)
    share/cmake/tarvo/   the CMake package: find_package(tarvo) gives tarvo::tarvo and
                         tarvo::rfc3339
    native.pxd           the Cython declarations: from tarvo_core.native cimport ...

A scikit-build-core build that requires tarvo-core finds the CMake package with no flags (the
cmake.prefix entry point names this package); other builds ask get_include() and
get_cmake_dir(), or run ``python -m tarvo_core --includes`` or ``--cmakedir``.
"""

from pathlib import Path

__all__ = ["get_cmake_dir", "get_include"]

_HERE = Path(__file__).resolve().parent


def get_include() -> str:
    """The directory holding tarvo/tarvo.hpp: a compiler's include path for the native API."""
    return str(_HERE / "include")


def get_cmake_dir() -> str:
    """The directory of tarvo's CMake package (tarvoConfig.cmake): CMake's tarvo_DIR."""
    return str(_HERE / "share" / "cmake" / "tarvo")
