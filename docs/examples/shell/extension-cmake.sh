cd docs/examples/extension    # from the clone's top, or your own project's
pip install 'cmake>=3.26' ninja    # into the active environment
site=$(python -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH="$site/tarvo_core" \
    -DPython_EXECUTABLE="$(command -v python)"
cmake --build build    # build/my_feed.cpython-313-x86_64-linux-gnu.so
PYTHONPATH=build python use_my_feed.py
