# find_package(tarvo) gives two targets, one for each component:
#
#   tarvo::tarvo    (component tarvo) tarvo's header-only native API (tarvo/tarvo.hpp and the
#                   headers beside it) together with Python's headers, which tarvo.hpp
#                   includes. Nothing of tarvo is linked in: the records' classes come from the
#                   imported module at run time.
#   tarvo::rfc3339  (component rfc3339) the pure core's RFC 3339 reader and writer
#                   (tarvo/rfc3339.hpp) and C++20: no Python, nothing to link.
#
# With no components asked for, both are found, and Python's development files are needed as
# they always were; find_package(tarvo REQUIRED COMPONENTS rfc3339) looks for no Python at all,
# for a program that never meets an interpreter.
#
# The package lives in <prefix>/share/cmake/tarvo and its headers in <prefix>/include, where the
# prefix is site-packages/tarvo_core for the wheel (scikit-build-core finds it through
# tarvo-core's cmake.prefix entry point), or a plain install's, or a Conan package's.

# The components asked for, all of them when none is named.
set(_tarvo_components ${tarvo_FIND_COMPONENTS})
if(NOT _tarvo_components)
    set(_tarvo_components tarvo rfc3339)
endif()
set(_tarvo_python FALSE)
foreach(_tarvo_component IN LISTS _tarvo_components)
    if(_tarvo_component STREQUAL "tarvo")
        set(_tarvo_python TRUE)
    elseif(NOT _tarvo_component STREQUAL "rfc3339")
        set(tarvo_FOUND FALSE)
        set(tarvo_NOT_FOUND_MESSAGE "tarvo has no component '${_tarvo_component}'; its components are tarvo (tarvo::tarvo, with Python) and rfc3339 (tarvo::rfc3339, no Python)")
        unset(_tarvo_components)
        unset(_tarvo_python)
        return()
    endif()
    set(tarvo_${_tarvo_component}_FOUND TRUE)
endforeach()
unset(_tarvo_components)

# Python is found here only if the caller has not found it: finding it again would replace the
# caller's results (CMake 4 clears Python_SOABI, and python_add_library(... WITH_SOABI) then
# names the module without its ABI suffix).
if(_tarvo_python AND NOT TARGET Python::Module)
    include(CMakeFindDependencyMacro)
    find_dependency(Python 3.13 COMPONENTS Development.Module)
endif()

get_filename_component(_tarvo_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET tarvo::rfc3339)
    add_library(tarvo::rfc3339 INTERFACE IMPORTED)
    set_target_properties(tarvo::rfc3339 PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_tarvo_prefix}/include"
        INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()
if(_tarvo_python AND NOT TARGET tarvo::tarvo)
    add_library(tarvo::tarvo INTERFACE IMPORTED)
    set_target_properties(tarvo::tarvo PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_tarvo_prefix}/include"
        INTERFACE_LINK_LIBRARIES Python::Module
        INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()
unset(_tarvo_python)
unset(_tarvo_prefix)
