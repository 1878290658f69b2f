/*
 * Hands the process arguments to qMain and returns its exit code.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return pelmar::qMain(argc, argv); }
