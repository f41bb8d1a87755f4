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


# Each record's factory, reader and arguments in the test kit, with values that reach every
# corner of its fields: the first and last variants,
# the widest integers, non-ASCII and empty text, NaN-free floats with exact reprs.
CORNERS = {
    "Pair": ("make_pair", "read_pair", (1, "比特币/泰达币", "", "USDT", -0.0, 1e-8, 5e300)),
    "Candle": (
        "make_candle",
        "read_candle",
        (
            0,
            "BTCUSDT",
            4,
            (1, 1, 1, 0, 0),
            (9999, 12, 31, 86399, 999_999_000),
            1.5,
            2.5,
            -0.5,
            1e-300,
            1e300,
            0.0,
            -(2**63),
        ),
    ),
    "Order": (
        "make_order",
        "read_order",
        ("订单-0042", 1, 1, 1, "", 5, 1.0, 2.0, 3.0, 4.0, 5.0, (2024, 3, 5, 52245, 123_456_000)),
    ),
    "Position": ("make_position", "read_position", (1, "ETHUSDT", 1, 3.0, 4.0, -(2**31))),
}
