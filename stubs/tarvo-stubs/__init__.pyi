"""Type stubs for tarvo, the shared vocabulary of the trading framework.

The module itself carries short Chinese docstrings by design (``help(tarvo.str_to_date)`` shows
``字符串转日期``); these stubs carry the English documentation that editors show on hover and
that ``python -m pydoc path/to/tarvo-stubs/__init__.pyi`` prints.

- Seven enumerations (``RunMode``, ``TradeKind``, ``TradeType``, ``TradeSide``,
  ``OrderStatus``, ``CandleInterval``, ``EventType``). Variants are class attributes; ``int()``
  gives a variant's value (its position, from 0) and ``repr``/``str`` its name
  (``RunMode.Live``). A variant equals its own value as an ``int`` (``True`` counts as 1) and
  the same variant of its own class, and nothing else; variants are unhashable (use
  ``int(variant)`` as a dictionary key) and unordered (``<`` raises ``TypeError``), and every
  variant is truthy, including value 0.
- Four read-only records (``Pair``, ``Candle``, ``Order``, ``Position``), made only by the
  framework's native code. Every field read converts the stored value afresh.
- Date-time helpers that speak UTC only: results are aware ``datetime.datetime`` objects
  whose ``tzinfo`` is ``datetime.timezone.utc``; arguments must be aware datetimes whose
  ``tzinfo`` equals it, and are never converted.
- ``safe_float``, rounding on the digits ``repr`` shows.

Neither records nor variants can be pickled or copied.
"""

# Evaluated lazily, so that this file also imports as plain Python (pydoc renders it so).
from __future__ import annotations

from abc import ABCMeta, abstractmethod
from datetime import datetime
from typing import ClassVar, Self, SupportsFloat, SupportsIndex, final

__all__ = [
    "RunMode",
    "TradeKind",
    "TradeType",
    "TradeSide",
    "OrderStatus",
    "CandleInterval",
    "EventType",
    "Pair",
    "Candle",
    "Order",
    "Position",
    "safe_float",
    "truncate_to_day",
    "str_to_date",
    "date_to_str",
    "ms_to_date",
    "now_date",
    "now_ms",
]

# Every class below refuses to be called, as the module raises TypeError ("No constructor
# defined for ...") for any call at run time. Its __new__ is declared abstract, under an ABCMeta
# that only the checkers see (stubtest allows that one metaclass), so that mypy and pyright
# report any call as "Cannot instantiate abstract class" rather than ask for an argument: a
# __new__ that takes one of type Never would read "Too few arguments", which invites a call
# that is always refused.

