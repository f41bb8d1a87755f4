"""Python strategy code using the extension's records."""

import importlib.metadata
from datetime import datetime, timezone

import my_feed
import tarvo

candle = my_feed.make_candle(1_709_596_800_000, 100.0, 104.5, 99.0, 103.0)
print(type(candle) is tarvo.Candle, candle.code, candle.interval, candle.open_time)
print(candle.close_time, my_feed.closing_time(candle))

placed = datetime(2024, 3, 5, 6, 30, tzinfo=timezone.utc)
order = my_feed.make_order("A-17", tarvo.TradeSide.Short, 0.5, 103.0, placed)
print(order.id, order.side, order.status, order.create_time, my_feed.notional(order))

try:
    my_feed.notional(candle)
except TypeError as error:
    print("TypeError:", error)
try:
    my_feed.make_order(
        "A-18", tarvo.TradeSide.Long, 1.0, 103.0, datetime(2024, 3, 5, 6, 30)
    )
except TypeError as error:
    print("TypeError:", error)
# A side is exactly a tarvo.TradeSide: an int, a bool or another vocabulary's variant
# (each equal to some variant in Python) is refused.
for side in (1, True, tarvo.OrderStatus.Submitted):
    try:
        my_feed.make_order("A-19", side, 1.0, 103.0, placed)
    except TypeError as error:
        print("TypeError:", error)

# The headers it was built against are those of the installed tarvo-core.
print(my_feed.tarvo_headers == importlib.metadata.version("tarvo-core"))
