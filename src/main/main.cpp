/*
 * Hands the command line to run, which never returns.
 */
#include "main/run.hpp"

int main(int argc, char** argv) { gridmorph::run(argc, argv); }
