import tarvo
from tarvo import OrderStatus, RunMode

# Enumerations: the variants are class attributes, their values their positions.
mode = RunMode.Backtest
print(mode, int(mode))  # RunMode.Backtest 0
assert OrderStatus.Filled == 3
assert RunMode.Backtest != tarvo.TradeKind.Spot  # the same value, another vocabulary

# Date-times are always aware and always UTC.
t = tarvo.str_to_date("2024-03-05 14:30:00+08:00")  # RFC 3339 in, UTC out
print(t)  # 2024-03-05 06:30:00+00:00
print(tarvo.date_to_str(t))  # 2024-03-05T06:30:00+00:00
print(tarvo.ms_to_date(1_700_000_000_123))  # 2023-11-14 22:13:20.123000+00:00
print(tarvo.truncate_to_day(t))  # 2024-03-05 00:00:00+00:00

# Rounding the way a person reads the number.
print(tarvo.safe_float(2.675, 2), round(2.675, 2))  # 2.68 2.67
