# find_package(tarvo) gives the target tarvo::tarvo: tarvo's header-only native
# API (tarvo/tarvo.hpp and the headers beside it) together with Python's
# headers, which tarvo.hpp includes. Nothing of tarvo is linked in: the
# records' classes come from the imported module at run time.
#
# The package lives in site-packages/tarvo_core/share/cmake/tarvo and its
# headers in site-packages/tarvo_core/include; scikit-build-core finds it
# through tarvo-core's cmake.prefix entry point.
# Python is found here only if the caller has not found it: finding it again would replace the
# caller's results (CMake 4 clears Python_SOABI, and python_add_library(... WITH_SOABI) then
# names the module without its ABI suffix).
if(NOT TARGET Python::Module)
    include(CMakeFindDependencyMacro)
    find_dependency(Python 3.13 COMPONENTS Development.Module)
endif()

get_filename_component(_tarvo_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET tarvo::tarvo)
    add_library(tarvo::tarvo INTERFACE IMPORTED)
    set_target_properties(tarvo::tarvo PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_tarvo_prefix}/include"
        INTERFACE_LINK_LIBRARIES Python::Module
        INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()
unset(_tarvo_prefix)