@final
class RunMode(metaclass=ABCMeta):
    """How a strategy runs: on history, on live prices with paper orders, or for real.

    Variants by value: Backtest = 0, Simulation = 1, Live = 2. Compare with ``==``
    (``RunMode.Live == 2``); unhashable and unordered; ``int()`` gives the value.
    """

    Backtest: ClassVar[RunMode]
    """Replays recorded market data; value 0."""
    Simulation: ClassVar[RunMode]
    """Live market data, simulated (paper) orders; value 1."""
    Live: ClassVar[RunMode]
    """Live market data, real orders; value 2."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``RunMode.Live``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class TradeKind(metaclass=ABCMeta):
    """The kind of instrument traded.

    Variants by value: Spot = 0, Future = 1. Compare with ``==``; unhashable and unordered;
    ``int()`` gives the value.
    """

    Spot: ClassVar[TradeKind]
    """Spot trading: the asset itself changes hands; value 0."""
    Future: ClassVar[TradeKind]
    """Futures (derivative) contracts; value 1."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``TradeKind.Spot``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class TradeType(metaclass=ABCMeta):
    """How an order is priced.

    Variants by value: Limit = 0, Market = 1. Compare with ``==``; unhashable and unordered;
    ``int()`` gives the value.
    """

    Limit: ClassVar[TradeType]
    """At the order's price or better; value 0."""
    Market: ClassVar[TradeType]
    """At the best price the market offers; value 1."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``TradeType.Limit``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class TradeSide(metaclass=ABCMeta):
    """The direction of an order or a position.

    Variants by value: Long = 0, Short = 1. Compare with ``==``; unhashable and unordered;
    ``int()`` gives the value.
    """

    Long: ClassVar[TradeSide]
    """Buying, or holding a long position; value 0."""
    Short: ClassVar[TradeSide]
    """Selling, or holding a short position; value 1."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``TradeSide.Long``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class OrderStatus(metaclass=ABCMeta):
    """Where an order is in its life.

    Variants by value: Created = 0, Submitted = 1, PartialFilled = 2, Filled = 3,
    Canceled = 4, Rejected = 5. Compare with ``==`` (``order.status == OrderStatus.Filled``);
    unhashable and unordered; ``int()`` gives the value. tarvo never moves an order from one
    status to another: a record holds what its producer stored.
    """

    Created: ClassVar[OrderStatus]
    """Made, not yet sent; value 0."""
    Submitted: ClassVar[OrderStatus]
    """Sent to the market, nothing filled yet; value 1."""
    PartialFilled: ClassVar[OrderStatus]
    """Part of the volume filled, the rest still open; value 2."""
    Filled: ClassVar[OrderStatus]
    """The whole volume filled; value 3."""
    Canceled: ClassVar[OrderStatus]
    """Withdrawn before it was filled completely; value 4."""
    Rejected: ClassVar[OrderStatus]
    """Refused by the broker or the market; value 5."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``OrderStatus.Filled``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class CandleInterval(metaclass=ABCMeta):
    """The period one candle (K-line bar) covers.

    Variants by value: Min1 = 0, Min5 = 1, Min15 = 2, Hour1 = 3, Day1 = 4. Compare with
    ``==``; unhashable and unordered; ``int()`` gives the value (a position, not a length:
    ``int(CandleInterval.Hour1)`` is 3).
    """

    Min1: ClassVar[CandleInterval]
    """One minute; value 0."""
    Min5: ClassVar[CandleInterval]
    """Five minutes; value 1."""
    Min15: ClassVar[CandleInterval]
    """Fifteen minutes; value 2."""
    Hour1: ClassVar[CandleInterval]
    """One hour; value 3."""
    Day1: ClassVar[CandleInterval]
    """One day; value 4."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``CandleInterval.Hour1``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class EventType(metaclass=ABCMeta):
    """What a strategy is being told about.

    Variants by value: Initialize = 0, Start = 1, Stop = 2, Daily = 3, Hourly = 4,
    Minutely = 5, Secondly = 6, Tick = 7, QuoteChange = 8, AccountChange = 9,
    PositionChange = 10, OrderChange = 11. Compare with ``==``; unhashable and unordered;
    ``int()`` gives the value.
    """

    Initialize: ClassVar[EventType]
    """The strategy is being set up, before it starts; value 0."""
    Start: ClassVar[EventType]
    """The run starts; value 1."""
    Stop: ClassVar[EventType]
    """The run stops; value 2."""
    Daily: ClassVar[EventType]
    """A new day began; value 3."""
    Hourly: ClassVar[EventType]
    """A new hour began; value 4."""
    Minutely: ClassVar[EventType]
    """A new minute began; value 5."""
    Secondly: ClassVar[EventType]
    """A new second began; value 6."""
    Tick: ClassVar[EventType]
    """A new tick (trade or price update) arrived; value 7."""
    QuoteChange: ClassVar[EventType]
    """A quote changed; value 8."""
    AccountChange: ClassVar[EventType]
    """The account (balances) changed; value 9."""
    PositionChange: ClassVar[EventType]
    """A position changed; value 10."""
    OrderChange: ClassVar[EventType]
    """An order changed (its status or its fills); value 11."""

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: the variants are the class's attributes (``EventType.Tick``)."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant's value, its position in the class from 0."""
    def __eq__(self, other: object, /) -> bool:
        """True for the same variant of this class and for an int equal to its value."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of ``==``."""

@final
class Pair(metaclass=ABCMeta):
    """A tradable instrument (trading pair) and the smallest order it takes.

    Made by the framework's native code only (feeds, brokers); fields are read-only, each read
    gives a fresh object, and the record holds what its producer stored: nothing checks the
    limits against each other or against zero.
    """

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: native code makes records. ``Pair(...)`` raises ``TypeError``."""
    @property
    def kind(self) -> TradeKind:
        """The kind of instrument (spot or future)."""
    @property
    def code(self) -> str:
        """The instrument's trading code, e.g. ``"BTCUSDT"``."""
    @property
    def base(self) -> str:
        """The base currency, the one bought or sold, e.g. ``"BTC"``."""
    @property
    def quote(self) -> str:
        """The quote currency, in which the pair is priced, e.g. ``"USDT"``."""
    @property
    def min_volume(self) -> float:
        """The smallest quantity an order may have."""
    @property
    def min_price(self) -> float:
        """The smallest price an order may have, in the quote currency."""
    @property
    def min_amount(self) -> float:
        """The smallest money amount (quantity × price) an order may have, in the quote
        currency."""

