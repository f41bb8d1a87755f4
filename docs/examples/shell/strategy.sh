python docs/examples/python/my_strategy.py
