"""The built site as a reader's browser shows it, in headless Chromium (Debian's ``chromium``):
every code block must fit its box at a laptop's width, and screenshots of the pages for a person
to look at. ``python -m tools.rendered_pages [--screenshots DIR] [SITE]``; tools.docs runs the
width check after each build.

The pages are measured in an iframe of a page of this module's own, which reads each block's
scrollWidth against its clientWidth once the page has its fonts and layout: a wider block is
cut off at its box, behind a scroll bar that a reader may not notice."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from html import unescape
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SITE = ROOT / "build" / "docs"
# A laptop's screen: the width at which a reader first found a command cut off.
WIDTH, HEIGHT = 1280, 900
CHROMIUM_NAMES = ("chromium", "chromium-browser")
RESULT_ID = "tarvo-rendered-widths"

MEASURE = """<!doctype html>
<meta charset="utf-8">
<body>
<iframe id="page" style="width: %(width)dpx; height: %(height)dpx; border: 0"></iframe>
<pre id="%(result)s"></pre>
<script>
const pages = %(pages)s;
const frame = document.getElementById("page");
const found = [];
function measure(index) {
  if (index === pages.length) {
    document.getElementById("%(result)s").textContent = JSON.stringify(found);
    return;
  }
  frame.onload = async () => {
    const doc = frame.contentDocument;
    await doc.fonts.ready;
    for (const block of doc.querySelectorAll("pre")) {
      if (block.offsetParent === null) continue;  // not shown at this width
      found.push({
        page: pages[index],
        scroll: block.scrollWidth,
        client: block.clientWidth,
        line: block.textContent.split("\\n").reduce((a, b) => (b.length > a.length ? b : a)),
      });
    }
    measure(index + 1);
  };
  frame.src = pages[index];
}
measure(0);
</script>
"""


def chromium() -> str | None:
    for name in CHROMIUM_NAMES:
        if found := shutil.which(name):
            return found
    return None


# What the sanitized session preloads into the test process is not for the browser, which would
# run (slowly, or not at all) under that runtime.
NOT_FOR_THE_BROWSER = {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"}


def run_chromium(browser: str, *arguments: str) -> subprocess.CompletedProcess[str]:
    # Root has no sandbox to enter; a temporary profile keeps runs apart.
    with tempfile.TemporaryDirectory(prefix="tarvo-chromium-") as profile:
        command = [
            browser,
            "--headless",
            "--disable-gpu",
            "--hide-scrollbars",
            f"--user-data-dir={profile}",
            *(["--no-sandbox"] if os.geteuid() == 0 else []),
            *arguments,
        ]
        env = {name: value for name, value in os.environ.items() if name not in NOT_FOR_THE_BROWSER}
        return subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)


def pages(site: Path) -> list[Path]:
    skip = {"genindex.html", "search.html"}
    return sorted(path for path in site.glob("*.html") if path.name not in skip)


def measure(site: Path, browser: str) -> list[dict]:
    """Every shown <pre> of every page: its page, scrollWidth, clientWidth and longest line."""
    with tempfile.TemporaryDirectory(prefix="tarvo-measure-", dir=site) as directory:
        page = Path(directory) / "measure.html"
        names = [f"../{path.name}" for path in pages(site)]
        page.write_text(
            MEASURE
            % {"width": WIDTH, "height": HEIGHT, "result": RESULT_ID, "pages": json.dumps(names)}
        )
        result = run_chromium(
            browser,
            "--allow-file-access-from-files",
            f"--window-size={WIDTH + 40},{HEIGHT + 40}",
            "--virtual-time-budget=60000",
            "--dump-dom",
            page.as_uri(),
        )
    dom = result.stdout
    start = dom.find(f'<pre id="{RESULT_ID}">')
    if result.returncode != 0 or start < 0:
        raise RuntimeError(f"chromium measured nothing: {result.stderr.strip()[-2000:]}")
    text = dom[start + len(f'<pre id="{RESULT_ID}">') : dom.index("</pre>", start)]
    if not text.strip():
        raise RuntimeError("chromium did not finish measuring the pages")
    blocks = json.loads(unescape(text))
    for block in blocks:
        block["page"] = block["page"].removeprefix("../")
    return blocks


def too_wide(blocks: list[dict]) -> list[str]:
    return [
        f"{b['page']}: a code block is {b['scroll']} px wide in a {b['client']} px box: "
        f"{b['line'].strip()!r}"
        for b in blocks
        if b["scroll"] > b["client"]
    ]


def screenshots(site: Path, into: Path, browser: str) -> list[Path]:
    into.mkdir(parents=True, exist_ok=True)
    made = []
    for path in pages(site):
        shot = into / f"{path.stem}.png"
        run_chromium(
            browser, f"--window-size={WIDTH},{HEIGHT * 4}", f"--screenshot={shot}", path.as_uri()
        )
        made.append(shot)
    return made


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("site", nargs="?", type=Path, default=SITE, help="the built site")
    parser.add_argument("--screenshots", type=Path, help="a directory for a PNG of each page")
    args = parser.parse_args(argv)
    browser = chromium()
    if browser is None:
        print("rendered pages: no chromium (apt-get install chromium)", file=sys.stderr)
        return 1
    problems = too_wide(measure(args.site, browser))
    for line in problems:
        print(f"too wide: {line}", file=sys.stderr)
    if args.screenshots:
        for shot in screenshots(args.site, args.screenshots, browser):
            print(f"screenshot: {shot}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
