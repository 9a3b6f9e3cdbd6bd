#include <iostream>

#include "server/TzpServerCli.h"

int main(int argc, char** argv) { return zpserver::ServerMain(argc, argv, std::cin, std::cout, std::cerr); }
