cd docs/examples/core_only/fetch_content    # from the clone's top, or your project's
cmake -S . -B build -DTARVO_SOURCE="$TARVO_ARCHIVE"
cmake --build build
build/dates
