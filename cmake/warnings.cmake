# The warnings tarvo's own code is built with, by every project in this tree that compiles it
# (the module, the fuzzers, the core's test); -Werror comes on top in development and CI only.
# Conversions count: a user's stricter build includes tarvo's headers with them.
set(tarvo_warnings -Wall -Wextra -Wconversion -Wsign-conversion)
