"""Builds the documentation site into build/docs and checks it: warnings are errors, every
cross-reference must resolve (nitpicky), every internal link and anchor of the built HTML must
lead somewhere, no reStructuredText markup shows through as text, and (where Chromium is
installed) no code block is wider than its box. Run from the repository's top:
``python -m tools.docs``."""

import argparse
import sys
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote, urlsplit

from tools import rendered_pages

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "docs"
OUTPUT = ROOT / "build" / "docs"


class PageLinks(HTMLParser):
    """The ids a page defines and the links it makes."""

    def __init__(self):
        super().__init__()
        self.ids: set[str] = set()
        self.links: list[str] = []

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        for name in ("id", "name"):
            if values.get(name):
                self.ids.add(values[name])
        for name in ("href", "src"):
            if values.get(name) is not None and not (tag == "link" and name == "href"):
                self.links.append(values[name])


def broken_links(site: Path) -> list[str]:
    pages = {path: PageLinks() for path in site.rglob("*.html")}
    for path, page in pages.items():
        page.feed(path.read_text(encoding="utf-8"))
    broken = []
    for path, page in sorted(pages.items()):
        for link in page.links:
            parts = urlsplit(link)
            if parts.scheme or parts.netloc or link.startswith(("mailto:", "javascript:")):
                continue
            target, fragment = parts.path, parts.fragment
            target_path = (path.parent / unquote(target)).resolve() if target else path
            if target_path.is_dir():
                target_path = target_path / "index.html"
            where = f"{path.relative_to(site)}: {link}"
            if not target_path.exists():
                broken.append(f"{where}: no such file")
            elif fragment and target_path.suffix == ".html":
                ids = pages[target_path].ids if target_path in pages else set()
                if unquote(fragment) not in ids:
                    broken.append(f"{where}: no such anchor")
    return broken


class ShownText(HTMLParser):
    """The text a page shows outside code: its literals, blocks and scripts left out."""

    CODE = frozenset({"pre", "code", "kbd", "samp", "script", "style", "textarea"})

    def __init__(self):
        super().__init__()
        self.depth = 0
        self.text: list[str] = []

    def handle_starttag(self, tag, attrs):
        self.depth += tag in self.CODE

    def handle_endtag(self, tag):
        self.depth -= tag in self.CODE

    def handle_data(self, data):
        if self.depth == 0:
            self.text.append(data)


def stray_markup(site: Path) -> list[str]:
    """Backticks in a page's prose: markup that docutils let through as text (an inline literal
    that ends in a space, an unclosed role), which -W does not report."""
    stray = []
    for path in sorted(site.rglob("*.html")):
        page = ShownText()
        page.feed(path.read_text(encoding="utf-8"))
        for text in page.text:
            if "`" in text:
                stray.append(f"{path.relative_to(site)}: {' '.join(text.split())[:120]!r}")
    return stray


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=Path, default=OUTPUT, help="where the HTML goes")
    args = parser.parse_args(argv)
    from sphinx.cmd.build import build_main

    status = build_main(
        ["-b", "html", "-W", "--keep-going", "-n", "-q", "-E", str(SOURCE), str(args.output)]
    )
    if status != 0:
        return status
    problems = [f"broken link: {line}" for line in broken_links(args.output)]
    problems += [f"markup shown as text: {line}" for line in stray_markup(args.output)]
    browser = rendered_pages.chromium()
    if browser is None:
        print(
            "docs: code block widths not checked: no chromium (apt-get install chromium; the "
            "docs nox session installs it when run as root)",
            file=sys.stderr,
        )
    else:
        blocks = rendered_pages.measure(args.output, browser)
        problems += [f"too wide: {line}" for line in rendered_pages.too_wide(blocks)]
    for line in problems:
        print(line, file=sys.stderr)
    if problems:
        return 1
    print(f"docs: {args.output / 'index.html'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
