"""Strategy code using the pybind11 feed: records, variants and datetimes cross
as typed values."""

from datetime import datetime, timedelta, timezone

import market_feed
import tarvo

start = datetime(2024, 3, 5, tzinfo=timezone.utc)
candles = market_feed.history("BTCUSDT", start, 3)
print([type(candle) is tarvo.Candle for candle in candles])
print(
    candles[-1].code, candles[-1].interval, candles[-1].open_time, candles[-1].close
)

# Codes made from local strings inside the function come back whole.
for candle in market_feed.closing_candles(["BTC", "ETH", "以太坊"], "USDT", start):
    print(candle.code, candle.close_time)

feed = market_feed.Feed("ETHUSDT", start + timedelta(days=1))
feed.next_candle()
print(feed.next_candle().open_time, feed.served)

order = market_feed.fill("A-17", tarvo.TradeSide.Short, 0.5, 103.0, start)
print(
    order.id, order.side, order.status, order.create_time, market_feed.notional(order)
)
print(market_feed.opposite(order.side))
print(market_feed.opposite.__doc__.splitlines()[0])

# A variant of another vocabulary, a bool or an int is not a TradeSide.
# pybind11's message: no overload takes it, and the signatures it would take.
try:
    market_feed.opposite(tarvo.OrderStatus.Submitted)
except TypeError as error:
    print("TypeError:", str(error).split(". ")[0])
    print(str(error).splitlines()[1])

# A naive datetime is a datetime, so tarvo's own message comes through.
try:
    market_feed.history("BTCUSDT", datetime(2024, 3, 5), 1)
except TypeError as error:
    print("TypeError:", error)

# A code that is not UTF-8 (bytes convert to std::string) is refused by tarvo,
# naming the field.
try:
    market_feed.closing_candles([b"\xff"], "USDT", start)
except ValueError as error:
    print("ValueError:", error)
