"""The reference pages name every public name and nothing else: every Python name the module
shows (tests/support/public_api.py: the eighteen, every variant with its value, every field with the
type its stub gives) and every public C++ name of the two entry headers, as the compiler sees
them. A name added without its entry, or an entry left behind by a removed name, fails here."""

import ast
import json
import re
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

from public_api import ENUMERATIONS, FUNCTIONS, INSTALLED_HEADERS, RECORDS, REGISTERED

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
STUBS = ROOT / "stubs" / "tarvo-stubs" / "__init__.pyi"

DIRECTIVE = re.compile(r"^(?P<indent> *)\.\. (?P<domain>py|cpp|c):(?P<kind>[\w-]+)::(?P<rest>.*)$")


def directives(page):
    """(indent, domain, kind, [signatures], {option: value}) for each directive of a page; a
    directive's further signatures are the lines right after it, indented like the first."""
    lines = (DOCS / page).read_text().splitlines()
    found = []
    for number, line in enumerate(lines):
        match = DIRECTIVE.match(line)
        if not match:
            continue
        indent = len(match["indent"])
        signatures = [match["rest"].strip()] if match["rest"].strip() else []
        options = {}
        for following in lines[number + 1 :]:
            if not following.strip():
                break
            text = following.strip()
            if text.startswith(":") and ":" in text[1:]:
                name, _, value = text[1:].partition(":")
                options[name] = value.strip()
            elif len(following) - len(following.lstrip()) > indent:
                signatures.append(text)
        found.append((indent, match["domain"], match["kind"], signatures, options))
    return found


def scoped(entries, name_of, scopes, base=()):
    """Each entry's qualified name, nesting by indentation under the kinds in `scopes`."""
    names = []
    stack = []  # (indent, name)
    pushed = list(base)
    for indent, domain, kind, signatures, options in entries:
        while stack and stack[-1][0] >= indent:
            stack.pop()
        if kind in ("module", "currentmodule"):
            continue
        if kind == "namespace":
            pushed = signatures[0].split("::")
            continue
        if kind == "namespace-push":
            pushed = [*pushed, *signatures[0].split("::")]
            continue
        if kind == "namespace-pop":
            pushed = pushed[:-1]
            continue
        for signature in signatures:
            name = name_of(domain, kind, signature)
            prefix = pushed if domain != "c" else []
            names.append(("::".join([*prefix, *(n for _, n in stack), name]), kind, options))
        if kind in scopes:
            stack.append((indent, name_of(domain, kind, signatures[0])))
    return names


# The Python reference.


def python_name(domain, kind, signature):
    return signature.split("(", 1)[0].strip()


PYTHON = scoped(directives("python.rst"), python_name, {"class"})


def test_python_reference_names_exactly_the_public_names():
    documented = {name for name, _, _ in PYTHON}
    public = set(REGISTERED)
    public |= {
        f"{cls}::{variant}" for cls, (_, variants) in ENUMERATIONS.items() for variant in variants
    }
    public |= {f"{cls}::{field}" for cls, (_, fields) in RECORDS.items() for field, _ in fields}
    assert sorted(public - documented) == [], "public, but not in docs/python.rst"
    assert sorted(documented - public) == [], "in docs/python.rst, but not public"


def test_python_reference_gives_each_variant_its_value():
    values = {name: options.get("value") for name, kind, options in PYTHON if kind == "attribute"}
    expected = {
        f"{cls}::{variant}": str(position)
        for cls, (_, variants) in ENUMERATIONS.items()
        for position, variant in enumerate(variants)
    }
    assert values == expected


def stub_property_types():
    types = {}
    for node in ast.parse(STUBS.read_text()).body:
        if isinstance(node, ast.ClassDef) and node.name in RECORDS:
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name in dict(RECORDS[node.name][1]):
                    types[f"{node.name}::{item.name}"] = ast.unparse(item.returns)
    return types


def test_python_reference_gives_each_field_its_stub_type():
    documented = {
        name: options.get("type", "").rsplit(".", 1)[-1]
        for name, kind, options in PYTHON
        if kind == "property"
    }
    assert documented == stub_property_types()


def test_python_reference_gives_each_function_its_signature():
    text = (DOCS / "python.rst").read_text()
    documented = dict(re.findall(r"^\.\. py:function:: (\w+)(\(.*\))$", text, re.M))
    assert documented == {name: signature for name, (signature, _) in FUNCTIONS.items()}


# The C++ reference.


def cpp_name(domain, kind, signature):
    signature = re.sub(r"^template\s*<[^>]*>\s*", "", signature)
    if kind in ("function", "macro"):
        return re.search(r"(~?\w+)\s*\(", signature)[1] if "(" in signature else signature
    if kind in ("member", "var"):
        return re.findall(r"\w+", signature.split("=", 1)[0])[-1]
    return re.match(r"\s*([\w:]+)", signature)[1]


