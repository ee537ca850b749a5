/*
 * Hands the command line to run_application, whose result becomes the exit status.
 */
#include "desktop/app/application.h"

int main(int argc, char** argv) { return ov::run_application(argc, argv); }
