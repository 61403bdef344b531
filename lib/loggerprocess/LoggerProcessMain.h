#pragma once

// The logger process's main.
int LoggerProcessMain(int argc, char** argv);
