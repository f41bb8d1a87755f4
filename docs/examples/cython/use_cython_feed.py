"""Python strategy code using the Cython feed's records."""

import cython_feed
import tarvo

first, second = cython_feed.candles(1_709_596_800_000, 2)
print(type(first) is tarvo.Candle, first.code, first.interval, first.open_time)
print(second.open_time, second.close_time, second.close)

feed = cython_feed.Feed("ETHUSDT", 1_709_596_800_000, 3000.0)
feed.next_candle()
candle = feed.next_candle()
print(candle.code, candle.open_time, round(candle.open, 3), round(candle.close, 3))

try:
    cython_feed.notional(first)
except TypeError as error:
    print("TypeError:", error)
try:
    cython_feed.candles(253_402_300_800_000, 1)
except ValueError as error:
    print("ValueError:", error)
