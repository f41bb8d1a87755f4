"""Python strategy code using the Cython feed's records."""

from datetime import datetime, timezone

import cython_feed
import tarvo

first, second = cython_feed.candles(1_709_596_800_000, 2)
print(type(first) is tarvo.Candle, first.code, first.interval, first.open_time)
print(second.open_time, second.close_time, second.close)

feed = cython_feed.Feed("ETHUSDT", 1_709_596_800_000, 3000.0)
feed.next_candle()
candle = feed.next_candle()
print(candle.code, candle.open_time, round(candle.open, 3), round(candle.close, 3))

placed = datetime(2024, 3, 5, 6, 30, tzinfo=timezone.utc)
order = cython_feed.fill("A-17", tarvo.TradeSide.Short, 0.5, 103.0, placed)
print(order.id, order.side, order.status, order.create_time)
print(cython_feed.notional(order))
for side in (True, 1, tarvo.RunMode.Simulation):
    try:
        cython_feed.fill("A-18", side, 1.0, 103.0, placed)
    except TypeError as error:
        print("TypeError:", error)

codes = ["BTCUSDT", "ETH-PERPETUAL-" + "Q" * 40, "沪深300指数"]
opening = cython_feed.opening(codes, 1_709_596_800_000)
print([candle.code for candle in opening] == codes)

try:
    cython_feed.notional(first)
except TypeError as error:
    print("TypeError:", error)
try:
    cython_feed.candles(253_402_300_800_000, 1)
except ValueError as error:
    print("ValueError:", error)
