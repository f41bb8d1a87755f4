"""results.png: every row's implementations as bars of their median time, on a log scale, with
a line from the fastest to the slowest repeat."""

from __future__ import annotations

from pathlib import Path

from report import fmt_ns
from rows import Row

TARVO_COLOUR = "#d1495b"
# The chart is drawn for the width the documentation shows it at (docs/performance.rst, in
# furo's content column of about 740 CSS pixels), so that its text reads at the size of the
# page's own small print, about 11 pixels: WIDTH_IN inches at DPI dots, text in points.
WIDTH_IN, DPI = 7.4, 200
LABEL_PT, VALUE_PT, TITLE_PT = 8, 7, 9
PEER_COLOURS = ["#9aa5b1", "#c9a26b", "#8fb996", "#b48ead", "#7fa7c9"]


def chart(rows: list[Row], info: dict, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels, values, colors, spans = [], [], [], []
    for row in rows:
        labels.append(f"{row.group}: {row.operation} — tarvo")
        values.append(row.tarvo.ns)
        spans.append((row.tarvo.min_ns, row.tarvo.max_ns))
        colors.append(TARVO_COLOUR)
        for i, peer in enumerate(row.peers):
            labels.append(f"    {peer.name}")
            values.append(peer.ns)
            spans.append((peer.min_ns, peer.max_ns))
            colors.append(PEER_COLOURS[i % len(PEER_COLOURS)])
        labels.append("")
        values.append(0)
        spans.append((0, 0))
        colors.append("white")
    labels, values, colors, spans = labels[:-1], values[:-1], colors[:-1], spans[:-1]

    height = 0.2 * len(labels) + 1.5
    fig, ax = plt.subplots(figsize=(WIDTH_IN, height))
    ypos = range(len(labels))
    bars = ax.barh(ypos, [v if v > 0 else float("nan") for v in values], color=colors)
    for y, (low, high) in zip(ypos, spans, strict=True):
        if high > 0:
            ax.plot([low, high], [y, y], color="black", linewidth=0.8)
    ax.set_yticks(list(ypos), labels, fontsize=LABEL_PT)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel(
        "ns per call (median, log scale; shorter is faster;\n"
        "the line spans the fastest to the slowest repeat)",
        fontsize=LABEL_PT,
    )
    ax.tick_params(axis="x", labelsize=LABEL_PT)
    for bar, v in zip(bars, values, strict=True):
        if v > 0:
            ax.text(
                v * 1.05,
                bar.get_y() + bar.get_height() / 2,
                fmt_ns(v),
                va="center",
                fontsize=VALUE_PT,
            )
    ax.set_title(
        f"tarvo vs peers — {info['processor']}, {info['cores']} cores, "
        f"CPython {info['python'].split()[0]}",
        fontsize=TITLE_PT,
    )
    ax.grid(axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=DPI)
    plt.close(fig)
