# The fuzz targets' names, from fuzz/targets.txt, into tarvo_fuzz_targets; a change to the list
# configures the tree again.
set(tarvo_fuzz_list "${CMAKE_CURRENT_LIST_DIR}/../fuzz/targets.txt")
file(STRINGS "${tarvo_fuzz_list}" tarvo_fuzz_targets REGEX "^[a-z0-9_]+$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tarvo_fuzz_list}")
