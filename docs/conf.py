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

extensions = ["myst_parser", "tarvo_docs"]
source_suffix = {".rst": "restructuredtext"}
exclude_patterns = ["_build", "examples"]
root_doc = "index"
primary_domain = "py"
default_role = "py:obj"

# Every cross-reference must resolve; these targets live in other projects' documentation,
# which this site does not link to.
nitpicky = True
nitpick_ignore_regex = [
    (r"py:.*", r"datetime\..*"),
    (r"py:class", r"(int|float|str|bool|object)"),
    (r"py:exc", r".*Error|UserWarning|RuntimeWarning"),
    (r"cpp:identifier", r"(std|Py\w*|PyObject|PyTypeObject)"),
    (r"cpp:identifier", r"std::.*"),
    (r"c:identifier", r"Py\w*"),
]

html_theme = "furo"
html_title = f"tarvo {release}"
html_static_path = []
html_show_sourcelink = False
html_copy_source = False
myst_heading_anchors = 3
