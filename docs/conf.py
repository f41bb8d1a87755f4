"""Sphinx configuration of tarvo's documentation site (built by ``python -m tools.docs``)."""

import sys
import tomllib
from pathlib import Path

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent
sys.path.insert(0, str(DOCS / "_ext"))

project = "tarvo"
author = "The tarvo developers"
copyright = "the tarvo developers"
# The one version number is pyproject.toml's.
release = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
version = release
# Whether it is released is the changelog's to say: its heading of this version.
unreleased = f"## {release} (unreleased)" in (ROOT / "CHANGELOG.md").read_text()

extensions = ["myst_parser", "sphinx.ext.intersphinx", "tarvo_docs"]
source_suffix = {".rst": "restructuredtext"}
exclude_patterns = ["_build", "examples"]
root_doc = "index"
primary_domain = "py"
default_role = "py:obj"

# Python's own names link to its documentation through the inventory that Debian's python3-doc
# installs, read from disk so that the build needs no network (the docs nox session installs
# the package when it runs as root). Without the file those names stay plain text, and the
# build says so.
PYTHON_INVENTORY = Path("/usr/share/doc/python3-doc/html/objects.inv")
intersphinx_mapping = {}
if PYTHON_INVENTORY.is_file():
    intersphinx_mapping["python"] = ("https://docs.python.org/3/", str(PYTHON_INVENTORY))
else:
    print(
        f"docs: no {PYTHON_INVENTORY} (apt-get install python3-doc): Python's own names are "
        "not linked to its documentation",
        file=sys.stderr,
    )

# Every cross-reference must resolve; these targets live in other projects' documentation,
# which this site links to only through the inventory above.
nitpicky = True
nitpick_ignore_regex = [
    (r"py:class", r"(int|float|str|bool|object)"),
    (r"py:exc", r".*Error|UserWarning|RuntimeWarning"),
    (r"cpp:identifier", r"(std|Py\w*|PyObject|PyTypeObject)"),
    (r"cpp:identifier", r"std::.*"),
    (r"c:identifier", r"Py\w*"),
]
if "python" not in intersphinx_mapping:
    nitpick_ignore_regex.append((r"py:.*", r"(datetime|zoneinfo|enum|importlib)\b.*"))

html_theme = "furo"
html_title = f"tarvo {release}" + (" (unreleased)" if unreleased else "")
html_static_path = []
html_show_sourcelink = False
html_copy_source = False
myst_heading_anchors = 3
