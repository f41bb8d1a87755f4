# find_package(tarvo) gives the target tarvo::tarvo: tarvo's header-only native
# API (tarvo/tarvo.hpp). Link it beside Python's headers; nothing of tarvo is
# linked in, the records' classes come from the imported module at run time.
get_filename_component(_tarvo_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET tarvo::tarvo)
    add_library(tarvo::tarvo INTERFACE IMPORTED)
    set_target_properties(tarvo::tarvo PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_tarvo_prefix}/include"
        INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()
unset(_tarvo_prefix)
