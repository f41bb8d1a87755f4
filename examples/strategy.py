"""A moving-average crossover strategy, backtested on the demo's sample of
hourly candles. The candles come from a native feed as tarvo.Candle records;
the fills come back from its paper broker as tarvo.Order and tarvo.Position
records.

The candles are synthetic: a seeded random walk written by
examples/data/make_sample.py, not market prices, so the result says nothing
about any real market."""

from __future__ import annotations

from collections import deque
from dataclasses import dataclass, field
from datetime import datetime
from pathlib import Path

import tarvo
import tarvo_demo_feed as feed
from tarvo import CandleInterval, EventType, OrderStatus, RunMode, TradeSide

DATA = Path(__file__).with_name("data") / "btcusdt_1h.csv"
CODE = "BTCUSDT"
FAST, SLOW = 12, 48  # hours
FEE_RATE = 0.001  # 0.1% of the traded amount
START_CASH = 10_000.0
# The backtest window, as a user would write it in a configuration file: the
# sample's whole span, 120 days of hourly candles from 2024-01-01.
WINDOW = ("2024-01-01T00:00:00Z", "2024-04-29T23:59:59+00:00")
# Variants are unhashable (they compare equal to ints), so tables key on int().
SIDE_LABEL = {int(TradeSide.Long): "buy", int(TradeSide.Short): "sell"}


@dataclass
class Account:
    cash: float = START_CASH
    volume: float = 0.0  # coins held
    entry_price: float = 0.0
    entry_cost: float = 0.0  # what the coins held cost, buying fee included
    fees: float = 0.0
    orders: list[tarvo.Order] = field(default_factory=list)
    # Profit of each round trip, both fees paid.
    closed_trades: list[float] = field(default_factory=list)

    def equity(self, price: float) -> float:
        return self.cash + self.volume * price

    def liquidation_value(self, price: float) -> float:
        """Equity if the coins held were sold at price, paying the selling fee."""
        return self.cash + self.volume * price * (1 - FEE_RATE)


def epoch_ms(moment: datetime) -> int:
    return int(moment.timestamp() * 1000)


def trade(account: Account, side: TradeSide, candle: tarvo.Candle) -> tarvo.Order:
    price = candle.close
    if side == TradeSide.Long:
        # Buy as much as the cash pays for, fee included, in whole 0.0001 lots.
        volume = safe_floor(account.cash / (price * (1 + FEE_RATE)), 4)
    else:
        volume = account.volume
    submitted = feed.submit_order(f"{len(account.orders) + 1:06d}", side, volume, candle)
    order = feed.fill_order(submitted, candle, FEE_RATE)
    assert order.status == OrderStatus.Filled and order.side == side
    # The exchange books money in cents.
    amount = tarvo.safe_float(order.filled_volume * order.filled_price, 2)
    fee = tarvo.safe_float(order.fee, 2)
    if side == TradeSide.Long:
        account.cash -= amount + fee
        account.volume += order.filled_volume
        account.entry_price = order.filled_price
        account.entry_cost = amount + fee
    else:
        account.cash += amount - fee
        account.volume -= order.filled_volume
        account.closed_trades.append(amount - fee - account.entry_cost)
    account.fees += fee
    account.orders.append(order)
    return order


def safe_floor(value: float, decimals: int) -> float:
    """Rounds down to a lot size: never order more than the cash covers."""
    rounded = tarvo.safe_float(value, decimals)
    return rounded if rounded <= value else tarvo.safe_float(rounded - 10.0**-decimals, decimals)


