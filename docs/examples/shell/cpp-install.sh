cmake -S . -B build/no-python -DTARVO_PYTHON_MODULE=OFF    # in the clone's top
cmake --install build/no-python --prefix "$TARVO_PREFIX"
