// What every tarvo header needs first: C++20, and the name its symbols carry.
//
// Everything the headers define with linkage lives in tarvo::TARVO_ABI_NAMESPACE, an inline
// namespace named after the native API version. Two extensions built against different versions
// of these headers then never share a symbol, not even where the dynamic linker would merge
// same-named ones across libraries (GNU unique symbols, which RTLD_LOCAL does not stop). Code
// names things tarvo::X as usual; the inline namespace is invisible to it.
#pragma once

#if __cplusplus < 202002L
#error "tarvo's headers need C++20: compile with -std=c++20 (CMake: cxx_std_20) or later"
#endif

// The version of what native code and the module share: the records' layout and the table the
// module publishes. A change to either raises it; native code accepts only its own.
#define TARVO_NATIVE_API_VERSION 1

#define TARVO_DETAIL_ABI_NAMESPACE_OF(version) native_api_v##version
#define TARVO_DETAIL_ABI_NAMESPACE(version) TARVO_DETAIL_ABI_NAMESPACE_OF(version)
#define TARVO_ABI_NAMESPACE TARVO_DETAIL_ABI_NAMESPACE(TARVO_NATIVE_API_VERSION)
