/*
 * Returns freed heap pages to the system through glibc's malloc_trim.
 */
#include <malloc.h>

#include "util/free_memory.hpp"

namespace dovrel::util {

void give_back_free_memory() {
    ::malloc_trim(0);
}

}  // namespace dovrel::util
