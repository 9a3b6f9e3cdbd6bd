#include <sys/stat.h>

#include <iostream>

#include "server/TzpServerCli.h"

int main(int argc, char** argv) {
  // Whatever the server or its administration commands write is the server account's alone.
  ::umask(077);
  return zpserver::ServerMain(argc, argv, std::cin, std::cout, std::cerr);
}
