/*
 * Hands the command line to run_app and exits with the status it returns.
 */
#include "startup/run_app.hpp"

int main(int argc, char** argv) { return bw::run_app(argc, argv); }
