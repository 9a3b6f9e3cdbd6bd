#pragma once
// The command line of zprov-server:
//
//   zprov-server --data DIR init [--company NAME]
//   zprov-server --data DIR demo [--company NAME] [--password-stdin]
//   zprov-server --data DIR depart add --name N [--parent ID] [--sort N]
//   zprov-server --data DIR user add --login C --name N --depart ID [--sort N] [--admin] --password-stdin
//   zprov-server --data DIR passwd --login C --password-stdin
//   zprov-server --data DIR serve [--listen ADDR] [--port 8686] [--file-port 8687] [--udp-port 8688]
//                                 [--recordset-format adtg|xml] [--idle-seconds 60]
//                                 [--max-file-mib 8192] [--quota-mib 32768] [--file-days 7]
//
// Passwords are read from standard input only, never from the command line.
#include <iosfwd>

namespace zpserver {

// Runs one command; returns the process exit code. `serve` blocks until SIGINT or SIGTERM.
int ServerMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace zpserver
