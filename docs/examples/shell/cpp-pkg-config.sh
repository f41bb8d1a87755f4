export PKG_CONFIG_PATH=$TARVO_PREFIX/share/pkgconfig
g++ -std=c++20 $(pkg-config --cflags tarvo) -o build/dates dates.cpp
build/dates
