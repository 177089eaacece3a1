// Ondrevel: paints Lyapunov pictures of a forced sine map. The program reads no command line and
// always exits with status 0.
#include "app/ApplicationMain.h"

int main() { return velum::runProgram(); }
