./scripts/nox -s wheels    # the sdist and the wheels, into dist/
