"""Shows the vocabulary that tarvo gives a strategy."""

import tarvo

ENUMERATIONS = [name for name in tarvo.__all__ if isinstance(getattr(tarvo, name), type)]


def main() -> None:
    print(f"tarvo exposes {len(tarvo.__all__)} names\n")
    for name in ENUMERATIONS:
        cls = getattr(tarvo, name)
        variants = [attr for attr in vars(cls) if isinstance(vars(cls)[attr], cls)]
        shown = ", ".join(f"{repr(getattr(cls, v))}={int(getattr(cls, v))}" for v in variants)
        print(f"{name} ({cls.__doc__}): {shown}")
    print()
    for value, decimals in [(2.675, 2), (0.1 + 0.2, 2), (-1.5, 0)]:
        print(f"safe_float({value!r}, {decimals}) = {tarvo.safe_float(value, decimals)!r}")


if __name__ == "__main__":
    main()