def main() -> None:
    pair = feed.pair(CODE, "BTC", "USDT")
    start, end = (tarvo.str_to_date(text) for text in WINDOW)
    data = feed.load_candles(str(DATA), CODE)
    if not data[0].open_time <= start <= end <= data[-1].close_time:
        raise SystemExit(
            f"the window {WINDOW[0]} .. {WINDOW[1]} reaches outside the data "
            f"({tarvo.date_to_str(data[0].open_time)} .. "
            f"{tarvo.date_to_str(data[-1].close_time)})"
        )
    candles = [c for c in data if start <= c.open_time <= end]
    assert all(c.interval == CandleInterval.Hour1 for c in candles)

    print(
        f"{RunMode.Backtest} · {pair.code} ({pair.base}/{pair.quote}) · "
        f"{CandleInterval.Hour1} · SMA {FAST}/{SLOW}"
    )
    print("synthetic data: a seeded random walk (examples/data/make_sample.py), not market prices")
    print(
        f"window {tarvo.date_to_str(start)} .. {tarvo.date_to_str(end)}, {len(candles)} candles\n"
    )
    # A row for the start, one for each day with fills, and one for the stop.
    print(f"{'day':<10}  {'event':<16} {'close':>9} {'holding':>12} {'equity':>10}  fills")

    account = Account()
    closes: deque[float] = deque(maxlen=SLOW)
    was_above: bool | None = None
    day = None
    day_orders: list[tarvo.Order] = []
    peak = max_drawdown = 0.0
    last_signal_ms = 0

    def report(event: EventType, moment: datetime, price: float, fills: str = "") -> None:
        held = feed.position(CODE, TradeSide.Long, account.volume, account.entry_price)
        print(
            f"{tarvo.date_to_str(tarvo.truncate_to_day(moment))[:10]}  {event!r:<16} "
            f"{price:>9.2f} {held.volume:>8.4f} {pair.base:<3} "
            f"{account.equity(price):>10.2f}  {fills}".rstrip()
        )

    def close_day(last: tarvo.Candle) -> None:
        nonlocal peak, max_drawdown
        equity = account.equity(last.close)
        peak = max(peak, equity)
        max_drawdown = max(max_drawdown, (peak - equity) / peak)
        if day_orders:
            report(
                EventType.Daily,
                last.open_time,
                last.close,
                ", ".join(
                    f"{SIDE_LABEL[int(o.side)]} {o.filled_volume:g} @ {o.filled_price:.2f}"
                    for o in day_orders
                ),
            )

    report(EventType.Start, candles[0].open_time, candles[0].open)

    previous = None
    for candle in candles:
        today = tarvo.truncate_to_day(candle.open_time)
        if day is not None and today != day:
            close_day(previous)
            day_orders = []
        day = today
        previous = candle

        closes.append(candle.close)
        if len(closes) < SLOW:
            continue
        fast = sum(list(closes)[-FAST:]) / FAST
        slow = sum(closes) / SLOW
        above = fast > slow
        if was_above is not None and above != was_above:
            side = TradeSide.Long if above else TradeSide.Short
            holding = account.volume > 0
            if (side == TradeSide.Long) != holding:
                day_orders.append(trade(account, side, candle))
                last_signal_ms = epoch_ms(candle.close_time)
        was_above = above
    close_day(previous)
    report(EventType.Stop, previous.open_time, previous.close)

    # Both valued as if sold at the last close, the selling fee paid; buy and
    # hold pays the buying fee on the first open as the strategy does.
    final_price = candles[-1].close
    equity = account.liquidation_value(final_price)
    hold = START_CASH / (candles[0].open * (1 + FEE_RATE)) * final_price * (1 - FEE_RATE)
    wins = sum(1 for profit in account.closed_trades if profit > 0)
    print()
    print(f"last signal      {tarvo.ms_to_date(last_signal_ms).isoformat()}")
    print(
        f"orders           {len(account.orders)} ({len(account.closed_trades)} round trips, "
        f"{wins} won after fees)"
    )
    print(f"fees paid        {tarvo.safe_float(account.fees, 2)} {pair.quote}")
    print(f"max drawdown     {tarvo.safe_float(max_drawdown * 100, 2)}%")
    print(
        f"final equity     {tarvo.safe_float(equity, 2)} {pair.quote} "
        f"({tarvo.safe_float((equity / START_CASH - 1) * 100, 2):+}%)"
    )
    print(
        f"buy and hold     {tarvo.safe_float(hold, 2)} {pair.quote} "
        f"({tarvo.safe_float((hold / START_CASH - 1) * 100, 2):+}%)"
    )
    print("(both as if sold at the last close, all fees paid)")


if __name__ == "__main__":
    main()
