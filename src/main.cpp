/*
 * Hands the command line to zolvane::run and returns its exit code.
 */
#include "lib/app/startup.hpp"

int main(int argc, char** argv) {
    return zolvane::run(argc, argv);
}
