cd docs/examples/core_only    # from the clone's top, or your own project's
site=$(python -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
prefix=$site/tarvo_core
cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build build
build/dates
