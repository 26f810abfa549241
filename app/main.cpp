#include "startup/run_app.hpp"

int main() { return bw::run_app(); }
