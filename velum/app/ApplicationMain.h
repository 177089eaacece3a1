// The program's entry class: records the application's identity and creates the main window.
#pragma once

#include "kiln/Dynamic.h"

#include <string>

namespace velum {

class ApplicationMain {
public:
    static void main();
    // Embedded assets: this program has none.
    static kiln::Dynamic getAsset(const std::string& name);
};

// Brings the runtime and the framework up in the fixed order and runs ApplicationMain.main()
// inside the top-level handler. Returns the exit status: 0 after a normal end, 1 when an error
// stopped the program (its stack dump and "Error : ..." line are printed first).
int runProgram();

// Registers every class and runs the static initialisers; the part of start-up that tests
// repeat against the recording fake.
void registerAllClasses();
void startFramework();

// The application's own classes, and the start callback that runs the application class once
// the stage exists.
void registerApplicationClasses();
void startApplication();
// Calls the class's static "main" found by name, or else instantiates the class and adds it to
// the root movie clip (a bad-cast error when it is not a display object).
void startClass(const std::string& className);

} // namespace velum
