"""Directives that put the project's own records into the pages at build time, so that no page
is edited by hand to record a run: the interpreter and platform tables (tools/interpreters.toml),
what the release runs last found (tools/last_runs.toml) and the last mutation score
(tools/last_mutation.toml, when a run has written one); and literalinclude's
``:without-markers:``, which shows a whole example file without the lines that mark its parts."""

import re
import tomllib
from pathlib import Path
from typing import ClassVar

from docutils import nodes
from docutils.parsers.rst import directives
from docutils.statemachine import StringList
from sphinx.directives.code import LiteralInclude
from sphinx.util.docutils import SphinxDirective

TOOLS = Path(__file__).resolve().parents[2] / "tools"


def yes_no(value: bool) -> str:
    return "yes" if value else "no"


def list_table(header: list[str], rows: list[list[str]]) -> list[str]:
    lines = [".. list-table::", "   :header-rows: 1", ""]
    for row in [header, *rows]:
        lines.append(f"   * - {row[0] or ' '}")
        lines.extend(f"     - {cell or ' '}" for cell in row[1:])
    return lines


def interpreter_rows(table: dict) -> list[list[str]]:
    tags = {platform["name"]: platform["tag"] for platform in table.get("platform", [])}
    rows = []
    for entry in table["interpreter"]:
        source = entry["source"]
        if "debian_suite" in entry:
            source = f"{source} ({entry['debian_suite']})"
        rows.append(
            [
                f"``{entry['name']}``",
                entry["version"] + (", free-threaded" if entry["free_threaded"] else ""),
                f"``{entry['abi']}``",
                source,
                ", ".join(
                    "GIL on" if mode == "on" else "``PYTHON_GIL=0``" for mode in entry["gil"]
                ),
                ", ".join(f"``{tags[name]}``" for name in entry["wheels"]) or "none",
                yes_no(entry["ci"]),
                yes_no(entry["release"]),
            ]
        )
    return rows


def platform_rows(table: dict) -> list[list[str]]:
    return [
        [
            f"``{platform['name']}``",
            platform["cpu"],
            platform["libc"],
            f"``{platform['tag']}``",
            "CI" if platform["ci"] else "release runs (emulated)",
        ]
        for platform in table.get("platform", [])
    ]


def run_rows(table: dict) -> list[list[str]]:
    rows = []
    for run in sorted(
        table.get("run", []), key=lambda r: (r["session"], r["interpreter"], r["cpu"])
    ):
        rows.append(
            [
                f"``{run['session']}``",
                f"``{run['interpreter']}``",
                run["cpu"],
                run["gil"],
                f"``{run['commit'][:7]}``",
                str(run["date"]),
                f"{run['passed']} / {run['failed']} / {run['skipped']}",
            ]
        )
    return rows


class TomlTable(SphinxDirective):
    """A table made from one of tools/' records; subclasses say which and how."""

    file = ""

    def parse_lines(self, lines: list[str]) -> list[nodes.Node]:
        container = nodes.container()
        self.state.nested_parse(StringList(lines, source=str(TOOLS / self.file)), 0, container)
        return container.children

    def run(self) -> list[nodes.Node]:
        path = TOOLS / self.file
        self.env.note_dependency(str(path))
        if not path.exists():
            return self.parse_lines(self.missing())
        return self.parse_lines(self.lines(tomllib.loads(path.read_text())))

    def missing(self) -> list[str]:
        raise self.error(f"{self.file} is missing")


class InterpretersTable(TomlTable):
    file = "interpreters.toml"

    def lines(self, table):
        header = [
            "name",
            "interpreter",
            "wheel tag",
            "from",
            "GIL modes the suite runs in",
            "release wheels",
            "CI",
            "release run",
        ]
        return list_table(header, interpreter_rows(table))


class PlatformsTable(TomlTable):
    file = "interpreters.toml"

    def lines(self, table):
        header = ["platform", "CPU", "C library", "wheel tag", "its wheels built and tested by"]
        return list_table(header, platform_rows(table))


class LastRunsTable(TomlTable):
    file = "last_runs.toml"

    def lines(self, table):
        header = [
            "session",
            "interpreter",
            "CPU",
            "GIL",
            "commit",
            "date",
            "passed / failed / skipped",
        ]
        return list_table(header, run_rows(table))


class MutationScore(TomlTable):
    file = "last_mutation.toml"

    def missing(self):
        return ["No mutation run has recorded a score in this tree yet."]

    def lines(self, record):
        score = record["score"]
        score = f"{score:.1%}" if isinstance(score, float) and score <= 1 else str(score)
        header = [
            "commit",
            "date",
            "mutants",
            "killed",
            "survived",
            "equivalent",
            "not compiled",
            "score",
        ]
        row = [
            f"``{str(record['commit'])[:7]}``",
            str(record["date"]),
            str(record["mutants"]),
            str(record["killed"]),
            str(record["survived"]),
            str(record["equivalent"]),
            str(record["not_compiled"]),
            score,
        ]
        judged = record["killed"] + record["survived"]
        summary = (
            f"The score is killed / (killed + survived), over the {judged} of the "
            f"{record['mutants']} mutants drawn that compiled and behave differently: "
            f"{record['not_compiled']} did not compile (the compiler refused them, so no test "
            f"ran) and {record['equivalent']} are equivalent to the original code."
        )
        return [*list_table(header, [row]), "", summary]


# A line that only marks a part of an example file for a page to show ("// [name]", "# [name]").
MARKER = re.compile(r"[ \t]*(#|//) \[\w+\][ \t]*\n?")


class WholeExample(LiteralInclude):
    """literalinclude with ``:without-markers:``, for a page that shows a whole example file
    whose parts other pages show by their markers: the marker lines are left out."""

    option_spec: ClassVar = {**LiteralInclude.option_spec, "without-markers": directives.flag}

    def run(self):
        result = super().run()
        if "without-markers" in self.options:
            for block in (n for node in result for n in node.findall(nodes.literal_block)):
                text = "".join(
                    line
                    for line in block.astext().splitlines(keepends=True)
                    if not MARKER.fullmatch(line)
                )
                block.rawsource = text
                block.children = [nodes.Text(text)]
        return result


def setup(app):
    app.add_directive("interpreters-table", InterpretersTable)
    app.add_directive("platforms-table", PlatformsTable)
    app.add_directive("last-runs-table", LastRunsTable)
    app.add_directive("mutation-score", MutationScore)
    app.add_directive("literalinclude", WholeExample, override=True)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
