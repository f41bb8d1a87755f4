cd docs/examples/core_only    # from the clone's top, or your own project's
cmake -S . -B build/prefix -DCMAKE_PREFIX_PATH="$TARVO_PREFIX"
cmake --build build/prefix
build/prefix/dates