@final
class Candle(metaclass=ABCMeta):
    """One candlestick (K-line bar) of an instrument.

    Made by the framework's native code only (the feed); fields are read-only, each read gives
    a fresh object, and nothing checks the fields against each other (``high >= low``,
    ``close_time`` after ``open_time``, the interval).
    """

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: native code makes records. ``Candle(...)`` raises ``TypeError``."""
    @property
    def kind(self) -> TradeKind:
        """The kind of instrument (spot or future)."""
    @property
    def code(self) -> str:
        """The instrument's trading code, e.g. ``"BTCUSDT"``."""
    @property
    def interval(self) -> CandleInterval:
        """The period the bar covers."""
    @property
    def open_time(self) -> datetime:
        """When the bar opens, an aware datetime in UTC (``tzinfo`` is
        ``datetime.timezone.utc``).

        Each read makes a new datetime: bind it to a name in a loop. A stored leap second
        reads as second 59 with a ``UserWarning``.
        """
    @property
    def close_time(self) -> datetime:
        """When the bar closes, an aware datetime in UTC, read as ``open_time`` is."""
    @property
    def open(self) -> float:
        """The opening price, in the quote currency."""
    @property
    def high(self) -> float:
        """The highest price, in the quote currency."""
    @property
    def low(self) -> float:
        """The lowest price, in the quote currency."""
    @property
    def close(self) -> float:
        """The closing price, in the quote currency."""
    @property
    def volume(self) -> float:
        """The quantity traded during the bar."""
    @property
    def amount(self) -> float:
        """The money amount traded during the bar, in the quote currency."""
    @property
    def trades(self) -> int:
        """The number of trades during the bar (a 64-bit count)."""

@final
class Order(metaclass=ABCMeta):
    """One order: what was asked for, what was filled, and where it stands.

    Made by the framework's native code only (the broker); fields are read-only, each read
    gives a fresh object, and nothing checks the fields against each other
    (``filled_volume <= volume``, the status against the fills).
    """

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: native code makes records. ``Order(...)`` raises ``TypeError``."""
    @property
    def id(self) -> str:
        """The order's identifier: text, not a number."""
    @property
    def kind(self) -> TradeKind:
        """The kind of instrument (spot or future)."""
    @property
    def type(self) -> TradeType:
        """How the order is priced (limit or market)."""
    @property
    def side(self) -> TradeSide:
        """The order's direction (long or short)."""
    @property
    def code(self) -> str:
        """The instrument's trading code, e.g. ``"BTCUSDT"``."""
    @property
    def status(self) -> OrderStatus:
        """Where the order is in its life, as its producer last stored it."""
    @property
    def volume(self) -> float:
        """The quantity ordered."""
    @property
    def price(self) -> float:
        """The price ordered, in the quote currency."""
    @property
    def filled_volume(self) -> float:
        """The quantity filled so far."""
    @property
    def filled_price(self) -> float:
        """The average price of the filled quantity, in the quote currency."""
    @property
    def fee(self) -> float:
        """The trading fee paid."""
    @property
    def create_time(self) -> datetime:
        """When the order was placed, an aware datetime in UTC (``tzinfo`` is
        ``datetime.timezone.utc``).

        Each read makes a new datetime. A stored leap second reads as second 59 with a
        ``UserWarning``.
        """

@final
class Position(metaclass=ABCMeta):
    """One position (holding) in an instrument.

    Made by the framework's native code only (the broker); fields are read-only, each read
    gives a fresh object, and nothing checks the fields or the leverage's range.
    """

    @abstractmethod
    def __new__(cls, *args: object, **kwargs: object) -> Self:
        """Not callable: native code makes records. ``Position(...)`` raises ``TypeError``."""
    @property
    def kind(self) -> TradeKind:
        """The kind of instrument (spot or future)."""
    @property
    def code(self) -> str:
        """The instrument's trading code, e.g. ``"BTCUSDT"``."""
    @property
    def side(self) -> TradeSide:
        """The position's direction (long or short)."""
    @property
    def volume(self) -> float:
        """The quantity held."""
    @property
    def price(self) -> float:
        """The average price of the quantity held, in the quote currency."""
    @property
    def leverage(self) -> int:
        """The leverage multiple, a whole number (a signed 32-bit value, never a float)."""

def safe_float(value: SupportsFloat | SupportsIndex, decimals: SupportsIndex) -> float:
    """``value`` rounded to ``decimals`` places, half away from zero, as a person reads it.

    The rounding works on the shortest decimal text of the float (the digits ``repr``
    shows), not on its binary value, and returns the nearest float::

        safe_float(2.675, 2) == 2.68     # round(2.675, 2) gives 2.67
        safe_float(1.005, 2) == 1.01     # round gives 1.0
        safe_float(-0.001, 2) == 0.0     # never -0.0

    NaN and the infinities come back unchanged, as does a value with no more decimals than
    asked. ``value`` is a float, an int, or any object with ``__float__`` or ``__index__`` (not
    text); ``decimals`` is a whole number from 0 to 4,294,967,295.

    Raises ``TypeError`` when ``value`` is not a number or ``decimals`` not an integer, and
    ``OverflowError`` when ``decimals`` is negative or too large, or ``value`` is an int too
    large for a float.
    """

