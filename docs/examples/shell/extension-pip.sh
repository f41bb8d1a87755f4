dist=$PWD/dist    # the clone's dist/, where Installing's wheels are
cd docs/examples/extension    # from the clone's top, or your own project's
pip install --find-links "$dist" .    # my-feed, built against tarvo-core from $dist
python use_my_feed.py
