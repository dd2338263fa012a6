#include <cstdio>

int main() {
    // The desktop window is not built yet; the back end is a library that the tests exercise.
    std::puts("Dovrel 0.1.0: the back end is built; the window is not part of this build yet.");
    return 0;
}
