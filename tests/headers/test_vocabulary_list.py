"""The vocabularies have one list, in <tarvo/core/vocabulary.hpp>: an enumeration that is not in
it has no variant count for a factory to check and no class for a record field to read as, so
code that uses one does not compile, in the native API or in the module."""

import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

import skip_reasons

pytestmark = pytest.mark.native

ROOT = Path(__file__).resolve().parents[2]

UNLISTED = "enum class Unlisted : std::uint8_t { First, Second };\n"

# What a factory checks a given variant against, and what a record's getter reads it as; and
# what the compiler says when the enumeration is not listed.
USES = {
    "variant count": (
        "#include <tarvo/core/vocabulary.hpp>\n",
        "static_assert(tarvo::variant_count<{}> == 2);\n",
        "Vocabulary<Unlisted>",
    ),
    "class of a field": (
        '#include "types/enumerations.hpp"\n',
        "constexpr auto position = tarvo::types::enumeration_index<{}>;\n",
        "not a vocabulary: list it in <tarvo/core/vocabulary.hpp>",
    ),
}


def compile_check(tmp_path, source):
    if shutil.which("g++") is None:
        pytest.skip(skip_reasons.toolchain("g++"))
    path = tmp_path / "use.cpp"
    path.write_text(source)
    return subprocess.run(
        [
            "g++",
            "-std=c++20",
            "-fsyntax-only",
            f"-I{ROOT / 'include'}",
            f"-I{ROOT / 'src'}",
            f"-I{sysconfig.get_paths()['include']}",
            str(path),
        ],
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize("use", USES)
def test_a_listed_vocabulary_compiles(tmp_path, use):
    include, statement, _ = USES[use]
    result = compile_check(tmp_path, include + statement.format("tarvo::TradeSide"))
    assert result.returncode == 0, result.stderr


@pytest.mark.parametrize("use", USES)
def test_an_unlisted_enumeration_does_not_compile(tmp_path, use):
    include, statement, complaint = USES[use]
    result = compile_check(tmp_path, include + UNLISTED + statement.format("Unlisted"))
    assert result.returncode != 0
    assert complaint in result.stderr
