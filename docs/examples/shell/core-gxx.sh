g++ -std=c++20 -I "$prefix/include" -o build/dates dates.cpp
build/dates
