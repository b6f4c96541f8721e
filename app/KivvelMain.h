#pragma once

// The program's entry: runs the application's main loop, which loads the main
// interface file (it supplies the application delegate). Run it as a device
// on which the application is installed (installKivvel).
int kivvelMain(int argc, char* argv[]);
