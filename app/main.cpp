#include "app/Application.h"

int main(int argc, char** argv) {
    return tessarin::runTessarin(argc, argv);
}
