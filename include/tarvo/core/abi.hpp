// Every tarvo header needs C++20 (std::chrono::sys_time, std::string_view::starts_with,
// constexpr algorithms); say so plainly rather than fail somewhere inside.
#pragma once

#if __cplusplus < 202002L
#error "tarvo's headers need C++20: compile with -std=c++20 (CMake: cxx_std_20) or later"
#endif
