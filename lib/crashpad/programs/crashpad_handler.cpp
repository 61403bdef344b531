/*
 * Hands the command line to handlerMain and exits with its result.
 */
#include "crashpad/handler/HandlerMain.h"

int main(int argc, char** argv) {
    return crashpad::handler::handlerMain(argc, argv);
}