def truncate_to_day(date: datetime) -> datetime:
    """Midnight UTC at the start of ``date``'s day, as a new aware datetime in UTC.

    ``date`` must be an aware datetime whose ``tzinfo`` equals ``datetime.timezone.utc`` (any
    zero-offset ``timezone`` does; ``zoneinfo.ZoneInfo("UTC")`` does not); its fields are
    taken as they stand, never converted::

        truncate_to_day(datetime(2024, 3, 5, 14, 30, tzinfo=timezone.utc))
        # datetime(2024, 3, 5, 0, 0, tzinfo=timezone.utc)

    Raises ``TypeError`` for anything but a datetime and for a naive one, ``ValueError``
    ("expected datetime.timezone.utc") for any other zone (call
    ``.astimezone(timezone.utc)`` first), and ``RuntimeError`` ("timestamp exceeds the limit
    of the nanosecond count") outside 1677-09-21T00:12:43.145225Z to
    2262-04-11T23:47:16.854775Z (both accepted), the span of a signed 64-bit nanosecond count.
    """

def str_to_date(s: str) -> datetime:
    """An RFC 3339 date-time text to an aware datetime in UTC.

    The text's offset is applied and dropped: the result's ``tzinfo`` is always
    ``datetime.timezone.utc``. The date and time are separated by ``T``, ``t`` or a space;
    the offset is ``Z``, ``z`` or ``±HH:MM`` (also with U+2212 as the minus sign); a fraction
    has one digit or more, of which the first nine are read and any after them are read and
    ignored, and it is cut, not rounded, to microseconds::

        str_to_date("2024-03-05 14:30:00+08:00")
        # datetime(2024, 3, 5, 6, 30, tzinfo=timezone.utc)

    Second 60 (a leap second) reads as second 59 with a ``UserWarning``.

    Raises ``TypeError`` when ``s`` is not a ``str``; ``RuntimeError`` with one of "input is
    out of range", "input contains invalid characters", "premature end of input" or
    "trailing input" when the text is not such a date-time (no offset, surrounding spaces and
    ``,`` as the decimal sign are all refused); and the ``datetime`` module's ``ValueError``
    when the result falls outside years 1..9999.
    """

def date_to_str(d: datetime) -> str:
    """An aware datetime in UTC as RFC 3339 text, always with the ``+00:00`` offset.

    The fraction is left out when zero, written with 3 digits when it is whole
    milliseconds and with 6 otherwise::

        date_to_str(datetime(2024, 3, 5, 6, 30, tzinfo=timezone.utc))
        # "2024-03-05T06:30:00+00:00"
        date_to_str(datetime(2024, 3, 5, 6, 30, 0, 250000, tzinfo=timezone.utc))
        # "2024-03-05T06:30:00.250+00:00"

    ``d``'s ``tzinfo`` must equal ``datetime.timezone.utc`` (any zero-offset ``timezone``
    does; ``zoneinfo.ZoneInfo("UTC")`` does not); its fields are written as they stand, never
    converted.

    Raises ``TypeError`` for anything but a datetime and for a naive one, and ``ValueError``
    ("expected datetime.timezone.utc") for any other zone.
    """

def ms_to_date(ts: SupportsIndex) -> datetime:
    """Milliseconds since 1970-01-01 00:00 UTC (the Unix epoch) to an aware datetime in UTC.

    Negative counts are before 1970 and floor, as a clock would read them::

        ms_to_date(1_700_000_000_123)
        # datetime(2023, 11, 14, 22, 13, 20, 123000, tzinfo=timezone.utc)
        ms_to_date(-1)
        # datetime(1969, 12, 31, 23, 59, 59, 999000, tzinfo=timezone.utc)

    Raises ``TypeError`` when ``ts`` is not an integer (a float is refused),
    ``OverflowError`` beyond a signed 64-bit count, the ``datetime`` module's ``ValueError``
    outside years 1..9999, and ``RuntimeError`` ("时间戳转换失败", "timestamp conversion
    failed") for counts beyond the years tarvo can hold (about ±262,000).
    """

def now_date() -> datetime:
    """The current time from the system's wall clock, as an aware datetime in UTC.

    Microsecond resolution; the same clock as ``now_ms``. Raises ``OSError`` if the clock
    cannot be read.
    """

def now_ms() -> int:
    """The current time from the system's wall clock, in milliseconds since the Unix epoch
    (UTC).

    Raises ``OSError`` if the clock cannot be read.
    """
