cd docs/examples/extension    # from the clone's top, or your own project's
pip install 'cmake>=3.26' ninja    # into the active environment
cmake -S . -B build -G Ninja -Dtarvo_DIR="$(python -m tarvo_core --cmakedir)" \
    -DPython_EXECUTABLE="$(command -v python)"
cmake --build build    # build/my_feed.cpython-313-x86_64-linux-gnu.so
PYTHONPATH=build python use_my_feed.py
