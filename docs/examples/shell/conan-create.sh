conan profile detect --exist-ok    # once: the machine's compiler as the default profile
conan create .    # in the clone's top: the package, then its test package's program
