"""The demo strategy runs end to end on the native feed's records."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def test_demo_strategy_runs_and_reports():
    pytest.importorskip("tarvo_demo_feed", reason="the demo's feed is built by scripts/test")
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "strategy.py")],
                            capture_output=True, text=True, timeout=120)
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
