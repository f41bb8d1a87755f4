"""Writes the demo's sample of hourly candles: synthetic, a seeded random walk,
so the file is the same on every machine. Run it only to change the sample.

Times are RFC 3339 text, as exchanges' REST APIs and CSV exports give them."""

import csv
import math
import random
from datetime import datetime, timezone
from pathlib import Path

START = datetime(2024, 1, 1, tzinfo=timezone.utc)
HOURS = 24 * 120
HOUR_MS = 3_600_000


def rfc3339(ms: int) -> str:
    moment = datetime.fromtimestamp(ms / 1000, timezone.utc)
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def main() -> None:
    rng = random.Random(20240101)
    price = 42_000.0
    start_ms = int(START.timestamp() * 1000)
    path = Path(__file__).with_name("btcusdt_1h.csv")
    with path.open("w", newline="") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(
            [
                "open_time",
                "close_time",
                "open",
                "high",
                "low",
                "close",
                "volume",
                "amount",
                "trades",
            ]
        )
        drift = 0.0
        for hour in range(HOURS):
            if hour % 240 == 0:
                drift = rng.uniform(-0.0008, 0.0010)  # a new regime every ten days
            open_ = price
            steps = [open_]
            for _ in range(4):
                steps.append(steps[-1] * math.exp(rng.gauss(drift / 4, 0.0035)))
            close = steps[-1]
            high = max(steps) * (1 + abs(rng.gauss(0, 0.001)))
            low = min(steps) * (1 - abs(rng.gauss(0, 0.001)))
            volume = abs(rng.gauss(180, 60)) + 5
            amount = volume * (open_ + close) / 2
            trades = int(volume * rng.uniform(40, 60))
            open_ms = start_ms + hour * HOUR_MS
            writer.writerow(
                [
                    rfc3339(open_ms),
                    rfc3339(open_ms + HOUR_MS - 1),
                    f"{open_:.2f}",
                    f"{high:.2f}",
                    f"{low:.2f}",
                    f"{close:.2f}",
                    f"{volume:.4f}",
                    f"{amount:.2f}",
                    trades,
                ]
            )
            price = close


if __name__ == "__main__":
    main()
