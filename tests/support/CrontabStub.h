// A crontab program of our own that keeps the "crontab" in a file of the test, so no test touches the
// crontab of the user running it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace lds::test {

/// The text in single quotes for sh.
inline std::string StubQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct TCrontabStub {
  std::string Program;  ///< the stub to use as the crontab program
  std::string Store;    ///< the file holding the stub's crontab (missing: no crontab)
  std::string Calls;    ///< one line per call with its arguments
};

/// A crontab stub in `folder`: "-l" prints the stored text ("no crontab for ..." when there is
/// none), "-" stores its standard input; `failList` makes "-l" fail with another message.
inline TCrontabStub MakeCrontabStub(const std::string& folder, bool failList = false) {
  std::filesystem::create_directories(folder);
  TCrontabStub stub{folder + "/crontab-stub", folder + "/crontab.txt", folder + "/crontab-calls"};
  std::string list =
      failList ? "echo 'crontab: cannot open spool' >&2; exit 1"
               : "if [ -f \"$store\" ]; then cat \"$store\"; else echo 'no crontab for tester' >&2; exit 1; fi";
  WriteFileBytes(stub.Program, "#!/bin/sh\nstore=" + StubQuote(stub.Store) + "\necho \"$*\" >> " +
                                   StubQuote(stub.Calls) + "\ncase \"$1\" in\n  -l) " + list +
                                   " ;;\n  -) cat > \"$store\" ;;\n  *) exit 2 ;;\nesac\n");
  ::chmod(stub.Program.c_str(), 0755);
  return stub;
}

/// Foreign lines a user's crontab may hold: comments, environment lines, "%" and odd blanks.
inline std::string ForeignCrontab() {
  return "# m h  dom mon dow   command\n"
         "MAILTO=\"me@example.org\"\n"
         "SHELL=/bin/bash\n"
         "0 5 * * 1 tar -zcf /var/backups/home.tgz /home/ # weekly\n"
         "*/10 * * * * date +\\%H\\%M >> /tmp/stamps % input line\n"
         "  \t# indented comment with trailing blanks   \n"
         "\n"
         "@reboot echo 100% done\n";
}

}  // namespace lds::test
