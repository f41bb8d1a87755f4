"""The demo strategy runs end to end on the native feed's records, and the
feed reads the variants it is given faithfully."""

import re
import subprocess
import sys
from pathlib import Path

import pytest
import tarvo

import skip_reasons

ROOT = Path(__file__).resolve().parents[2]


def test_demo_strategy_runs_and_reports():
    pytest.importorskip("tarvo_demo_feed", reason=skip_reasons.DEMO_FEED)
    result = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "strategy.py")],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert result.returncode == 0, result.stderr
    # No warnings either, beyond a free-threaded interpreter's note that the
    # import turned its GIL back on.
    assert [line for line in result.stderr.splitlines() if "GIL" not in line] == []
    lines = result.stdout.splitlines()
    assert lines[0].startswith("RunMode.Backtest · BTCUSDT (BTC/USDT) · CandleInterval.Hour1")
    daily = [line for line in lines if "EventType.Daily" in line]
    assert daily, result.stdout
    days = [line.split()[0] for line in daily]
    assert days == sorted(days) and all(re.fullmatch(r"\d{4}-\d{2}-\d{2}", d) for d in days)
    assert re.search(r"^final equity\s+\d+\.\d+ USDT \([+-]\d+\.\d+%\)$", result.stdout, re.M)


# (make, record) for each feed function that takes a side.
SIDE_TAKERS = {
    "submit_order": (lambda side: feed().submit_order("1", side, 1.0, candle()), "Order"),
    "position": (lambda side: feed().position("BTCUSDT", side, 1.0, 2.0), "Position"),
}


def feed():
    return pytest.importorskip("tarvo_demo_feed", reason=skip_reasons.DEMO_FEED)


def candle():
    return feed().load_candles(str(ROOT / "examples" / "data" / "btcusdt_1h.csv"), "BTCUSDT")[0]


@pytest.mark.parametrize("taker", sorted(SIDE_TAKERS))
@pytest.mark.parametrize(
    "side, expected",
    [
        (0, "TradeSide.Long"),
        (1, "TradeSide.Short"),
        (True, "TradeSide.Short"),
        (-1, "-1 is not a variant of its enumeration"),
        (256, "256 is not a variant of its enumeration"),
        (2**40 + 1, "1099511627777 is not a variant of its enumeration"),
        (2**70, "1180591620717411303424 is not a variant of its enumeration"),
        # A value that fits the stored byte is judged by the factory, which names the field.
        (2, "{record}.side: 2 is not a variant of its enumeration"),
    ],
)
def test_the_feed_reads_the_side_it_is_given(taker, side, expected):
    make, record = SIDE_TAKERS[taker]
    try:
        seen = repr(make(side).side)
    except ValueError as error:
        seen = str(error)
    assert seen == expected.format(record=record)


def test_the_broker_fills_what_it_reads_back_from_a_submitted_order():
    bar = candle()
    submitted = feed().submit_order("000042", 0, 0.5, bar)
    filled = feed().fill_order(submitted, bar, 0.001)
    assert submitted.status == tarvo.OrderStatus.Submitted
    assert filled.status == tarvo.OrderStatus.Filled
    assert (filled.id, filled.code, filled.side, filled.volume) == ("000042", "BTCUSDT", 0, 0.5)
    assert (filled.filled_volume, filled.filled_price) == (0.5, bar.close)
    assert filled.fee == 0.5 * bar.close * 0.001 and filled.create_time == bar.close_time


@pytest.mark.parametrize(
    "order, error, message",
    [
        (
            lambda bar: feed().fill_order(
                feed().fill_order(feed().submit_order("1", 0, 1.0, bar), bar, 0.0), bar, 0.0
            ),
            ValueError,
            "only a submitted order for the candle's instrument can be filled",
        ),
        (
            lambda bar: feed().fill_order(feed().position("BTCUSDT", 0, 1.0, 2.0), bar, 0.0),
            TypeError,
            "expected a tarvo.Order record, got Position",
        ),
        (
            lambda bar: feed().submit_order("1", 0, 1.0, feed().pair("BTCUSDT", "BTC", "USDT")),
            TypeError,
            "expected a tarvo.Candle record, got Pair",
        ),
    ],
)
def test_the_broker_refuses_what_it_cannot_fill(order, error, message):
    with pytest.raises(error) as caught:
        order(candle())
    assert str(caught.value) == message
