"""The feed built with setuptools: Cython finds tarvo_core.native on the
import path, and the compiler tarvo's headers at tarvo_core.get_include()."""

import tarvo_core
from Cython.Build import cythonize
from setuptools import Extension, setup

feed = Extension(
    "cython_feed",
    ["cython_feed.pyx"],
    include_dirs=[tarvo_core.get_include()],
    language="c++",
    extra_compile_args=["-std=c++20"],
)
setup(ext_modules=cythonize([feed]))
