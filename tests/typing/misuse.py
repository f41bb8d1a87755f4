"""Mistakes the stubs must catch: each line below is an error for mypy and for pyright."""

import tarvo

tarvo.str_to_date(b"2024-03-05T14:30:00Z")  # E: bytes is not str
tarvo.safe_float(1.5, 2.0)  # E: decimals is a count
tarvo.ms_to_date(1.5)  # E: milliseconds are whole
tarvo.date_to_str("2024-03-05")  # E: a datetime, not text
tarvo.Candle()  # E: records are made by native code only
tarvo.Order("7")  # E: whatever the arguments
tarvo.RunMode()  # E: the variants are the class's attributes
tarvo.CandleInterval(3)  # E: not even from a value
tarvo.Position(volume=1.0)  # E: nor by keyword
