./scripts/demo    # the demo: a native candle feed and a moving-average strategy on it
