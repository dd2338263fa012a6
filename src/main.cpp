/*
 * Hands the command line to the shell and returns its exit status.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) {
    return dovrel::shell::run(argc, argv);
}
