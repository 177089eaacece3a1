// Ondrevel: paints Lyapunov pictures of a forced sine map. The program reads no command line and
// exits with status 0 after a normal end and 1 when an error stops it.
#include "velum/app/ApplicationMain.h"

int main() { return velum::runProgram(); }