CPP = scoped(
    [entry for entry in directives("cpp.rst") if entry[1] in ("cpp", "c")],
    cpp_name,
    {"class", "struct", "enum-class", "enum"},
    base=("tarvo",),
)
ENTRY_HEADERS = "#include <tarvo/tarvo.hpp>\n#include <tarvo/rfc3339.hpp>\n"


def compile_flags():
    return [
        "-std=c++20",
        "-x",
        "c++",
        f"-I{INSTALLED_HEADERS}",
        f"-I{sysconfig.get_paths()['include']}",
    ]


def public_declarations():
    """(qualified name, kind) of every declaration outside tarvo::detail that the entry headers
    bring, from clang's syntax tree (inline namespaces are invisible, as to a user)."""
    clang = shutil.which("clang++")
    if clang is None:
        pytest.skip("needs clang++ to list the headers' declarations")
    dump = subprocess.run(
        [
            clang,
            "-fsyntax-only",
            *compile_flags(),
            "-",
            "-Xclang",
            "-ast-dump=json",
            "-Xclang",
            "-ast-dump-filter=native_api_v",
        ],
        input=ENTRY_HEADERS,
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    decoder, position, tops = json.JSONDecoder(), 0, []
    # clang prints one JSON document per matching declaration, one after another.
    while dump[position:].strip():
        position += len(dump[position:]) - len(dump[position:].lstrip())
        node, position = decoder.raw_decode(dump, position)
        tops.append(node)
    found = []

    def walk(node, prefix, in_class):
        access = "public"
        for child in node.get("inner", []):
            kind = child["kind"]
            if kind == "AccessSpecDecl":
                access = child["access"]
                continue
            if child.get("isImplicit") or (in_class and child.get("access", access) != "public"):
                continue
            name = child.get("name")
            if kind == "NamespaceDecl":
                if name != "detail":
                    walk(child, prefix if child.get("isInline") else [*prefix, name], False)
                continue
            if not name or kind in {"FriendDecl", "StaticAssertDecl", "UsingDirectiveDecl"}:
                continue
            found.append(("::".join([*prefix, name]), kind))
            if kind in {"CXXRecordDecl", "EnumDecl", "ClassTemplateSpecializationDecl"}:
                walk(child, [*prefix, name], True)
            elif kind == "ClassTemplateDecl":
                for inner in child.get("inner", []):
                    if inner["kind"] == "CXXRecordDecl":
                        walk(inner, [*prefix, name], True)

    # The filter matches each opening of tarvo's inline namespace; what is in it is tarvo::.
    for top in tops:
        if top.get("kind") == "NamespaceDecl" and top.get("isInline"):
            walk(top, ["tarvo"], False)
    return found


def public_macros():
    compiler = shutil.which("g++") or shutil.which("clang++") or shutil.which("c++")
    assert compiler, "the reference test needs a C++ compiler"
    defined = subprocess.run(
        [compiler, "-dM", "-E", *compile_flags(), "-"],
        input=ENTRY_HEADERS,
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    names = set(re.findall(r"^#define (TARVO_\w+)", defined, re.M))
    return {name for name in names if not name.startswith("TARVO_DETAIL_")}


@pytest.mark.native
def test_cpp_reference_names_exactly_the_public_declarations():
    public = {name for name, _ in public_declarations()}
    documented = {name for name, kind, _ in CPP if kind != "macro"}
    assert sorted(public - documented) == [], "public in the headers, but not in docs/cpp.rst"
    assert sorted(documented - public) == [], "in docs/cpp.rst, but not in the headers"


@pytest.mark.native
def test_cpp_reference_names_exactly_the_public_macros():
    documented = {name for name, kind, _ in CPP if kind == "macro"}
    public = public_macros()
    assert sorted(public - documented) == [], "defined by the headers, but not in docs/cpp.rst"
    assert sorted(documented - public) == [], "in docs/cpp.rst, but not defined by the headers"


@pytest.mark.native
def test_cpp_reference_lists_enumerators_in_the_headers_order_with_their_values():
    declared = {}
    for name, kind in public_declarations():
        if kind == "EnumConstantDecl":
            declared.setdefault(name.rsplit("::", 1)[0], []).append(name.rsplit("::", 1)[1])
    documented = {}
    text = (DOCS / "cpp.rst").read_text()
    for enum, body in re.findall(r"^\.\. cpp:enum-class:: (\w+).*\n((?:\n|   .*\n)*)", text, re.M):
        for variant, value in re.findall(r"cpp:enumerator:: (\w+)(?: = (\d+))?", body):
            documented.setdefault(f"tarvo::{enum}", []).append(variant)
            assert value in ("", str(len(documented[f"tarvo::{enum}"]) - 1)), f"{enum}::{variant}"
    assert documented == declared
