"""Conan's recipe for tarvo's native API: the headers, header-only, with tarvo's own CMake package
and pkg-config file, made by tarvo's CMakeLists with the Python module turned off. A consumer's
find_package(tarvo) finds that CMake package itself, so that Conan gives the same targets and
components as any other install: tarvo::rfc3339 (no Python) and tarvo::tarvo (with Python's
headers, found where the consumer builds)."""

import tomllib
from pathlib import Path

from conan import ConanFile
from conan.tools.cmake import CMake, CMakeToolchain, cmake_layout
from conan.tools.files import copy


class TarvoRecipe(ConanFile):
    name = "tarvo"
    description = "The shared vocabulary of a trading framework: tarvo's native API for C++"
    license = "MIT"
    topics = ("trading", "rfc3339", "datetime", "header-only")
    package_type = "header-library"
    # The CMakeLists needs a compiler to configure; the package itself is the same for all.
    settings = "os", "arch", "compiler", "build_type"
    exports_sources = "CMakeLists.txt", "pyproject.toml", "LICENSE", "cmake/*", "include/*"
    no_copy_source = True

    def set_version(self):
        # pyproject.toml holds the one version number, as for the wheel.
        project = tomllib.loads((Path(self.recipe_folder) / "pyproject.toml").read_text())
        self.version = project["project"]["version"]

    def layout(self):
        cmake_layout(self)

    def generate(self):
        toolchain = CMakeToolchain(self)
        toolchain.cache_variables["TARVO_PYTHON_MODULE"] = False
        toolchain.generate()

    def build(self):
        cmake = CMake(self)
        cmake.configure()
        cmake.build()

    def package(self):
        CMake(self).install()
        copy(self, "LICENSE", self.source_folder, str(Path(self.package_folder) / "licenses"))

    def package_id(self):
        self.info.clear()

    def package_info(self):
        # tarvo's own CMake package, not one made by CMakeDeps: its components decide whether
        # Python is looked for.
        self.cpp_info.set_property("cmake_find_mode", "none")
        self.cpp_info.builddirs = ["share/cmake/tarvo"]
        self.cpp_info.set_property("pkg_config_name", "tarvo")
        self.cpp_info.bindirs = []
        self.cpp_info.libdirs = []
