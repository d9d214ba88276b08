#pragma once
// The program's windows as start-up makes them, shared by the program, its tests and its
// benchmarks, so that they all run the same windows.
namespace glint {

// The main window, then the two info windows, hidden, each keeping the Checked state of the
// main window's action that shows it equal to its visibility. The application object must
// be initialised; the main window is not shown yet.
void CreateForms();

}  // namespace glint
