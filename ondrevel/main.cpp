// Ondrevel: paints Lyapunov pictures of a forced sine map. The program reads no command line and
// exits with status 0 after a normal end and 1 when an error stops it.
#include "velum/app/ApplicationMain.h"
#include "velum/app/Run.h"

int main()
{
    velum::RunOptions options;
    options.title = "ondrevel";
    options.frameRate = 30;
    options.company = "pellow";
    options.packageName = "kestrum.lyapunov";
    options.version = "1.0.0";
    // The application class is made once the stage exists.
    return velum::run([](velum::display::Stage&) { velum::startApplication(); }, 800, 600, options);
}
