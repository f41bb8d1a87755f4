"""Strategy code using the nanobind feed's records."""

from datetime import datetime, timedelta, timezone

import market_feed
import tarvo

start = datetime(2024, 3, 5, tzinfo=timezone.utc)
for candle in market_feed.hourly_candles("BTCUSDT", start, [103.0, 104.5]):
    print(type(candle) is tarvo.Candle, candle.code, candle.open_time, candle.close)
candles = market_feed.quotes_against("USDT", ["BTC", "ETH", "比特币"], start)
print([candle.code for candle in candles])

feed = market_feed.Feed("ETHUSDT", start)
feed.next(3400.0)
candle = feed.next(3412.5)
print(candle.open_time, candle.close_time, candle.open, candle.close)

order = market_feed.place_order("A-17", tarvo.TradeSide.Short, 0.5, 103.0, start)
print(order.id, order.side, order.status, market_feed.notional(order))

# Only a tarvo.TradeSide is a side: a bool, an int or another vocabulary's variant
# is not. nanobind's TypeError lists the signatures, then what it was given.
for side in (True, 1, tarvo.OrderStatus.Submitted):
    try:
        market_feed.place_order("A-18", side, 1.0, 103.0, start)
    except TypeError as error:
        print("TypeError: ...", str(error).splitlines()[-1])
# A datetime in another zone is refused with tarvo's own message.
beijing = start.astimezone(timezone(timedelta(hours=8)))
try:
    market_feed.place_order("A-19", tarvo.TradeSide.Long, 1.0, 103.0, beijing)
except ValueError as error:
    print("ValueError:", error)
print(market_feed.notional.__doc__)
