from pathlib import Path

import tarvo_core
from Cython.Build import cythonize
from setuptools import Extension, setup

# The one sample candle every module of the benchmark makes (bench/native/sample_candle.hpp).
NATIVE = Path(__file__).resolve().parents[2] / "native"

bench = Extension(
    "tarvo_bench_cython",
    ["tarvo_bench_cython.pyx"],
    include_dirs=[tarvo_core.get_include(), str(NATIVE)],
    language="c++",
    extra_compile_args=["-std=c++20"],
)
setup(ext_modules=cythonize([bench]))
