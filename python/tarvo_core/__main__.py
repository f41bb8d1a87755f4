"""python -m tarvo_core --includes | --cmakedir: where a build outside Python finds tarvo."""

import argparse
import sysconfig

from tarvo_core import get_cmake_dir, get_include


def main(arguments: list[str] | None = None) -> None:
    parser = argparse.ArgumentParser(
        prog="python -m tarvo_core", description="Where tarvo's native API is installed."
    )
    parser.add_argument(
        "--includes",
        action="store_true",
        help="the compiler flags for tarvo/tarvo.hpp: its directory and Python's, which it "
        "includes",
    )
    parser.add_argument(
        "--cmakedir", action="store_true", help="the directory of tarvo's CMake package"
    )
    asked = parser.parse_args(arguments)
    if not (asked.includes or asked.cmakedir):
        parser.error("give --includes, --cmakedir or both")
    if asked.includes:
        directories = dict.fromkeys(
            [get_include(), sysconfig.get_path("include"), sysconfig.get_path("platinclude")]
        )
        print(" ".join(f"-I{directory}" for directory in directories))
    if asked.cmakedir:
        print(get_cmake_dir())


if __name__ == "__main__":
    main()
