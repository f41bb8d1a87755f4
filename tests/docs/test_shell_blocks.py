"""Getting started, Building a framework extension and Uninstalling show no shell command of
their own: each command block they show is a file under docs/examples/shell that the page
includes, and each such file is run by a test (test_shell_commands.py and the packaging tests
name the files they run), so that a page cannot show a command no test ran."""

import ast
import itertools
import re
from pathlib import Path

import pytest

from page_shell import ROOT, SHELL

DOCS = ROOT / "docs"
# Pygments' names for shells and their sessions.
SHELL_LANGUAGES = {
    "bash",
    "console",
    "sh",
    "shell",
    "shell-session",
    "bash-session",
    "sh-session",
    "zsh",
    "ps1",
    "powershell",
    "pwsh",
    "bat",
    "batch",
    "doscon",
}
# Included shell files that no test runs, each with the reason.
NOT_RUN = {"suite.sh": "the whole test suite, of which the tests that run the other files are part"}
DIRECTIVE = re.compile(r"^(?P<indent>\s*)\.\.\s+(?P<name>[\w:-]+)::\s*(?P<argument>.*)$")
OPTION = re.compile(r"^\s+:(?P<name>[\w-]+):\s*(?P<value>.*)$")


def pages() -> list[Path]:
    """Getting started, the extension page and every page with an uninstalling section."""
    named = {DOCS / "getting-started.rst", DOCS / "extension.rst"}
    for page in DOCS.glob("*.rst"):
        lines = page.read_text().splitlines()
        for title, underline in itertools.pairwise(lines):
            is_title = len(set(underline)) == 1 and underline[0] in "=-~^\"'`#*+"
            if is_title and title.lower().startswith("uninstall"):
                named.add(page)
    return sorted(named)


def shell_blocks(text: str) -> list[str]:
    """The shell blocks of an .rst source that are not included from docs/examples/shell, each
    as its first line; the page's highlight language applies where a block names none."""
    found = []
    highlight = "default"
    lines = text.splitlines()
    for number, line in enumerate(lines):
        match = DIRECTIVE.match(line)
        if match is None:
            stripped = line.rstrip()
            if stripped.endswith("::") and highlight in SHELL_LANGUAGES:
                found.append(line.strip())
            continue
        name, argument = match["name"], match["argument"].strip()
        options = {}
        for following in lines[number + 1 :]:
            option = OPTION.match(following)
            if option is None:
                break
            options[option["name"]] = option["value"].strip()
        if name == "highlight":
            highlight = argument
        elif name == "prompt":
            found.append(line.strip())
        elif name in {"code-block", "code", "sourcecode"}:
            if (argument or highlight) in SHELL_LANGUAGES:
                found.append(line.strip())
        elif name == "literalinclude":
            language = options.get("language", highlight)
            included = Path(argument)
            if language in SHELL_LANGUAGES and included.parent.as_posix() != "examples/shell":
                found.append(line.strip())
    return found


@pytest.mark.parametrize(
    "source",
    [
        ".. code-block:: sh\n\n   make\n",
        ".. code-block:: console\n\n   $ make\n",
        ".. code:: bash\n\n   make\n",
        ".. sourcecode:: shell\n\n   make\n",
        ".. prompt:: bash $\n\n   make\n",
        ".. highlight:: sh\n\nRun::\n\n   make\n",
        ".. highlight:: sh\n\n.. code-block::\n\n   make\n",
        ".. literalinclude:: scripts/build.sh\n   :language: sh\n",
        ".. literalinclude:: examples/shell/../build.sh\n   :language: bash\n",
    ],
)
def test_a_shell_block_of_the_pages_own_is_found(source):
    assert len(shell_blocks(source)) == 1


@pytest.mark.parametrize(
    "source",
    [
        ".. literalinclude:: examples/shell/install.sh\n   :language: sh\n",
        ".. code-block:: python\n\n   import tarvo\n",
        ".. literalinclude:: examples/python/my_strategy.out\n   :language: text\n",
        "Records, in Python::\n\n   tarvo.Candle\n",
    ],
)
def test_included_shell_files_and_other_blocks_pass(source):
    assert shell_blocks(source) == []


@pytest.mark.parametrize("page", pages(), ids=lambda page: page.name)
def test_the_page_shows_only_shell_commands_from_included_files(page):
    assert shell_blocks(page.read_text()) == []


def named_in_tests() -> set[str]:
    """Every string the test modules hold: among them, the names of the shell files they run."""
    names = set()
    for module in (ROOT / "tests").rglob("*.py"):
        for node in ast.walk(ast.parse(module.read_text())):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                names.add(node.value)
    return names


def test_every_shell_file_the_pages_include_is_run_by_a_test():
    included = set()
    for page in pages():
        included |= set(re.findall(r"literalinclude::\s*examples/shell/(\S+)", page.read_text()))
    assert included, "the pages include no shell file"
    assert all((SHELL / name).is_file() for name in included)
    assert included - named_in_tests() - NOT_RUN.keys() == set()
