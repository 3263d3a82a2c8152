// zqbrd26-check: what a branding run will do, and whether a branded driver
// set is clean and holds together.
#include "branding/brdcheck.h"

int main(int argc, char** argv) { return chkRun(argc, argv); }
