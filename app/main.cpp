/*
 * Hands the command line to runTessarin, whose result becomes the exit status.
 */
#include "app/ui/Application.h"

int main(int argc, char** argv) {
    return tessarin::runTessarin(argc, argv);
}
