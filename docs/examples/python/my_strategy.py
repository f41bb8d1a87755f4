"""A strategy author's own script: daily closes from timestamped prices.

Run it with the interpreter tarvo is installed in: ``python my_strategy.py``.
"""

import tarvo

ticks = [
    ("2024-03-05T23:59:58.5+00:00", 101.255),
    ("2024-03-06T07:59:59+08:00", 101.365),  # 23:59:59 UTC on the 5th
    ("2024-03-06T00:00:01Z", 102.0049),
]

last_of_day = {}
for text, price in ticks:
    day = tarvo.truncate_to_day(tarvo.str_to_date(text))
    last_of_day[tarvo.date_to_str(day)] = tarvo.safe_float(price, 2)

for day, close in last_of_day.items():
    print(day, close)
