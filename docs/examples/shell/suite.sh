./scripts/test    # the whole test suite
