/*
 * Checks that os_error_text gives the system's message for an errno value followed by "(os error
 * N)".
 */
#include "util/os_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

TEST(OsErrorText, NamesTheMessageAndTheCode) {
    EXPECT_EQ(dovrel::util::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(dovrel::util::os_error_text(EXDEV), "Invalid cross-device link (os error 18)");
}
