"""What the module shows Python, written out once for every test that checks it: the names it
registers and their order, each vocabulary's docstring and variants (a variant's value is its
position), each record's docstring and fields with theirs, and each function's signature and
docstring. Written by hand, independently of the module's own lists, so that the tests check
those lists rather than repeat them. The native API's version is the one fact read rather than
written: it is the installed headers' own."""

import sysconfig
from pathlib import Path

ENUMERATIONS = {
    "RunMode": ("运行模式", ["Backtest", "Simulation", "Live"]),
    "TradeKind": ("交易品种", ["Spot", "Future"]),
    "TradeType": ("交易类型", ["Limit", "Market"]),
    "TradeSide": ("交易方向", ["Long", "Short"]),
    "OrderStatus": (
        "订单状态",
        ["Created", "Submitted", "PartialFilled", "Filled", "Canceled", "Rejected"],
    ),
    "CandleInterval": ("K线周期", ["Min1", "Min5", "Min15", "Hour1", "Day1"]),
    "EventType": (
        "事件类型",
        [
            "Initialize",
            "Start",
            "Stop",
            "Daily",
            "Hourly",
            "Minutely",
            "Secondly",
            "Tick",
            "QuoteChange",
            "AccountChange",
            "PositionChange",
            "OrderChange",
        ],
    ),
}

RECORDS = {
    "Pair": (
        "交易对",
        [
            ("kind", "交易品种"),
            ("code", "交易代码"),
            ("base", "基础货币"),
            ("quote", "计价货币"),
            ("min_volume", "最小下单数量"),
            ("min_price", "最小下单价格"),
            ("min_amount", "最小下单金额"),
        ],
    ),
    "Candle": (
        "K线",
        [
            ("kind", "交易品种"),
            ("code", "交易代码"),
            ("interval", "K线周期"),
            ("open_time", "开盘时间"),
            ("close_time", "收盘时间"),
            ("open", "开盘价"),
            ("high", "最高价"),
            ("low", "最低价"),
            ("close", "收盘价"),
            ("volume", "成交量"),
            ("amount", "成交额"),
            ("trades", "交易笔数"),
        ],
    ),
    "Order": (
        "订单",
        [
            ("id", "订单ID"),
            ("kind", "交易品种"),
            ("type", "交易类型"),
            ("side", "交易方向"),
            ("code", "交易代码"),
            ("status", "订单状态"),
            ("volume", "下单数量"),
            ("price", "下单价格"),
            ("filled_volume", "已成交数量"),
            ("filled_price", "已成交均价"),
            ("fee", "交易手续费"),
            ("create_time", "下单时间"),
        ],
    ),
    "Position": (
        "持仓",
        [
            ("kind", "交易品种"),
            ("code", "交易代码"),
            ("side", "交易方向"),
            ("volume", "持仓数量"),
            ("price", "持仓均价"),
            ("leverage", "杠杆倍率"),
        ],
    ),
}

FUNCTIONS = {
    "safe_float": ("(value, decimals)", "安全浮点数"),
    "truncate_to_day": ("(date)", "截断日期到天"),
    "str_to_date": ("(s)", "字符串转日期"),
    "date_to_str": ("(d)", "日期转字符串"),
    "ms_to_date": ("(ts)", "时间戳转日期"),
    "now_date": ("()", "获取当前时间"),
    "now_ms": ("()", "获取当前时间戳"),
}

CLASSES = [*ENUMERATIONS, *RECORDS]
REGISTERED = [*CLASSES, *FUNCTIONS]


# tarvo's headers as pip installed them, with the generated tarvo/version.hpp.
INSTALLED_HEADERS = Path(sysconfig.get_path("platlib")) / "tarvo_core" / "include"


def native_api_version():
    """TARVO_NATIVE_API_VERSION as the installed headers define it."""
    text = (INSTALLED_HEADERS / "tarvo" / "core" / "abi.hpp").read_text()
    (line,) = [line for line in text.splitlines() if line.startswith("#define TARVO_NATIVE_API_")]
    return int(line.split()[-1])
