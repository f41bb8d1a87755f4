import tarvo_core
from Cython.Build import cythonize
from setuptools import Extension, setup

probe = Extension(
    "tarvo_cython_probe",
    ["tarvo_cython_probe.pyx"],
    include_dirs=[tarvo_core.get_include()],
    language="c++",
    extra_compile_args=["-std=c++20"],
)
setup(ext_modules=cythonize([probe]))
