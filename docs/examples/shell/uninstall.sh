pip uninstall --yes tarvo-core    # module, stubs, headers and CMake package
