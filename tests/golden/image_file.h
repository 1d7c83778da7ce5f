// An image file read whole into memory, for the golden tools that run the program's code on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

inline bool ReadImageFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}
