"""Strategy code as a user writes it, checked by mypy against tarvo's stubs."""

from datetime import datetime, timezone

import tarvo
from tarvo import Candle, Order, OrderStatus, Position, TradeSide


def signal(candles: list[Candle]) -> TradeSide | None:
    if len(candles) < 2:
        return None
    last, before = candles[-1], candles[-2]
    return TradeSide.Long if last.close > before.close else TradeSide.Short


def describe(order: Order) -> str:
    filled: bool = order.status == OrderStatus.Filled
    when: datetime = order.create_time
    amount: float = tarvo.safe_float(order.filled_volume * order.filled_price, 2)
    return (
        f"{order.id} {order.side!r} {int(order.type)} {filled} {tarvo.date_to_str(when)} {amount}"
    )


def exposure(position: Position) -> float:
    leverage: int = position.leverage
    return position.volume * position.price * leverage


def day_of(candle: Candle) -> datetime:
    return tarvo.truncate_to_day(candle.open_time)


start: datetime = tarvo.str_to_date("2024-03-05T14:30:00+08:00")
moment: datetime = tarvo.ms_to_date(tarvo.now_ms())
now: datetime = tarvo.now_date()
text: str = tarvo.date_to_str(datetime(2024, 1, 1, tzinfo=timezone.utc))
rounded: float = tarvo.safe_float(value=2.675, decimals=2)
mode: tarvo.RunMode = tarvo.RunMode.Live
code: int = int(tarvo.CandleInterval.Min15)
