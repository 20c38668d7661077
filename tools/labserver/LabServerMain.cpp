// labserver: the development server (API endpoints over SQLite records, the
// content folder, avatars, test switches). Prints "listening on
// http://HOST:PORT" on its first line of standard output once it accepts
// connections; stops cleanly on SIGINT or SIGTERM.

#include <CLI/CLI.hpp>

#include "ToolCommandLine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

#include "HttpServer.h"
#include "LabApi.h"

int main(int argc, char** argv) {
  CLI::App app{"labserver: the development API and content server"};
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string portFile, logFile;
  std::vector<std::string> users, switches;
  labserver::LabOptions options;
  app.add_option("--host", host, "address to listen on (loopback unless told otherwise)");
  app.add_option("--port", port, "port; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--port-file", portFile, "also write the port to this file");
  app.add_option("--content", options.contentDir, "folder served under /content/")->check(CLI::ExistingDirectory);
  app.add_option("--avatars", options.avatarsDir, "folder served under /images/HeadPic/")
      ->check(CLI::ExistingDirectory);
  app.add_option("--data", options.dataDir, "folder for uploaded feedback pictures");
  app.add_option("--db", options.database, "SQLite database file (default: in memory)");
  app.add_option("--api-prefix", options.apiPrefix, "path of the API endpoints");
  app.add_option("--user", users, "a known user UID:TOKEN[:NAME[:HEADPORTRAIT[:EGGS]]] (repeatable)");
  app.add_option("--switch", switches,
                 "a test switch PATH=MODE[:SECONDS][*TIMES], MODE one of error500 answer500 empty notobject slow drop "
                 "nopong garbage");
  app.add_option("--log", logFile, "request log file (default: standard error)");
  if (auto exit = lab::tools::ParseCommandLine(app, argc, argv)) return *exit;

  for (const auto& text : users) {
    labserver::LabUser u;
    if (!labserver::LabApi::ParseUser(text, u)) {
      std::cerr << "labserver: bad --user value (expected UID:TOKEN[:NAME[:HEADPORTRAIT[:EGGS]]])" << std::endl;
      return lab::tools::kUsageError;
    }
    options.users.push_back(u);
  }
  for (const auto& text : switches) {
    labserver::LabSwitch s;
    if (!labserver::LabApi::ParseSwitch(text, s)) {
      std::cerr << "labserver: bad --switch value " << text << std::endl;
      return lab::tools::kUsageError;
    }
    options.switches.push_back(s);
  }
  std::ofstream logOut;
  if (!logFile.empty()) {
    logOut.open(logFile, std::ios::app);
    if (!logOut) {
      std::cerr << "labserver: cannot open the log file " << logFile << std::endl;
      return lab::tools::kUsageError;
    }
  }
  std::ostream& log = logFile.empty() ? std::cerr : logOut;
  const auto writeLine = [&log](const std::string& line) { log << line << std::endl; };
  options.log = writeLine;

  try {
    labserver::LabApi api(std::move(options));
    labserver::HttpServer server(
        host, static_cast<std::uint16_t>(port), [&api](const labserver::ServerRequest& r) { return api.Handle(r); },
        64u << 20,
        labserver::SocketHandler{
            [&api](const labserver::ServerRequest& r) { return api.CheckSocket(r); },
            [&api](const labserver::ServerRequest& r, const std::shared_ptr<labserver::SocketPeer>& p) {
              api.SocketOpened(r, p);
            },
            [&api](const std::shared_ptr<labserver::SocketPeer>& p, const std::string& t) { api.SocketMessage(p, t); },
            [&api](const std::shared_ptr<labserver::SocketPeer>& p) { api.SocketClosed(p); }});
    server.SetLog(writeLine);
    server.StopOnSignals();
    if (!portFile.empty()) std::ofstream(portFile) << server.Port() << "\n";
    std::cout << "listening on http://" << host << ":" << server.Port() << std::endl;
    server.Run();
    log << "labserver: stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "labserver: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
