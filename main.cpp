/*
 * Hands the command line to vorund::Main; should that return, the exit status is 0.
 */
#include "startup.h"

int main(int argc, char** argv) { vorund::Main(argc, argv); }
