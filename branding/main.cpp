// zqbrd26: writes branded copies of an installed ODBC driver set.
#include "branding/brand.h"

int main(int argc, char** argv) { return brdRun(argc, argv); }
