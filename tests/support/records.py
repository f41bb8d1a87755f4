"""Makers of records with chosen stored values, on top of the native test helper."""

import tarvo_testkit as kit

EPOCH = (1970, 1, 1, 0, 0)


def pair(
    kind=0,
    code="BTCUSDT",
    base="BTC",
    quote="USDT",
    min_volume=0.001,
    min_price=0.01,
    min_amount=5.0,
):
    return kit.make_pair(kind, code, base, quote, min_volume, min_price, min_amount)


def candle(
    kind=0,
    code="BTCUSDT",
    interval=0,
    open_time=(2024, 3, 5, 0, 0),
    close_time=(2024, 3, 5, 59, 999_000_000),
    open=1.0,
    high=2.0,
    low=0.5,
    close=1.5,
    volume=10.0,
    amount=15.0,
    trades=42,
):
    return kit.make_candle(
        kind, code, interval, open_time, close_time, open, high, low, close, volume, amount, trades
    )


def order(
    id="1001",
    kind=0,
    type=0,
    side=0,
    code="BTCUSDT",
    status=0,
    volume=1.0,
    price=2.0,
    filled_volume=0.5,
    filled_price=2.5,
    fee=0.01,
    create_time=(2024, 3, 5, 52200, 0),
):
    return kit.make_order(
        id,
        kind,
        type,
        side,
        code,
        status,
        volume,
        price,
        filled_volume,
        filled_price,
        fee,
        create_time,
    )


def position(kind=0, code="BTCUSDT", side=0, volume=1.0, price=2.0, leverage=1):
    return kit.make_position(kind, code, side, volume, price, leverage)
