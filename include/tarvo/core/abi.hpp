// What every tarvo header needs first: C++20, and the name and visibility of its symbols.
//
// Everything the headers define with linkage lives in tarvo::TARVO_ABI_NAMESPACE, an inline
// namespace named after the native API version and the standard library the includer builds
// with. Two extensions built against different versions of these headers, or with different
// standard libraries (whose std::string_view and std::optional are laid out differently), then
// never share a symbol, not even where one linked program holds both. Code names things tarvo::X
// as usual; the inline namespace is invisible to it.
//
// Each header's definitions are also hidden (TARVO_DETAIL_BEGIN_HIDDEN ... END_HIDDEN, whatever
// the includer's own visibility settings), so none of them reaches the dynamic symbol table of
// an extension or of a program linked with -export-dynamic: the dynamic linker never binds one
// library's inline code or static data to another's copy, under RTLD_GLOBAL or not. The types
// that framework code keeps in its own classes are marked visible again (TARVO_DETAIL_VISIBLE):
// a type has no symbol of its own, and GCC warns about a visible class with a hidden member.
#pragma once

#if __cplusplus < 202002L
#error "tarvo's headers need C++20: compile with -std=c++20 (CMake: cxx_std_20) or later"
#endif

#include <version>

// The version of what native code and the module share: the records' layout and the table the
// module publishes. A change to either raises it; native code accepts only its own.
#define TARVO_NATIVE_API_VERSION 2

#if defined(_LIBCPP_VERSION)
#define TARVO_DETAIL_STANDARD_LIBRARY _libcxx
#elif defined(__GLIBCXX__)
#define TARVO_DETAIL_STANDARD_LIBRARY _libstdcxx
#elif defined(_MSVC_STL_VERSION)
#define TARVO_DETAIL_STANDARD_LIBRARY _msvcstl
#else
#define TARVO_DETAIL_STANDARD_LIBRARY _otherstd
#endif

#define TARVO_DETAIL_ABI_NAMESPACE_OF(version, library) native_api_v##version##library
#define TARVO_DETAIL_ABI_NAMESPACE(version, library) TARVO_DETAIL_ABI_NAMESPACE_OF(version, library)
#define TARVO_ABI_NAMESPACE                                                                        \
    TARVO_DETAIL_ABI_NAMESPACE(TARVO_NATIVE_API_VERSION, TARVO_DETAIL_STANDARD_LIBRARY)

#if defined(__GNUC__) // GCC and Clang
#define TARVO_DETAIL_BEGIN_HIDDEN _Pragma("GCC visibility push(hidden)")
#define TARVO_DETAIL_END_HIDDEN _Pragma("GCC visibility pop")
#define TARVO_DETAIL_VISIBLE __attribute__((visibility("default")))
#define TARVO_DETAIL_HIDDEN __attribute__((visibility("hidden")))
#else // a DLL exports only what it names
#define TARVO_DETAIL_BEGIN_HIDDEN
#define TARVO_DETAIL_END_HIDDEN
#define TARVO_DETAIL_VISIBLE
#define TARVO_DETAIL_HIDDEN
#endif
